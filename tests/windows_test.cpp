// The Windows program, cross-built, run under Wine beside the Linux one: the
// same answers give the same console text (with the console's CR LF line
// ends) and the same frim.cpu to the byte. KRUV_WINDOWS_BUILD names the
// Windows build folder and KRUV_WINE the Wine loader; CI sets both, and
// WINEARCH=win32 for a run in a 32-bit Windows.
#include "child_process.h"
#include "held_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string kruv_scripted = KRUV_SCRIPTED_PATH;

struct Windows {
    std::string wine, kruv, kruv_scripted;
    std::string build;                          // the Windows build folder
    std::string hold_file, kruv_late, stand_in; // the tests' helper programs
};

// The console tests pass false: they give each console a prefix of their own.
bool windows_build(Windows *w, bool own_wine = true) {
    const char *build = getenv("KRUV_WINDOWS_BUILD");
    const char *wine = getenv("KRUV_WINE");
    if (build == nullptr || wine == nullptr)
        return false;
    *w = {wine,
          std::string(build) + "/kruv.exe",
          std::string(build) + "/tests/kruv_scripted.exe",
          build,
          std::string(build) + "/tests/hold_file.exe",
          std::string(build) + "/tests/kruv_late.exe",
          std::string(build) + "/tests/stand_in.exe"};
    // The tests' own Wine: a prefix in a temporary folder, made first since
    // a new prefix reports its creation on standard error, and removed at
    // the end with its server; and no Wine messages on standard error.
    struct OwnWine {
        TempDir prefix;
        std::string server;
        ~OwnWine() {
            run_child(server, {"-k"}, {});
            run_child(server, {"-w"}, {});
        }
    };
    static OwnWine *own = nullptr;
    if (own_wine && own == nullptr) {
        static OwnWine made;
        made.server = (std::filesystem::path(wine).parent_path() / "wineserver").string();
        setenv("WINEPREFIX", made.prefix.file("prefix").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        // Wine's menus and its temporary folders stay in the prefix's folder.
        std::filesystem::create_directory(made.prefix.file("home"));
        std::filesystem::create_directory(made.prefix.file("tmp"));
        setenv("HOME", made.prefix.file("home").c_str(), 1);
        setenv("TMPDIR", made.prefix.file("tmp").c_str(), 1);
        run_child(w->wine, {"wineboot", "-i"}, {.deadline_ms = 300000});
        // WINEARCH=win32 makes a 32-bit Windows, where a 64-bit program
        // could not run at all.
        const char *arch = getenv("WINEARCH");
        if (arch != nullptr && *arch != '\0') {
            std::string registry = read_file(made.prefix.file("prefix/system.reg"));
            EXPECT_NE(registry.find(std::string("#arch=") + arch), std::string::npos)
                << "the prefix is not " << arch;
        }
        own = &made;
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

// FRIM, an old 32-bit program, may have been given Windows's own copy of
// frim.cpu, under VirtualStore, made here by hand as Windows makes it: the
// program says so before measuring and writes that copy too, so that FRIM
// reads the new table; without the copy, nothing of it is said or made.
// Where Windows keeps its copies for old programs, as a path of this system.
std::string virtual_store(const Windows &w) {
    ChildResult local = run_child(w.wine, {"cmd", "/c", "echo", "%LOCALAPPDATA%"}, {});
    ChildResult unix_local = run_child(
        w.wine, {"winepath", "-u", local.out.substr(0, local.out.find_first_of("\r\n"))}, {});
    EXPECT_TRUE(unix_local.exited(0)) << local.out;
    return unix_local.out.substr(0, unix_local.out.find('\n')) + "/VirtualStore";
}

TEST(Windows, WindowsOwnCopyOfTheTableIsWrittenToo) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir;
    ASSERT_TRUE(run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path}).exited(0));
    const std::string table = read_file(linux_dir.file("frim.cpu"));
    const std::string store = virtual_store(w);
    const std::string program_data = std::string(getenv("WINEPREFIX")) + "/drive_c/ProgramData";
    for (bool copy_there : {true, false}) {
        SCOPED_TRACE(copy_there ? "a copy there" : "no copy");
        const std::string name = copy_there ? "FRIM con copia" : "FRIM senza copia";
        const std::string folder = program_data + "/" + name, copy = store + "/ProgramData/" + name;
        std::filesystem::create_directories(folder);
        write_file(folder + "/frim.cpu", "old\r\n");
        if (copy_there) {
            std::filesystem::create_directories(copy);
            write_file(copy + "/frim.cpu", "FRIM's old copy\r\n");
        }
        ChildResult r = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = folder});
        EXPECT_TRUE(r.exited(0)) << r.err;
        EXPECT_EQ(read_file(folder + "/frim.cpu"), table);
        if (copy_there) {
            EXPECT_EQ(r.out.rfind("FRIM non legge il frim.cpu di questa cartella", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("VirtualStore\\ProgramData\\" + name + "\\frim.cpu\r\n"),
                      std::string::npos)
                << r.out;
            EXPECT_NE(r.out.find("La tabella e' stata scritta anche nella copia che legge FRIM"),
                      std::string::npos)
                << r.out;
            EXPECT_EQ(read_file(copy + "/frim.cpu"), table);
        } else {
            EXPECT_EQ(r.out.find("VirtualStore"), std::string::npos) << r.out;
            EXPECT_FALSE(std::filesystem::exists(copy));
        }
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(copy);
    }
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
    EXPECT_EQ(folder.err, "frim.cpu: Access denied.\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

// As on Linux: a standard output the program cannot write is a failure,
// and the table is written all the same.
TEST(Windows, ClosedStandardOutputIsReportedAndTheTableIsWhole) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir dir;
    ChildResult r =
        run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path, .close_stdout = true});
    EXPECT_TRUE(r.exited(1));
    EXPECT_EQ(r.err, "kruv: Invalid handle.\r\n");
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
    EXPECT_EQ(read_only.err, "frim.cpu: Access denied.\r\n");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), "old\r\n");
}

