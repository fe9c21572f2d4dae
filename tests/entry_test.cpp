// The program's roads, run as a user runs it. kruv_scripted is the program
// with a clock on which every measurement takes one run of exactly 30 s.
#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const std::string kruv = KRUV_PATH;
const std::string kruv_scripted = KRUV_SCRIPTED_PATH;
const std::string kruv_refused_permissions = KRUV_REFUSED_PERMISSIONS_PATH;
const std::string kruv_named_temp = KRUV_NAMED_TEMP_PATH;

const char usage[] = "KRUV (Frim! (tm) Instructions per second)\n"
                     "Usare: KRUV [FRIM]\n"
                     "    L'opzione FRIM inizializza le tabelle usate da Frim!\n";

const char table_console[] = "Sto testando l'ambo in terzina ...    29\n"
                             "Sto testando il terno in terzina ...    10\n"
                             "Sto testando l'ambo in quartina ...   143\n"
                             "Sto testando il terno in quartina ...    95\n"
                             "Sto testando l'ambo in cinquina ...   429\n"
                             "Sto testando il terno in cinquina ...   429\n"
                             "Sto testando l'ambo in sestina ...   858\n"
                             "Sto testando il terno in sestina ...  1144\n"
                             "Sto testando l'ambo in settina ...  1201\n"
                             "Sto testando il terno in settina ...  2002\n"
                             "Sto testando l'ambo in ottina ...  1201\n"
                             "Sto testando il terno in ottina ...  2402\n"
                             "Sto testando l'ambo in nonina(?) ...   858\n"
                             "Sto testando il terno in nonina(?) ...  2002\n"
                             "Sto testando l'ambo in decina ...   429\n"
                             "Sto testando il terno in decina ...  1144\n";

const char table_file[] = "    29\r\n    10\r\n   143\r\n    95\r\n   429\r\n   429\r\n"
                          "   858\r\n  1144\r\n  1201\r\n  2002\r\n  1201\r\n  2402\r\n"
                          "   858\r\n  2002\r\n   429\r\n  1144\r\n";

const char old_table[] = "old table of another computer\r\n";

TEST(Entry, AnyOtherCommandLinePrintsTheUsageAndEndsWithStatus1) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"frim"}, {"Frim"}, {"FRIMX"}, {"FRIM "}, {""}, {"FRIM", "FRIM"}, {"a", "b", "c"},
    };
    for (const auto &args : command_lines) {
        SCOPED_TRACE(testing::Message()
                     << "first argument '" << args[0] << "', " << args.size() << " in all");
        TempDir dir;
        ChildResult r = run_child(kruv, args, {.dir = dir.path});
        EXPECT_TRUE(r.exited(1));
        EXPECT_EQ(r.out, usage);
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(Entry, NoArgumentRunsTheDialogueToItsEndWithoutATerminal) {
    TempDir dir;
    write_file(dir.file("KRUV.DOC"), "Spiegazioni.\n");
    ChildResult r = run_child(kruv_scripted, {}, {.dir = dir.path, .input = "s\nn\n6\na\n13\n0\n"});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Spiegazioni.\n\nPremi un tasto per continuare ...\n"), std::string::npos);
    const std::string end = "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? "
                            "\n\nFRIM!  v.1.2  impiega meno di: 30 secondi \n"
                            "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? ";
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"KRUV.DOC"});
}

// Where frim.cpu is kept. The program runs in `work`; links may lead to
// `other`. Paths in a case are relative to `work`, "@" standing for the
// other folder's absolute path and "%" for the way to it from `work`.
struct Place {
    TempDir work, other;
    std::string expand(const std::string &path) const {
        std::string out;
        for (char c : path) {
            if (c == '@')
                out += other.path;
            else if (c == '%')
                out += "../" + std::filesystem::path(other.path).filename().string();
            else
                out += c;
        }
        return out;
    }
    std::string at(const std::string &path) const {
        std::string full = expand(path);
        return full[0] == '/' ? full : work.file(full);
    }
    std::set<std::string> all_names() const {
        std::set<std::string> names;
        for (const auto &n : work.names())
            names.insert(n);
        for (const auto &n : other.names())
            names.insert("@/" + n);
        return names;
    }
};

