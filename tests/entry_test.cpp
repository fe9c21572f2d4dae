// The program's roads, run as a user runs it. kruv_scripted is the program
// with a clock on which every measurement takes one run of exactly 30 s.
#include "child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace {

const std::string kruv = KRUV_PATH;
const std::string kruv_scripted = KRUV_SCRIPTED_PATH;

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

TEST(Calibration, ReplacesTheTableAndKeepsItsPermissions) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    chmod(dir.file("frim.cpu").c_str(), 0640);

    ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(r.out, table_console);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    struct stat status;
    ASSERT_EQ(stat(dir.file("frim.cpu").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

struct UnwritableCase {
    const char *name;
    bool needs_permissions; // root writes anything; these run as nobody
    void (*prepare)(const TempDir &);
    const char *error;
};

const UnwritableCase unwritable_cases[] = {
    {"a folder named frim.cpu", false,
     [](const TempDir &d) { mkdir(d.file("frim.cpu").c_str(), 0755); },
     "frim.cpu: Is a directory\n"},
    {"a read-only frim.cpu", true,
     [](const TempDir &d) {
         write_file(d.file("frim.cpu"), old_table);
         chmod(d.file("frim.cpu").c_str(), 0444);
     },
     "frim.cpu: Permission denied\n"},
    {"a read-only folder", true, [](const TempDir &d) { chmod(d.path.c_str(), 0555); },
     "frim.cpu: Permission denied\n"},
    {"a read-only folder with a writable frim.cpu", true,
     [](const TempDir &d) {
         write_file(d.file("frim.cpu"), old_table);
         chmod(d.file("frim.cpu").c_str(), 0666);
         chmod(d.path.c_str(), 0555);
     },
     "frim.cpu: Permission denied\n"},
};

TEST(Calibration, UnwritableTableIsReportedBeforeAnyMeasurement) {
    for (const auto &c : unwritable_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        c.prepare(dir);
        const std::string before = read_file(dir.file("frim.cpu"));
        ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path, .unprivileged = true});
        chmod(dir.path.c_str(), 0777);
        EXPECT_TRUE(r.exited(1));
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), before);
        EXPECT_LE(dir.names().size(), 1u);
    }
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

TEST(Calibration, InterruptedRunLeavesThePreviousTableAsItWas) {
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGKILL}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_table);
        ChildResult r = run_child(
            kruv, {"FRIM"},
            {.dir = dir.path, .signal_after = "Sto testando l'ambo in terzina ...", .signal = sig});
        EXPECT_TRUE(r.killed_by(sig));
        EXPECT_EQ(r.out, "Sto testando l'ambo in terzina ...");
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
        if (sig != SIGKILL) { // nothing can clean up after SIGKILL
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        }
    }
}

} // namespace