ino_t inode_of(const std::string &path) {
    struct stat status = {};
    stat(path.c_str(), &status);
    return status.st_ino;
}

std::string attributes_of(const Windows &w, const std::string &dir, const std::string &name) {
    ChildResult shown = run_child(w.wine, {"attrib", name}, {.dir = dir});
    return shown.out.substr(0, shown.out.find(' ', 4));
}

// An existing table is written over: the same file afterwards, with its
// attributes (hidden, system), its second name and a link to it kept; an
// interrupted calibration leaves it as it was.
TEST(Windows, ExistingTableIsWrittenOverAndKeepsAllItIs) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir, dir, other;
    ASSERT_TRUE(run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path}).exited(0));
    const std::string table = read_file(linux_dir.file("frim.cpu"));

    write_file(dir.file("frim.cpu"), "old\r\n");
    ASSERT_EQ(link(dir.file("frim.cpu").c_str(), other.file("second.cpu").c_str()), 0);
    run_child(w.wine, {"attrib", "+h", "frim.cpu"}, {.dir = dir.path});
    run_child(w.wine, {"attrib", "+s", "frim.cpu"}, {.dir = dir.path});
    const std::string attributes = attributes_of(w, dir.path, "frim.cpu");
    ASSERT_NE(attributes.find('H'), std::string::npos) << attributes;
    ASSERT_NE(attributes.find('S'), std::string::npos) << attributes;
    ino_t before = inode_of(dir.file("frim.cpu"));
    ChildResult written = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(written.exited(0)) << written.err;
    EXPECT_EQ(inode_of(dir.file("frim.cpu")), before);
    EXPECT_EQ(attributes_of(w, dir.path, "frim.cpu"), attributes);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table);
    EXPECT_EQ(read_file(other.file("second.cpu")), table);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});

    TempDir linked;
    ASSERT_EQ(symlink(other.file("second.cpu").c_str(), linked.file("frim.cpu").c_str()), 0);
    write_file(other.file("second.cpu"), "old\r\n");
    written = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = linked.path});
    EXPECT_TRUE(written.exited(0)) << written.err;
    EXPECT_TRUE(std::filesystem::is_symlink(linked.file("frim.cpu")));
    EXPECT_EQ(read_file(other.file("second.cpu")), table);
    EXPECT_EQ(other.names(), std::vector<std::string>{"second.cpu"});

    ChildResult killed = run_child(
        w.wine, {w.kruv, "FRIM"},
        {.dir = dir.path, .signal_after = "Sto testando l'ambo in terzina ...", .signal = SIGKILL});
    EXPECT_TRUE(killed.killed_by(SIGKILL));
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

// On a full disk an old table is rewritten in place, in the room it has
// already; a first calibration, or an empty old table, is refused before
// any measurement and leaves the disk as it was.
TEST(Windows, AFullDiskTakesOnlyAnOldTableInItsOwnRoom) {
    REQUIRE_WINDOWS_BUILD(w);
    const struct {
        const char *name;
        const char *old; // nullptr for none
        bool written;
    } cases[] = {
        {"an old table of 176 bytes", "176", true},
        {"an empty old table", "", false},
        {"no table yet", nullptr, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        if (!mount_small_tmpfs(dir.path))
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        const std::string old = c.old == nullptr || *c.old == '\0' ? "" : std::string(176, 'o');
        if (c.old != nullptr)
            write_file(dir.file("frim.cpu"), old);
        fill_filesystem(dir.path);
        ChildResult r = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
        std::vector<std::string> names = dir.names();
        std::string table = c.old != nullptr ? read_file(dir.file("frim.cpu")) : "";
        umount(dir.path.c_str());
        std::vector<std::string> expected = {"filler"};
        if (c.old != nullptr)
            expected.push_back("frim.cpu");
        EXPECT_EQ(names, expected);
        if (c.written) {
            EXPECT_TRUE(r.exited(0)) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(table.substr(0, 8), "    29\r\n");
        } else {
            EXPECT_TRUE(r.exited(1));
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(r.err.rfind("frim.cpu: ", 0), 0u) << r.err;
            EXPECT_EQ(table, old);
        }
    }
}

// A pipe named frim.cpu, under Wine a Unix FIFO: opened at the start and
// given the table at the end.
TEST(Windows, APipeGetsTheTable) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir, dir;
    ASSERT_TRUE(run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path}).exited(0));
    ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
    std::string received;
    std::thread reader([&] { received = read_file(dir.file("frim.cpu")); });
    ChildResult r = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
    reader.join();
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(received, read_file(linux_dir.file("frim.cpu")));
}