struct PlaceCase {
    const char *name;
    bool as_user; // as nobody, where the test runs as root
    std::vector<std::pair<std::string, std::string>> links; // name, what it names
    std::vector<std::pair<std::string, mode_t>> tables;     // files holding old_table
    mode_t work_mode;
    int status;
    const char *error;
    std::string written; // the file that ends with the new table; "" for none
    bool table_is_folder = false;
};

const PlaceCase place_cases[] = {
    {"a regular file", false, {}, {{"frim.cpu", 0640}}, 0777, 0, "", "frim.cpu"},
    {"a relative link",
     false,
     {{"frim.cpu", "%/real.cpu"}},
     {{"@/real.cpu", 0644}},
     0777,
     0,
     "",
     "@/real.cpu"},
    {"an absolute link",
     false,
     {{"frim.cpu", "@/real.cpu"}},
     {{"@/real.cpu", 0644}},
     0777,
     0,
     "",
     "@/real.cpu"},
    {"a chain of two links",
     false,
     {{"frim.cpu", "@/link.cpu"}, {"@/link.cpu", "real.cpu"}},
     {{"@/real.cpu", 0644}},
     0777,
     0,
     "",
     "@/real.cpu"},
    {"a dangling link", false, {{"frim.cpu", "%/new.cpu"}}, {}, 0777, 0, "", "@/new.cpu"},
    {"a loop of links",
     false,
     {{"frim.cpu", "loop.cpu"}, {"loop.cpu", "frim.cpu"}},
     {},
     0777,
     1,
     "frim.cpu: Too many levels of symbolic links\n",
     ""},
    {"a writable frim.cpu in a closed folder",
     true,
     {},
     {{"frim.cpu", 0666}},
     0555,
     0,
     "",
     "frim.cpu"},
    {"another user's writable frim.cpu in a sticky folder",
     true,
     {},
     {{"frim.cpu", 0666}},
     01777,
     0,
     "",
     "frim.cpu"},
    {"a read-only frim.cpu",
     true,
     {},
     {{"frim.cpu", 0444}},
     0777,
     1,
     "frim.cpu: Permission denied\n",
     ""},
    {"a closed folder without frim.cpu",
     true,
     {},
     {},
     0555,
     1,
     "frim.cpu: Permission denied\n",
     ""},
    {"a folder named frim.cpu", false, {}, {}, 0777, 1, "frim.cpu: Is a directory\n", "", true},
};

