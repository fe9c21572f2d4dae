// The Windows program, cross-built, run under Wine beside the Linux one: the
// same answers give the same console text (with the console's CR LF line
// ends) and the same frim.cpu to the byte. KRUV_WINDOWS_BUILD names the
// Windows build folder and KRUV_WINE the wine64 loader; CI sets both.
#include "child_process.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace {

const std::string kruv_scripted = KRUV_SCRIPTED_PATH;

struct Windows {
    std::string wine, kruv, kruv_scripted;
};

bool windows_build(Windows *w) {
    const char *build = getenv("KRUV_WINDOWS_BUILD");
    const char *wine = getenv("KRUV_WINE");
    if (build == nullptr || wine == nullptr)
        return false;
    *w = {wine, std::string(build) + "/kruv.exe", std::string(build) + "/tests/kruv_scripted.exe"};
    // A new Wine prefix reports its creation on standard error: make it first.
    static bool prefix_made = false;
    if (!prefix_made) {
        run_child(w->wine, {"wineboot", "-i"}, {});
        prefix_made = true;
    }
    return true;
}

std::string with_crlf(const std::string &text) {
    std::string converted;
    for (char c : text) {
        if (c == '\n')
            converted += '\r';
        converted += c;
    }
    return converted;
}

#define REQUIRE_WINDOWS_BUILD(w)                                                                   \
    Windows w;                                                                                     \
    if (!windows_build(&w))                                                                        \
    GTEST_SKIP() << "KRUV_WINDOWS_BUILD and KRUV_WINE are not set: no Windows build to run"

TEST(Windows, CalibrationWritesTheSameTableAsOnLinux) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir, windows_dir;
    write_file(windows_dir.file("frim.cpu"), "old\r\n");
    ChildResult on_linux = run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path});
    ChildResult on_windows =
        run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = windows_dir.path});
    ASSERT_TRUE(on_linux.exited(0));
    EXPECT_TRUE(on_windows.exited(0));
    EXPECT_EQ(on_windows.out, with_crlf(on_linux.out));
    EXPECT_EQ(on_windows.err, "");
    EXPECT_EQ(read_file(windows_dir.file("frim.cpu")), read_file(linux_dir.file("frim.cpu")));
    EXPECT_EQ(windows_dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(Windows, DialogueRunsToItsEndWithoutAConsoleAsOnLinux) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir dir;
    write_file(dir.file("KRUV.DOC"), "Prima riga.\r\nSeconda riga.\r\n");
    const std::string answers = "s\nxyz n\n5a\n2\n13\n90\n0\n";
    ChildResult on_linux = run_child(kruv_scripted, {}, {.dir = dir.path, .input = answers});
    ChildResult on_windows =
        run_child(w.wine, {w.kruv_scripted}, {.dir = dir.path, .input = answers});
    ASSERT_TRUE(on_linux.exited(0));
    EXPECT_TRUE(on_windows.exited(0));
    EXPECT_EQ(on_windows.out, with_crlf(on_linux.out));
}

TEST(Windows, BadCommandLineAndUnwritableTable) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir dir;
    ChildResult usage = run_child(w.wine, {w.kruv, "frim"}, {.dir = dir.path});
    EXPECT_TRUE(usage.exited(1));
    EXPECT_EQ(usage.out, "KRUV (Frim! (tm) Instructions per second)\r\n"
                         "Usare: KRUV [FRIM]\r\n"
                         "    L'opzione FRIM inizializza le tabelle usate da Frim!\r\n");

    std::filesystem::create_directory(dir.file("frim.cpu"));
    ChildResult folder = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(folder.exited(1));
    EXPECT_EQ(folder.out, "");
    EXPECT_EQ(folder.err, "frim.cpu: Permission denied\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(Windows, ReadOnlyTableIsLeftAsItWas) {
    REQUIRE_WINDOWS_BUILD(w);
    if (running_as_root())
        GTEST_SKIP() << "Wine run by root writes read-only files; this case needs a user";
    TempDir dir;
    write_file(dir.file("frim.cpu"), "old\r\n");
    chmod(dir.file("frim.cpu").c_str(), 0444);
    ChildResult read_only = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(read_only.exited(1));
    EXPECT_EQ(read_only.out, "");
    EXPECT_EQ(read_only.err, "frim.cpu: Permission denied\r\n");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), "old\r\n");
}

} // namespace