std::string windows_path(const std::string &path) {
    std::string converted = "Z:" + path;
    for (char &c : converted)
        if (c == '/')
            c = '\\';
    return converted;
}

// The lines a command file can print: the literal start of each echo.
std::vector<std::string> echoed_texts(const std::string &command_file) {
    std::vector<std::string> texts;
    std::istringstream lines(command_file);
    for (std::string line; std::getline(lines, line);) {
        // An echo of its own, or a for loop's.
        size_t echo = line.rfind("echo ", 0) == 0 ? 0 : line.find(" do echo ");
        if (line.rfind("rem ", 0) == 0 || echo == std::string::npos)
            continue;
        size_t start = echo == 0 ? 5 : echo + 9;
        std::string text = line.substr(start, line.find_first_of("%!\r", start) - start);
        if (!text.empty())
            texts.push_back(text);
    }
    return texts;
}

// The command file of the zip, started from another folder as a
// double-click starts it: it says at the start how long the calibration
// takes, and at the end, in Italian, where the table went or what fits the
// ending, then waits for a key, in every case, and ends with kruv.exe's
// status. It prints nothing but its own lines and the program's. A
// stand-in for kruv.exe gives the endings Wine cannot (Ctrl-C, a crash).
TEST(Windows, CommandFileTellsEveryEndingTruly) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir;
    ASSERT_TRUE(run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path}).exited(0));
    const std::string table = read_file(linux_dir.file("frim.cpu"));
    const std::string command_file = read_file(w.build + "/dos/KRUV-TARATURA.CMD");
    EXPECT_EQ(command_file.find("\n"), command_file.find("\r\n") + 1);
    std::vector<std::string> allowed = echoed_texts(command_file);
    for (const char *program_line :
         {"Sto testando ", "frim.cpu e' aperto", "Riprovo ogni",
          "Tabella non scritta: ", "Rimane la tabella di prima.", "La tabella e' stata scritta",
          "Attenzione: la tabella e' stata scritta", "Interrotto: la tabella e' stata scritta",
          "FRIM legge ancora la tabella di prima.", "e' ancora aperta in un altro programma"})
        allowed.push_back(program_line);
    enum Program { KRUV, STAND_IN, NONE, NOT_A_PROGRAM };
    enum Table { NO_TABLE, OLD_TABLE, READ_ONLY_TABLE };
    struct CommandCase {
        const char *name;
        Program program = KRUV;
        const char *status = ""; // the stand-in's
        Table table = NO_TABLE;
        bool held = false;            // frim.cpu held by another program without write sharing
        bool admin_only = false;      // a folder only an administrator may write
        bool drive_root = false;      // the folder is drive E:
        const char *folder = nullptr; // a folder of this name in the test's
        int exit_code = 0;            // as Wine passes it on: the status's low byte
        std::string says;
        const char *never_says = nullptr;
    };
    const CommandCase cases[] = {
        {.name = "a calibration", .says = "Fatto: la tabella e' nel file "},
        {.name = "a calibration at a drive's root",
         .drive_root = true,
         .says = "Fatto: la tabella e' nel file E:\\frim.cpu\r\n"},
        {.name = "status 1",
         .program = STAND_IN,
         .status = "1",
         .table = OLD_TABLE,
         .exit_code = 1,
         .says = "Il perche' e' nel messaggio di kruv.exe qui sopra"},
        {.name = "Ctrl-C",
         .program = STAND_IN,
         .status = "-1073741510",
         .table = OLD_TABLE,
         .exit_code = 0x3a,
         .says = "La taratura e' stata interrotta (Ctrl-C)"},
        {.name = "a crash",
         .program = STAND_IN,
         .status = "-1073741819",
         .table = OLD_TABLE,
         .exit_code = 0x05,
         .says = "kruv.exe si e' fermato prima della fine (codice -1073741819)"},
        {.name = "a read-only frim.cpu",
         .program = STAND_IN,
         .status = "1",
         .table = READ_ONLY_TABLE,
         .exit_code = 1,
         .says = "togli la spunta a \"Sola lettura\""},
        {.name = "a folder like Programmi",
         .admin_only = true,
         .exit_code = 1,
         .says = "Esegui come amministratore"},
        {.name = "frim.cpu held by FRIM",
         .table = OLD_TABLE,
         .held = true,
         .exit_code = 1,
         .says = "programma, chiudi FRIM e fai\r\ndi nuovo doppio clic"},
        {.name = "no kruv.exe beside it",
         .program = NONE,
         .exit_code = 1,
         .says = "manca kruv.exe. Estrai tutti i file"},
        // Windows says 9009, as for no program; 32-bit Windows says so of a
        // 64-bit program.
        {.name = "a kruv.exe that cannot start",
         .program = NOT_A_PROGRAM,
         .table = OLD_TABLE,
         .exit_code = 0x31,
         .says = "kruv.exe non e' partito (codice 9009)"},
        {.name = "a folder named with & ! and parentheses",
         .folder = "Lotto & Superenalotto (2026)/Vincente!",
         .says = "Fatto: la tabella e' nel file "},
        {.name = "frim.cpu written, FRIM's own copy not",
         .program = STAND_IN,
         .status = "2",
         .table = OLD_TABLE,
         .exit_code = 2,
         .says = "La tabella nuova e' in frim.cpu, ma FRIM legge la copia"},
        // Where "Estrai tutto..." puts the zip's files unless told.
        {.name = "the folder Windows made for the zip",
         .folder = "kruv-1.2-windows-x86",
         .says = "ma FRIM non la legge da questa cartella, che e' quella dello zip",
         .never_says = "Fatto"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir top, elsewhere;
        const std::string folder = c.folder != nullptr ? top.file(c.folder) : top.path;
        std::filesystem::create_directories(folder);
        auto in_folder = [&](const std::string &name) { return folder + "/" + name; };
        bool mounted = false;
        if (c.admin_only && running_as_root()) {
            // Wine run by root writes any folder it may not: a read-only
            // filesystem instead.
            mounted = mount("kruv-test", folder.c_str(), "tmpfs", 0, "mode=0777") == 0;
            if (!mounted)
                GTEST_SKIP() << "needs to mount a tmpfs, or a user that is not root";
        }
        if (c.program == NOT_A_PROGRAM)
            write_file(in_folder("kruv.exe"), "not a program\r\n");
        else if (c.program != NONE)
            std::filesystem::copy_file(c.program == KRUV ? w.kruv_scripted : w.stand_in,
                                       in_folder("kruv.exe"));
        std::filesystem::copy_file(w.build + "/dos/KRUV-TARATURA.CMD",
                                   in_folder("KRUV-TARATURA.CMD"));
        if (c.table != NO_TABLE)
            write_file(in_folder("frim.cpu"), "old\r\n");
        if (c.table == READ_ONLY_TABLE)
            chmod(in_folder("frim.cpu").c_str(), 0444);
        if (mounted)
            mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr);
        else if (c.admin_only)
            chmod(folder.c_str(), 0555);
        std::string drive = std::string(getenv("WINEPREFIX")) + "/dosdevices/e:";
        if (c.drive_root) {
            ASSERT_EQ(symlink(folder.c_str(), drive.c_str()), 0);
        }
        setenv("KRUV_STAND_IN_STATUS", c.status, 1);
        std::string command =
            c.drive_root ? "E:\\KRUV-TARATURA.CMD" : windows_path(in_folder("KRUV-TARATURA.CMD"));
        auto run = [&] {
            return run_child(w.wine, {command}, {.dir = elsewhere.path, .input = "\r\n"});
        };
        ChildResult r;
        if (c.held) {
            run_child(w.wine, {w.hold_file, "alone", "frim.cpu"},
                      {.dir = folder, .act_after = "held", .action = [&] { r = run(); }});
        } else {
            r = run();
        }
        unsetenv("KRUV_STAND_IN_STATUS");
        if (c.drive_root)
            unlink(drive.c_str());
        if (mounted)
            umount(folder.c_str());
        chmod(folder.c_str(), 0777);
        EXPECT_TRUE(r.exited(c.exit_code)) << r.wait_status << r.err;
        size_t said = r.out.find(c.says);
        ASSERT_NE(said, std::string::npos) << r.out;
        if (c.never_says != nullptr) {
            EXPECT_EQ(r.out.find(c.never_says), std::string::npos) << r.out;
        }
        EXPECT_EQ(r.out.find("circa 8 minuti") != std::string::npos, c.program != NONE) << r.out;
        // After what it says, the words of the wait for a key.
        std::string after = r.out.substr(r.out.find('\n', said) + 1);
        EXPECT_NE(after.find_first_not_of(" \r\n"), std::string::npos) << r.out;
        // Every line but the wait's own is the command file's or the program's.
        std::istringstream out(r.out.substr(0, r.out.rfind('\n') + 1));
        for (std::string line; std::getline(out, line);) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            bool known = line.empty() ||
                         (c.program == NOT_A_PROGRAM && line.find("kruv.exe") != std::string::npos);
            for (const auto &text : allowed)
                known = known || line.rfind(text, 0) == 0;
            EXPECT_TRUE(known) << "a line of neither: " << line;
        }
        std::istringstream err(r.err);
        for (std::string line; std::getline(err, line);) {
            // and the system's words of a program that cannot start
            EXPECT_TRUE(line.rfind("frim.cpu: ", 0) == 0 ||
                        (c.program == NOT_A_PROGRAM && line.find("kruv.exe") != std::string::npos))
                << "on standard error: " << line;
        }
        if (c.exit_code == 0) {
            if (!c.drive_root) {
                EXPECT_NE(r.out.find(windows_path(in_folder("frim.cpu"))), std::string::npos)
                    << r.out;
            }
            EXPECT_EQ(read_file(in_folder("frim.cpu")), table);
        } else if (c.table != NO_TABLE) {
            EXPECT_EQ(read_file(in_folder("frim.cpu")), "old\r\n");
        } else if (!mounted) {
            EXPECT_FALSE(std::filesystem::exists(in_folder("frim.cpu")));
        }
        EXPECT_FALSE(std::filesystem::exists(in_folder("kruv-prova.tmp")));
        EXPECT_TRUE(elsewhere.names().empty());
    }
}