TEST(Calibration, WritesTheTableWhereverFrimCpuLeads) {
    for (const auto &c : place_cases) {
        SCOPED_TRACE(c.name);
        Place place;
        for (const auto &[name, target] : c.links)
            ASSERT_EQ(symlink(place.expand(target).c_str(), place.at(name).c_str()), 0);
        for (const auto &[name, mode] : c.tables) {
            write_file(place.at(name), old_table);
            chmod(place.at(name).c_str(), mode);
        }
        if (c.table_is_folder)
            mkdir(place.work.file("frim.cpu").c_str(), 0755);
        chmod(place.work.path.c_str(), c.work_mode);
        std::set<std::string> expected_names = place.all_names();
        if (!c.written.empty())
            expected_names.insert(c.written);

        ChildResult r =
            run_child(kruv_scripted, {"FRIM"}, {.dir = place.work.path, .unprivileged = c.as_user});
        chmod(place.work.path.c_str(), 0777);
        EXPECT_TRUE(r.exited(c.status)) << r.err;
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(r.out, c.status == 0 ? table_console : "");
        for (const auto &[name, target] : c.links) {
            struct stat status;
            EXPECT_TRUE(lstat(place.at(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                << name << " is no longer a link";
        }
        if (!c.written.empty()) {
            EXPECT_EQ(read_file(place.at(c.written)), table_file);
        }
        for (const auto &[name, mode] : c.tables) {
            if (name != c.written) {
                EXPECT_EQ(read_file(place.at(name)), old_table) << name;
            }
            struct stat status;
            ASSERT_EQ(stat(place.at(name).c_str(), &status), 0);
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
        }
        EXPECT_EQ(place.all_names(), expected_names);
    }
}

TEST(Calibration, RootKeepsTheOwnerGroupAndModeOfAUsersTable) {
    if (!running_as_root())
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    ASSERT_EQ(chown(dir.file("frim.cpu").c_str(), 65534, 65534), 0);
    chmod(dir.file("frim.cpu").c_str(), 0640);
    ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
    struct stat status;
    ASSERT_EQ(stat(dir.file("frim.cpu").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(Calibration, RefusedPermissionsDoNotStopTheTable) {
    // As on a FAT medium: the program whose fchmod and fchown say EPERM.
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    ChildResult r = run_child(kruv_refused_permissions, {"FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(r.exited(0)) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(Calibration, FailedWriteInPlacePutsTheOldTableBack) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    chmod(dir.file("frim.cpu").c_str(), 0666);
    chmod(dir.path.c_str(), 0555);
    ChildResult r = run_child(kruv_scripted, {"FRIM"},
                              {.dir = dir.path, .unprivileged = true, .file_size_limit = 64});
    chmod(dir.path.c_str(), 0777);
    EXPECT_TRUE(r.exited(1));
    EXPECT_EQ(r.out, table_console);
    EXPECT_EQ(r.err, "frim.cpu: File too large\n");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(Calibration, FailedWriteIsReportedAndKeepsThePreviousTable) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path, .file_size_limit = 64});
    EXPECT_TRUE(r.exited(1));
    EXPECT_EQ(r.out, table_console);
    EXPECT_EQ(r.err, "frim.cpu: File too large\n");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});

    // Where the limit's signal ends the program instead, it cleans up too.
    r = run_child(kruv_scripted, {"FRIM"},
                  {.dir = dir.path, .file_size_limit = 64, .ignore_sigxfsz = false});
    EXPECT_TRUE(r.killed_by(SIGXFSZ));
    EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

bool folder_takes_unnamed_files(const std::string &path) {
    int fd = open(path.c_str(), O_TMPFILE | O_WRONLY, 0600);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

// Every signal that ends a program, in the first measurement: with an
// unnamed new table, and with the named one of a filesystem that has none,
// which the program removes before it ends by the signal.
TEST(Calibration, InterruptedRunLeavesThePreviousTableAsItWas) {
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGXFSZ, SIGQUIT,
                           SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGKILL};
    for (const std::string &program : {kruv, kruv_named_temp}) {
        for (int sig : signals) {
            SCOPED_TRACE(program + ", " + strsignal(sig));
            TempDir dir;
            bool unnamed = program == kruv;
            if (sig == SIGKILL && (!unnamed || !folder_takes_unnamed_files(dir.path)))
                continue; // nothing can clean up after SIGKILL
            write_file(dir.file("frim.cpu"), old_table);
            ChildResult r = run_child(program, {"FRIM"},
                                      {.dir = dir.path,
                                       .signal_after = "Sto testando l'ambo in terzina ...",
                                       .signal = sig});
            EXPECT_TRUE(r.killed_by(sig));
            EXPECT_EQ(r.out, "Sto testando l'ambo in terzina ...");
            EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        }
    }
}

TEST(Calibration, OutputThatCannotBeWrittenIsReportedAndTheTableIsWhole) {
    struct OutputCase {
        const char *name;
        bool dialogue;
        std::string stdout_file;
        bool close_stdout;
        const char *error;
    };
    const OutputCase cases[] = {
        {"closed standard output", false, "", true, "kruv: Bad file descriptor\n"},
        {"a full device", false, "/dev/full", false, "kruv: No space left on device\n"},
        {"the dialogue to a full device", true, "/dev/full", false,
         "kruv: No space left on device\n"},
        {"the dialogue with standard output closed", true, "", true, "kruv: Bad file descriptor\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ChildResult r =
            run_child(kruv_scripted,
                      c.dialogue ? std::vector<std::string>{} : std::vector<std::string>{"FRIM"},
                      {.dir = dir.path,
                       .input = c.dialogue ? "n\n6\na\n90\n0\n" : "",
                       .stdout_file = c.stdout_file,
                       .close_stdout = c.close_stdout});
        EXPECT_TRUE(r.exited(1));
        EXPECT_EQ(r.err, c.error);
        if (c.dialogue) {
            EXPECT_TRUE(dir.names().empty());
        } else {
            EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        }
    }
}

} // namespace
