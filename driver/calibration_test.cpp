#include "calibration.h"

#include "tests/scripted_clock.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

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

} // namespace