// FRIM's own copy that cannot be written once frim.cpu is: held by FRIM
// past the five minutes, or a folder in its place. The player reads that
// frim.cpu has the new table and FRIM's copy the old one, from kruv.exe
// (status 2) and from the command file, which says what to do with the
// copy; nothing says that frim.cpu was left as it was.
TEST(Windows, WindowsOwnCopyThatFailsAfterTheTableIsSaidTruly) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir linux_dir;
    ASSERT_TRUE(run_child(kruv_scripted, {"FRIM"}, {.dir = linux_dir.path}).exited(0));
    const std::string table = read_file(linux_dir.file("frim.cpu"));
    const std::string store = virtual_store(w);
    const std::string program_data = std::string(getenv("WINEPREFIX")) + "/drive_c/ProgramData";
    for (bool held : {true, false}) {
        SCOPED_TRACE(held ? "held past the wait" : "a folder in its place");
        const std::string name = "FRIM copia non scritta";
        const std::string folder = program_data + "/" + name, copy = store + "/ProgramData/" + name;
        std::filesystem::create_directories(folder);
        std::filesystem::create_directories(copy);
        write_file(folder + "/frim.cpu", "old\r\n");
        write_file(copy + "/frim.cpu", "FRIM's old copy\r\n");
        std::filesystem::copy_file(w.kruv_late, folder + "/kruv.exe");
        std::filesystem::copy_file(w.build + "/dos/KRUV-TARATURA.CMD",
                                   folder + "/KRUV-TARATURA.CMD");
        // The last measurement waits until the copy is taken.
        auto take_the_copy = [&] {
            if (held) {
                // Held well past the 300 tries, a tenth of a second apart.
                run_child(w.wine, {w.hold_file, "alone", "frim.cpu", "40000"},
                          {.dir = copy,
                           .act_after = "held",
                           .action = [&] { write_file(folder + "/kruv-go", ""); },
                           .deadline_ms = 60000});
            } else {
                std::filesystem::remove(copy + "/frim.cpu");
                std::filesystem::create_directory(copy + "/frim.cpu");
                write_file(folder + "/kruv-go", "");
            }
        };
        ChildResult r = run_child(w.wine, {"C:\\ProgramData\\" + name + "\\KRUV-TARATURA.CMD"},
                                  {.dir = folder,
                                   .input = "\r\n",
                                   .act_after = "Sto testando il terno in decina ...",
                                   .action = take_the_copy,
                                   .deadline_ms = 120000});
        EXPECT_TRUE(r.exited(2)) << r.wait_status << r.out << r.err;
        EXPECT_EQ(read_file(folder + "/frim.cpu"), table);
        if (held) {
            EXPECT_EQ(read_file(copy + "/frim.cpu"), "FRIM's old copy\r\n");
            EXPECT_NE(r.out.find("e' ancora aperta in un altro programma"), std::string::npos)
                << r.out;
        }
        for (const char *said :
             {"Attenzione: la tabella e' stata scritta in frim.cpu, ma non nella copia che legge "
              "FRIM:\r\n",
              "FRIM legge ancora la tabella di prima.\r\n",
              "La tabella nuova e' in frim.cpu, ma FRIM legge la copia"})
            EXPECT_NE(r.out.find(said), std::string::npos) << said << "\n" << r.out;
        EXPECT_NE(r.out.find("VirtualStore\\ProgramData\\" + name + "\\frim.cpu"),
                  std::string::npos)
            << r.out;
        for (const char *untrue : {"Tabella non scritta", "Rimane la tabella di prima",
                                   "non ha scritto frim.cpu", "Fatto"})
            EXPECT_EQ(r.out.find(untrue), std::string::npos) << untrue << "\n" << r.out;
        std::filesystem::remove_all(folder);
        std::filesystem::remove_all(copy);
    }
}

