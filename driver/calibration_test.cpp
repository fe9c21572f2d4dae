#include "calibration.h"

#include "tests/child_process.h"
#include "tests/scripted_clock.h"

#include <gtest/gtest.h>

#include <unistd.h>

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
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);
    script_measurements(plan, 16, 4294960000u); // the clock wraps on the way
    testing::internal::CaptureStdout();
    write_calibration_table();
    fflush(stdout);
    std::string shown = testing::internal::GetCapturedStdout();
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_EQ(shown, console);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), file);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

} // namespace
