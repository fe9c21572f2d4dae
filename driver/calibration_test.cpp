#include "calibration.h"

#include "tests/held_table.h"
#include "tests/scripted_clock.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Whole-number throughputs for the sixteen cases when each takes one run in
// exactly 30 s: C(k, t) x C(13, k) / 30.
TEST(CalibrationTable, ConsoleAndFileShowTheSameRoundedValues) {
    // The first four cases are given runs and times that make 1001000,
    // 48.5, 48.4 and 49.5 tickets a second.
    const ScriptedMeasurement plan[16] = {
        {35000, 3000}, {97, 57200}, {121, 1072500}, {99, 572000}, {1, 3000}, {1, 3000},
        {1, 3000},     {1, 3000},   {1, 3000},      {1, 3000},    {1, 3000}, {1, 3000},
        {1, 3000},     {1, 3000},   {1, 3000},      {1, 3000},
    };
    const char *const values[16] = {"1001000", "    48", "    48", "    50", "   429", "   429",
                                    "   858",  "  1144", "  1201", "  2002", "  1201", "  2402",
                                    "   858",  "  2002", "   429", "  1144"};
    const char *const groups[8] = {"terzina", "quartina", "cinquina",  "sestina",
                                   "settina", "ottina",   "nonina(?)", "decina"};
    std::string console, file;
    for (int i = 0; i < 16; ++i) {
        console += std::string("Sto testando ") + (i % 2 == 0 ? "l'ambo" : "il terno") + " in " +
                   groups[i / 2] + " ..." + values[i] + "\n";
        file += std::string(values[i]) + "\r\n";
    }

    TempDir dir;
    std::string shown;
    {
        InFolder here(dir.path);
        script_measurements(plan, 16, 4294960000u); // the clock wraps on the way
        testing::internal::CaptureStdout();
        EXPECT_EQ(write_calibration_table(), 0);
        fflush(stdout);
        shown = testing::internal::GetCapturedStdout();
    }

    EXPECT_EQ(shown, console);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), file);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(CalibrationTable, FolderNamedLikeTheTableIsReportedWithStatus1) {
    TempDir dir;
    std::filesystem::create_directory(dir.file("frim.cpu"));
    InFolder here(dir.path);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_EQ(write_calibration_table(), 1);
    // The system's own text: Is a directory, or on Windows Permission denied.
    std::string error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error.rfind("frim.cpu: ", 0), 0u) << error;
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

// Held and let go by the clock's steps, in the working folder.
HeldTable held_table;

void hold_table() {
    held_table.hold("frim.cpu");
}

void let_go_of_table() {
    held_table.let_go();
}

// A table another program holds, at the start or at the end, is tried
// again once a second, 300 times as the five minutes the console promises:
// let go in the last second, it is written; never let go, the old table
// stays, and the console says so.
TEST(CalibrationTable, AHeldTableIsTriedEverySecondForFiveMinutes) {
    const std::string given_up = HELD_TABLE_GIVEN_UP;
    const struct {
        const char *name;
        bool at_end;
        int let_go_in_wait; // 0 for never
    } cases[] = {
        {"at the start, let go in the last second", false, 300},
        {"at the start, never let go", false, 0},
        {"at the end, let go in the last second", true, 300},
        {"at the end, never let go", true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), "old\r\n");
        std::string shown;
        int status;
        {
            InFolder here(dir.path);
            script_clock_readings(nullptr, 0);
            if (c.at_end)
                run_in_reading(32, hold_table); // in the last measurement
            else
                hold_table();
            if (c.let_go_in_wait != 0)
                run_in_wait(c.let_go_in_wait, let_go_of_table);
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            status = write_calibration_table();
            fflush(stdout);
            shown = testing::internal::GetCapturedStdout();
            testing::internal::GetCapturedStderr();
            let_go_of_table();
        }
        bool written = c.let_go_in_wait != 0;
        EXPECT_EQ(status, written ? 0 : 1);
        EXPECT_EQ(waits_taken(), 300);
        EXPECT_EQ(clock_readings_taken(), c.at_end || written ? 32 : 0);
        std::string expected = c.at_end ? HELD_TABLE_AT_END : HELD_TABLE_AT_START;
        expected += written ? "" : given_up;
        EXPECT_NE(shown.find(expected), std::string::npos) << shown;
        if (written && c.at_end) {
            EXPECT_EQ(shown.substr(shown.size() - strlen(HELD_TABLE_WRITTEN)), HELD_TABLE_WRITTEN);
        }
        EXPECT_EQ(read_file(dir.file("frim.cpu")).substr(0, 8), written ? "    29\r\n" : "old\r\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

} // namespace