// frim.cpu held open by another program, as FRIM may hold it: one that
// lets others write (r+) gets the table at the end; one that does not
// (alone), or keeps it locked (lock), is told, tried again every second,
// and written once let go. Held at the start and never let go, it is
// reported before any measurement, in the system's words rather than as a
// matter of permissions.
TEST(Windows, TableHeldByAnotherProgram) {
    REQUIRE_WINDOWS_BUILD(w);
    enum When { AT_THE_START, AT_THE_END };
    const struct {
        When when;
        const char *how; // hold_file's mode
        bool written;
    } cases[] = {
        {AT_THE_START, "r+", true},  {AT_THE_START, "alone", false}, {AT_THE_START, "lock", false},
        {AT_THE_END, "alone", true}, {AT_THE_END, "lock", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.how << (c.when == AT_THE_START ? ", at the start" : ", at the end"));
        TempDir dir;
        write_file(dir.file("frim.cpu"), "old\r\n");
        ChildResult held, r;
        if (c.when == AT_THE_START) {
            // Held until the calibration has ended.
            held =
                run_child(w.wine, {w.hold_file, c.how, "frim.cpu"},
                          {.dir = dir.path, .act_after = "held", .action = [&] {
                               r = run_child(w.wine, {w.kruv_scripted, "FRIM"}, {.dir = dir.path});
                           }});
        } else {
            // The last measurement ends once the table is held; the holder
            // lets it go 3 s later.
            r = run_child(w.wine, {w.kruv_late, "FRIM"},
                          {.dir = dir.path,
                           .act_after = "Sto testando il terno in decina ...",
                           .action = [&] {
                               held =
                                   run_child(w.wine, {w.hold_file, c.how, "frim.cpu", "3000"},
                                             {.dir = dir.path, .act_after = "held", .action = [&] {
                                                  write_file(dir.file("kruv-go"), "");
                                              }});
                           }});
        }
        EXPECT_TRUE(held.exited(0)) << held.out << held.err;
        if (c.written) {
            EXPECT_TRUE(r.exited(0)) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(dir.file("frim.cpu")).substr(0, 8), "    29\r\n");
        } else {
            EXPECT_TRUE(r.exited(1));
            EXPECT_EQ(r.out, with_crlf(std::string(HELD_TABLE_AT_START) + HELD_TABLE_GIVEN_UP));
            EXPECT_EQ(r.err.rfind("frim.cpu: ", 0), 0u) << r.err;
            EXPECT_EQ(r.err.find("Permission denied"), std::string::npos) << r.err;
            EXPECT_EQ(read_file(dir.file("frim.cpu")), "old\r\n");
        }
        if (c.when == AT_THE_END) {
            EXPECT_NE(r.out.find(with_crlf(HELD_TABLE_AT_END)), std::string::npos) << r.out;
            const std::string written = with_crlf(HELD_TABLE_WRITTEN);
            EXPECT_EQ(r.out.substr(r.out.size() - std::min(r.out.size(), written.size())), written);
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// KRUV.DOC beside kruv.exe, in a folder whose name the ANSI code page
// cannot spell: Wine's is 1252 here, as an Italian Windows's.
TEST(Windows, InstalledDocumentationIsFoundInAFolderOfAnyName) {
    REQUIRE_WINDOWS_BUILD(w);
    TempDir install, work;
    std::string folder = install.file("\xd0\x9b\xd0\xbe\xd1\x82\xd0\xbe"); // Лото
    std::filesystem::create_directory(folder);
    std::filesystem::copy_file(w.kruv_scripted, folder + "/kruv_scripted.exe");
    write_file(folder + "/KRUV.DOC", "Documentazione installata.\r\n");
    ChildResult r =
        run_child("/usr/bin/env", {"LC_ALL=C.UTF-8", w.wine, folder + "/kruv_scripted.exe"},
                  {.dir = work.path, .input = "s\nn\n"});
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_NE(r.out.find("Documentazione installata."), std::string::npos) << r.out;
}

// kruv.exe in Wine's console, which Wine binds to the terminal it runs in:
// here a tmux pane of 80 x 24 whose keys tmux sends and whose screen it
// reads. Each console has its own tmux server, and the console tests share
// a Wine prefix of their own, removed after them.
const char tmux[] = "/usr/bin/tmux";
const char ended_mark[] = "[kruv ended]";

class WindowsConsole : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        prefix_ = new TempDir;
        std::filesystem::create_directory(prefix_->file("home"));
        std::filesystem::create_directory(prefix_->file("tmp"));
        // The prefix is made before the first console: the processes that
        // make it, started in the pane, would share its terminal and leave
        // it in line mode, where Enter no longer ends an answer.
        Windows w;
        if (windows_build(&w, false)) {
            wine_env({w.wine, "wineboot", "-i"}, 300000);
            wine_env({wineserver(w), "-w"}, 300000);
        }
    }
    // The prefix, and a home and a temporary folder for Wine's own files.
    static std::string wine_places() {
        return "WINEPREFIX=" + prefix_->file("prefix") + " HOME=" + prefix_->file("home") +
               " TMPDIR=" + prefix_->file("tmp");
    }
    static void TearDownTestSuite() {
        delete prefix_;
        prefix_ = nullptr;
    }
    void SetUp() override {
        if (!windows_build(&w_, false))
            GTEST_SKIP() << "KRUV_WINDOWS_BUILD and KRUV_WINE are not set: no Windows build to run";
        if (access(tmux, X_OK) != 0)
            GTEST_SKIP() << "no tmux to give Wine a terminal";
    }
    void TearDown() override {
        if (!socket_.empty()) {
            run_child(tmux, {"-S", socket_, "kill-server"}, {});
            wine_env({wineserver(w_), "-k"});
        }
    }

    // The program (with its arguments) in the console, in `dir`.
    void start(const std::string &dir, const std::string &program, const std::string &args) {
        socket_ = sockets_.file("tmux-" + std::to_string(++started_));
        // Through bash whatever the user's login shell: after Ctrl-C, which
        // reaches the shell too, bash goes on to the mark once the program
        // has ended by itself, where dash would end with it.
        std::string command = "exec /bin/bash -c 'cd " + dir +
                              " && env LANG=C.UTF-8 WINEDEBUG=-all " + wine_places() + " " +
                              w_.wine + " " + program + " " + args + "; echo \"" + ended_mark +
                              "\"; exec sleep 600'";
        ChildResult r = run_child(tmux,
                                  {"-u", "-f", "/dev/null", "-S", socket_, "new-session", "-d",
                                   "-x", "80", "-y", "24", "-s", "kruv", command},
                                  {});
        ASSERT_TRUE(r.exited(0)) << r.err;
    }
    void keys(const std::vector<std::string> &keys) {
        std::vector<std::string> args = {"-S", socket_, "send-keys", "-t", "kruv"};
        args.insert(args.end(), keys.begin(), keys.end());
        ASSERT_TRUE(run_child(tmux, args, {}).exited(0));
    }
    // All the console has shown, its scrolled-off lines included.
    std::string screen() {
        return run_child(tmux, {"-S", socket_, "capture-pane", "-p", "-J", "-S", "-", "-t", "kruv"},
                         {})
            .out;
    }
    static int occurrences(const std::string &text, const std::string &in) {
        int n = 0;
        for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
            ++n;
        return n;
    }
    // Polls the screen until `text` is on it `count` times.
    bool wait_for(const std::string &text, int count = 1, int timeout_ms = 60000) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (occurrences(text, screen()) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // The console's title, as Wine's console gives it to the terminal.
    std::string title() {
        std::string shown =
            run_child(tmux, {"-S", socket_, "display", "-p", "-t", "kruv", "#{pane_title}"}, {})
                .out;
        return shown.substr(0, shown.find('\n'));
    }
    bool wait_for_title(const std::string &text) {
        for (int waited = 0; waited < 20000; waited += 50) {
            if (title() == text)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    static std::string wineserver(const Windows &w) {
        return std::filesystem::path(w.wine).parent_path() / "wineserver";
    }
    static void wine_env(const std::vector<std::string> &args, int deadline_ms = 30000) {
        std::vector<std::string> with_env = {"WINEPREFIX=" + prefix_->file("prefix"),
                                             "HOME=" + prefix_->file("home"),
                                             "TMPDIR=" + prefix_->file("tmp"), "WINEDEBUG=-all"};
        with_env.insert(with_env.end(), args.begin(), args.end());
        run_child("/usr/bin/env", with_env, {.deadline_ms = deadline_ms});
    }

    Windows w_;
    TempDir sockets_;
    std::string socket_;
    int started_ = 0;
    static TempDir *prefix_;
};

TempDir *WindowsConsole::prefix_;

const char doc_question[] = "le 7 pagine di spiegazioni? (S/N)";

TEST_F(WindowsConsole, PagerWaitsForAKeyAfterEachPage) {
    TempDir dir;
    std::string doc;
    for (int page = 1; page <= 7; ++page) {
        doc += "\r\nfixture: pagina " + std::to_string(page) + "\r\n";
        for (int line = 3; line <= 22; ++line)
            doc += "\r\n";
    }
    write_file(dir.file("KRUV.DOC"), doc);
    start(dir.path, w_.kruv_scripted, "");
    ASSERT_TRUE(wait_for(doc_question));
    keys({"s", "Enter"});
    for (int page = 1; page <= 7; ++page) {
        SCOPED_TRACE(testing::Message() << "page " << page);
        ASSERT_TRUE(wait_for("fixture: pagina " + std::to_string(page))) << screen();
        keys({"x"});
    }
    ASSERT_TRUE(wait_for("Fine delle spiegazioni"));
    keys({"x"});
    ASSERT_TRUE(wait_for(doc_question, 2));
    keys({"n", "Enter", "6", "Enter", "a", "Enter", "0", "Enter"});
    ASSERT_TRUE(wait_for(ended_mark));
    // Eight keys, eight waits: had a page not waited, a key typed for it
    // would have reached the question after the pages, echoed there before
    // the answer n, and the pages would have come before their keys.
    std::string shown = screen();
    size_t answer = shown.rfind(doc_question);
    ASSERT_NE(answer, std::string::npos);
    EXPECT_EQ(shown.substr(answer + strlen(doc_question), 2), " n") << shown;
    EXPECT_EQ(occurrences(doc_question, shown), 2);
}

TEST_F(WindowsConsole, EstimateShowsTheEGrave) {
    TempDir dir;
    start(dir.path, w_.kruv_scripted, "");
    ASSERT_TRUE(wait_for(doc_question));
    // On the stepping clock: 858 tickets a second, and 3 numbers take no time.
    keys({"n", "Enter", "6", "Enter", "a", "Enter", "3", "Enter"});
    EXPECT_TRUE(wait_for("elaborazione \xc3\xa8 ISTANTANEA !!")) << screen();
    keys({"0", "Enter"});
    EXPECT_TRUE(wait_for(ended_mark));
    EXPECT_TRUE(dir.names().empty());
}

TEST_F(WindowsConsole, CtrlCInACalibrationLeavesTheOldTable) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), "old\r\n");
    start(dir.path, w_.kruv, "FRIM");
    ASSERT_TRUE(wait_for("Sto testando l'ambo in terzina ..."));
    keys({"C-c"});
    ASSERT_TRUE(wait_for(ended_mark, 1, 20000));
    EXPECT_EQ(screen().find("Sto testando il terno"), std::string::npos);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), "old\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST_F(WindowsConsole, CtrlCInTheDialoguesMeasurementLeavesNoFile) {
    TempDir dir;
    start(dir.path, w_.kruv, "");
    ASSERT_TRUE(wait_for(doc_question));
    keys({"n", "Enter", "6", "Enter", "a", "Enter"});
    ASSERT_TRUE(wait_for("sto determinando la velocita' del tuo computer ..."));
    keys({"C-c"});
    ASSERT_TRUE(wait_for(ended_mark, 1, 20000));
    EXPECT_EQ(screen().find("Questo computer"), std::string::npos);
    EXPECT_TRUE(dir.names().empty());
}

// The console's title shows the calibration's case and the minutes left,
// and the title the console had comes back at the end and at Ctrl-C.
TEST_F(WindowsConsole, TheTitleShowsTheCalibrationAndComesBack) {
    const std::string ours = "KRUV: taratura ";
    TempDir dir, scripted_dir;
    start(dir.path, w_.kruv, "FRIM");
    EXPECT_TRUE(wait_for_title("KRUV: taratura 1 di 16, mancano circa 8 minuti")) << title();
    keys({"C-c"});
    ASSERT_TRUE(wait_for(ended_mark, 1, 20000));
    EXPECT_EQ(title().rfind(ours, 0), std::string::npos) << title();
    TearDown();
    start(scripted_dir.path, w_.kruv_scripted, "FRIM");
    ASSERT_TRUE(wait_for(ended_mark, 1, 20000));
    EXPECT_NE(screen().find("Sto testando il terno in decina ..."), std::string::npos);
    EXPECT_EQ(title().rfind(ours, 0), std::string::npos) << title();
}

// However kruv.exe ended, End task included, which leaves the calibration's
// title on the console, the command file gives the window its own title
// back.
// The last case's title says less than a minute is left; FRIM's own copy,
// in a folder whose name has a letter of the ANSI code page beyond ASCII,
// is named as its letters, not as the console's code page reads the bytes.
TEST_F(WindowsConsole, TheLastMinuteAndTheCopysPathShowAsTheyAre) {
    const std::string drive_c = prefix_->file("prefix/drive_c");
    std::string local;
    for (const auto &user : std::filesystem::directory_iterator(drive_c + "/users"))
        if (std::filesystem::exists(user.path() / "AppData/Local") &&
            user.path().filename() != "Public")
            local = (user.path() / "AppData/Local").string();
    ASSERT_FALSE(local.empty());
    const std::string name = "FRIM_Niccol\xc3\xb2"; // ò
    const std::string folder = drive_c + "/ProgramData/" + name;
    const std::string copy = local + "/VirtualStore/ProgramData/" + name;
    std::filesystem::create_directories(folder);
    std::filesystem::create_directories(copy);
    write_file(copy + "/frim.cpu", "FRIM's old copy\r\n");
    // In the console's code page of an Italian Windows, 850, whose byte
    // for the letter is another letter's. (Wine's console shows the ANSI
    // byte as its letter all the same, as Windows's does not: what this
    // tells apart is the code page the path is read in.)
    start(folder, "cmd", "/c \"chcp 850 >nul && " + windows_path(w_.kruv_late) + " FRIM\"");
    for (int waited = 0; !std::filesystem::exists(folder + "/kruv-waiting") && waited < 30000;
         waited += 50)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(wait_for_title("KRUV: taratura 16 di 16, manca meno di un minuto")) << title();
    write_file(folder + "/kruv-go", "");
    ASSERT_TRUE(wait_for(ended_mark, 1, 20000));
    EXPECT_NE(screen().find("VirtualStore\\ProgramData\\" + name + "\\frim.cpu"), std::string::npos)
        << screen();
    std::filesystem::remove_all(folder);
    std::filesystem::remove_all(copy);
}

TEST_F(WindowsConsole, TheCommandFileGivesTheWindowItsTitleBack) {
    TempDir dir;
    std::filesystem::copy_file(w_.stand_in, dir.file("kruv.exe"));
    std::filesystem::copy_file(w_.build + "/dos/KRUV-TARATURA.CMD", dir.file("KRUV-TARATURA.CMD"));
    setenv("KRUV_STAND_IN_STATUS", "1", 1);
    setenv("KRUV_STAND_IN_TITLE", "KRUV: taratura 2 di 16, mancano circa 8 minuti", 1);
    start(dir.path, "cmd", "/c KRUV-TARATURA.CMD");
    unsetenv("KRUV_STAND_IN_STATUS");
    unsetenv("KRUV_STAND_IN_TITLE");
    ASSERT_TRUE(wait_for("KRUV-TARATURA.CMD.", 2, 30000)) << screen();
    EXPECT_TRUE(wait_for_title("KRUV - taratura per FRIM")) << title();
}

} // namespace
