// The program's roads, run as a user runs it. kruv_scripted is the program
// with a clock on which every measurement takes one run of exactly 30 s.
#include "child_process.h"
#include "held_table.h"

#include <gtest/gtest.h>

#include <clocale>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string kruv = KRUV_PATH;
const std::string kruv_scripted = KRUV_SCRIPTED_PATH;
const std::string kruv_paused = KRUV_PAUSED_PATH;
const std::string kruv_late = KRUV_LATE_PATH;

const char usage[] = "KRUV (Frim! (tm) Instructions per second)\n"
                     "Usare: KRUV [FRIM]\n"
                     "    L'opzione FRIM inizializza le tabelle usate da Frim!\n";

// The same sixteen figures, in the same order, as in table_file, each six characters wide.
// Compared whole, so the progress text is checked to the byte.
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

// Sixteen lines of six characters and CR LF: 16 * 8 = 128 bytes. Tests below rely on this size: a
// limit of 100 bytes lies under it, an old table of 176 bytes over it.
const char table_file[] = "    29\r\n    10\r\n   143\r\n    95\r\n   429\r\n   429\r\n"
                          "   858\r\n  1144\r\n  1201\r\n  2002\r\n  1201\r\n  2402\r\n"
                          "   858\r\n  2002\r\n   429\r\n  1144\r\n";

// Holds no figures, so both a leftover of it after a new table and a change to it after a refused
// run show in a comparison.
const char old_table[] = "old table of another computer\r\n";

// The argument is matched exactly: other case, a trailing space, an empty string or a second
// argument all lead to the usage.
TEST(Entry, AnyOtherCommandLinePrintsTheUsageAndEndsWithStatus1) {
    const std::vector<std::vector<std::string>> command_lines = {
        {"frim"}, {"Frim"}, {"FRIMX"}, {"FRIM "}, {""}, {"FRIM", "FRIM"}, {"a", "b", "c"},
    };
    for (const auto &args : command_lines) {
        // Each list above has at least one argument, which args[0] needs. No argument at all
        // starts the dialogue, tested next.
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
    // All the answers are sent at the start and standard input is then closed, so the program has
    // to take them from the pipe one at a time.
    ChildResult r = run_child(kruv_scripted, {}, {.dir = dir.path, .input = "s\nn\n6\na\n13\n0\n"});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Spiegazioni.\n\nPremi un tasto per continuare ...\n"), std::string::npos);
    // The tail covers the last two answers: 13 gets a result of 30 seconds, the one run of the
    // scripted clock, and 0 at the question asked again ends the program. Nothing echoes the
    // answers on a pipe, so the result follows the question directly.
    const std::string end = "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? "
                            "\n\nFRIM!  v.1.2  impiega meno di: 30 secondi \n"
                            "\n\nQuanti numeri (<90) vuoi mettere in gioco (0 per uscire)? ";
    // Shorter output would make the subtraction below wrap round.
    ASSERT_GE(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"KRUV.DOC"});
}

// Every question is on the screen before the program waits for its answer:
// here each answer comes only once its question has been read from the pipe.
TEST(Entry, EachQuestionIsShownBeforeItsAnswerIsRead) {
    TempDir dir;
    // The answer 2 lies outside 3 to 10, so that question is asked a second time, and run_child
    // looks for it only past the first showing. If a question were held back, the program would
    // wait for input and run_child for the question, until the deadline of 5 seconds ends both.
    ChildResult r = run_child(kruv_scripted, {},
                              {.dir = dir.path,
                               .answers = {{"(S/N) ", "n\n"},
                                           {"(3/10) ", "2\n"},
                                           {"(3/10) ", "6\n"},
                                           {"(A/T) ", "a\n"},
                                           {"(0 per uscire)? ", "13\n"},
                                           {"(0 per uscire)? ", "0\n"}},
                               .deadline_ms = 5000});
    EXPECT_FALSE(r.timed_out) << r.out;
    EXPECT_TRUE(r.exited(0));
    EXPECT_NE(r.out.find("impiega meno di: 30 secondi"), std::string::npos) << r.out;
}

// Where frim.cpu is kept. The program runs in `work`; links may lead to
// `other`. Paths in a case are relative to `work`, "@" standing for the
// other folder's absolute path and "%" for the way to it from `work`.
struct Place {
    TempDir work, other;
    // With the folders /tmp/w and /tmp/o, "@/real.cpu" becomes /tmp/o/real.cpu and "%/real.cpu"
    // becomes ../o/real.cpu. The second form holds only while both folders have the same parent.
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
    // Only the child changes into work, so the test itself needs full paths. One that expands to
    // an absolute path is used as it is.
    std::string at(const std::string &path) const {
        std::string full = expand(path);
        return full[0] == '/' ? full : work.file(full);
    }
    std::string saved; // what a case's prepare saw, for its check after the run
    // One set for both folders, the other's names marked as the cases write them, so that a stray
    // file in either shows as a difference.
    std::set<std::string> all_names() const {
        std::set<std::string> names;
        for (const auto &n : work.names())
            names.insert(n);
        for (const auto &n : other.names())
            names.insert("@/" + n);
        return names;
    }
};

// A file of `size` bytes, all a hole.
int truncate_file(const std::string &path, off_t size) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0644);
    int error = fd < 0 || ftruncate(fd, size) != 0 ? -1 : 0;
    if (fd >= 0)
        close(fd);
    return error;
}

// Runs a system tool in `dir`; its standard output, or "" when it fails.
std::string tool(const std::string &dir, const std::vector<std::string> &args) {
    // args[0] has to be a full path, as run_child's execv searches no PATH. A missing tool ends
    // with status 127 and so gives "" too. A tool that prints nothing gives "" either way, which
    // is why callers look for its effect.
    ChildResult r = run_child(args[0], {args.begin() + 1, args.end()}, {.dir = dir});
    return r.exited(0) ? r.out : "";
}

// The ACL entries of a file, as getfacl shows them without its name.
std::string acl_of(const std::string &dir, const std::string &name) {
    // With -n the ids are numbers: nobody appears as 65534, the text the cases search for.
    return tool(dir, {"/usr/bin/getfacl", "-n", "--omit-header", name});
}

// Given as text so that a missing file compares as "none" and cannot pass for a count.
std::string nlinks(const std::string &path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? std::to_string(status.st_nlink) : "none";
}

// Linux filesystems commonly allow 255 characters in a name, so a name made by adding more than
// five to this one could not be created.
const std::string long_name = std::string(250, 'n');

// The test makes the links, then the tables, calls prepare, sets work_mode, runs the program,
// calls after_run, compares, and calls cleanup last. Fields left out stand for a run as the test's
// own user that ends with status 0 and no error text.
struct PlaceCase {
    const char *name;
    bool as_user = false; // as nobody, where the test runs as root
    std::vector<std::pair<std::string, std::string>> links; // name, what it names
    // Each must keep its mode and its inode through the run, and its old text too unless it is the
    // file named in written.
    std::vector<std::pair<std::string, mode_t>> tables;     // files holding old_table
    mode_t work_mode = 0777;
    int status = 0;
    const char *error = "";
    std::string written; // the file that ends with the new table; "" for none
    bool table_is_folder = false;
    // After the files are made; returns why the case cannot run here, or "".
    std::function<std::string(Place &)> prepare = nullptr;
    // Right after the run, before the files are compared: undoes what
    // prepare did and checks what it set up.
    std::function<void(Place &)> after_run = nullptr;
    // For a case whose written table lies on a mount: unmounted in after_run, the table would be
    // gone before it is compared.
    std::function<void(Place &)> cleanup = nullptr; // at the very end
    int umask = -1;
    bool table_on_stdout = false;
    // A capability taken from the program, run as root (setpriv's name).
    const char *without_capability = nullptr;
};

// The chattr flags of path, as lsattr shows them; "" when it cannot.
std::string flags_of(const std::string &path) {
    // With -d a folder is listed itself, not its contents. lsattr prints the flags, a space and
    // the path; the path is cut off so that a letter in it cannot pass for a flag.
    std::string shown = tool("/", {"/usr/bin/lsattr", "-d", path});
    return shown.substr(0, shown.find(' '));
}

bool append_only(const std::string &path) {
    std::string flags = flags_of(path);
    return flags.find('a') != std::string::npos;
}

struct stat status_of(const std::string &path) {
    // Zeroed, so that after a failed stat, which fails the test but does not end it, the caller
    // compares known values.
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

// Root's table of another user, to run with a capability taken away.
std::string give_to(Place &p, uid_t user, gid_t group, mode_t mode) {
    // Goes back through prepare, where a reason that is not empty skips the case.
    if (!running_as_root())
        return "needs root to give the table to another user";
    EXPECT_EQ(chown(p.at("frim.cpu").c_str(), user, group), 0);
    chmod(p.at("frim.cpu").c_str(), mode);
    return "";
}

// Without the capability, a file made anew by root could not be given back to its owner, so the
// old owner and group show that they were kept.
void expect_owner(Place &p, uid_t user, gid_t group) {
    struct stat status = status_of(p.at("frim.cpu"));
    EXPECT_EQ(status.st_uid, user);
    EXPECT_EQ(status.st_gid, group);
}

// In the paths below, "@" is the other folder's absolute path and "%" the
// way to it from the working folder (Place::expand): "%/real.cpu" is a
// relative link into the other folder, "@/real.cpu" an absolute one.
const PlaceCase place_cases[] = {
    {.name = "a regular file", .tables = {{"frim.cpu", 0640}}, .written = "frim.cpu"},
    {.name = "a relative link",
     .links = {{"frim.cpu", "%/real.cpu"}},
     .tables = {{"@/real.cpu", 0644}},
     .written = "@/real.cpu"},
    {.name = "an absolute link",
     .links = {{"frim.cpu", "@/real.cpu"}},
     .tables = {{"@/real.cpu", 0644}},
     .written = "@/real.cpu"},
    {.name = "a chain of two links",
     .links = {{"frim.cpu", "@/link.cpu"}, {"@/link.cpu", "real.cpu"}},
     .tables = {{"@/real.cpu", 0644}},
     .written = "@/real.cpu"},
    {.name = "a dangling link", .links = {{"frim.cpu", "%/new.cpu"}}, .written = "@/new.cpu"},
    {.name = "an absolute dangling link",
     .links = {{"frim.cpu", "@/new.cpu"}},
     .written = "@/new.cpu"},
    {.name = "a loop of links",
     .links = {{"frim.cpu", "loop.cpu"}, {"loop.cpu", "frim.cpu"}},
     .status = 1,
     .error = "frim.cpu: Too many levels of symbolic links\n"},
    {.name = "a link to a name of 250 characters, with no room for a longer one",
     .links = {{"frim.cpu", "@/" + long_name}},
     .tables = {{"@/" + long_name, 0644}},
     .written = "@/" + long_name},
    {.name = "a hard link: both names get the new table",
     .tables = {{"@/real.cpu", 0644}},
     .written = "@/real.cpu",
     .prepare =
         [](Place &p) {
             // A hard link needs both folders on one filesystem.
             EXPECT_EQ(link(p.at("@/real.cpu").c_str(), p.at("frim.cpu").c_str()), 0);
             return std::string();
         },
     .after_run =
         [](Place &p) {
             // Both names are one inode: the new table must show through each, and a count of 2
             // shows that neither name was split off.
             EXPECT_EQ(read_file(p.at("frim.cpu")), table_file);
             EXPECT_EQ(nlinks(p.at("frim.cpu")), "2");
         }},
    {.name = "an access ACL is kept",
     .tables = {{"frim.cpu", 0640}},
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             tool(p.work.path, {"/usr/bin/setfacl", "-m", "u:nobody:r", "frim.cpu"});
             p.saved = acl_of(p.work.path, "frim.cpu");
             // The entry itself is looked for, since a missing tool and a filesystem without ACLs
             // both leave it out.
             if (p.saved.find("user:65534:r--") == std::string::npos)
                 return std::string("no setfacl, or no ACLs on this filesystem");
             return std::string();
         },
     .after_run = [](Place &p) { EXPECT_EQ(acl_of(p.work.path, "frim.cpu"), p.saved); }},
    {.name = "a new table under a default ACL, with umask 077, as the shell makes a file",
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             tool(p.work.path, {"/usr/bin/setfacl", "-d", "-m", "u:nobody:rw", "."});
             if (acl_of(p.work.path, ".").find("default:") == std::string::npos)
                 return std::string("no setfacl, or no ACLs on this filesystem");
             // The shell's file, made in the same folder under the same umask, is the model to
             // compare with. It is there before the expected names are read, so it does not count
             // as a stray file.
             tool(p.work.path, {"/bin/sh", "-c", "umask 077; : > by-shell"});
             p.saved = acl_of(p.work.path, "by-shell");
             return std::string();
         },
     .after_run =
         [](Place &p) {
             EXPECT_EQ(acl_of(p.work.path, "frim.cpu"), p.saved);
             // Under a default ACL the kernel leaves the umask out when it makes a file, so the
             // mask stays rw- in spite of 077. This shows that the model file really had the ACL
             // to pass on.
             EXPECT_NE(p.saved.find("mask::rw-"), std::string::npos) << p.saved;
         },
     .umask = 077},
    {.name = "a small filesystem with room left takes a new table",
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             // The mount covers work, so this case lists no tables: one made before prepare would
             // be hidden beneath it.
             return mount_small_tmpfs(p.work.path)
                        ? std::string()
                        : std::string("needs root to mount a small tmpfs");
         },
     .cleanup = [](Place &p) { umount(p.work.path.c_str()); }},
    {.name = "a bind-mounted frim.cpu, as a container's volume",
     .tables = {{"frim.cpu", 0644}, {"@/volume.cpu", 0644}},
     .written = "@/volume.cpu",
     .prepare =
         [](Place &p) {
             // A mount point can be written through but not removed or renamed over. after_run
             // unmounts before the comparison, so frim.cpu is again the file beneath, with its old
             // text, mode and inode, and only the volume holds the new table.
             if (!running_as_root() || mount(p.at("@/volume.cpu").c_str(), p.at("frim.cpu").c_str(),
                                             nullptr, MS_BIND, nullptr) != 0)
                 return std::string("needs root to bind-mount a file");
             return std::string();
         },
     .after_run = [](Place &p) { umount(p.at("frim.cpu").c_str()); }},
    {.name = "an append-only frim.cpu is refused before any measurement",
     .tables = {{"frim.cpu", 0644}},
     .status = 1,
     .error = "frim.cpu: Operation not permitted\n",
     .prepare =
         [](Place &p) {
             // chattr fails without root or support from the filesystem, so the flag is read back.
             tool(p.work.path, {"/usr/bin/chattr", "+a", "frim.cpu"});
             if (!append_only(p.at("frim.cpu")))
                 return std::string("needs root and a filesystem with append-only files");
             return std::string();
         },
     .after_run =
         [](Place &p) {
             // An append-only file cannot be removed, so the flag must go before the folder is
             // cleaned up.
             tool(p.work.path, {"/usr/bin/chattr", "-a", "frim.cpu"});
         }},
    {.name = "a link to standard output, a pipe",
     .links = {{"frim.cpu", "/dev/stdout"}},
     .table_on_stdout = true},
    {.name = "a writable frim.cpu in a closed folder",
     .as_user = true,
     .tables = {{"frim.cpu", 0666}},
     .work_mode = 0555,
     .written = "frim.cpu"},
    {.name = "another user's writable frim.cpu in a sticky folder",
     .as_user = true,
     .tables = {{"frim.cpu", 0666}},
     .work_mode = 01777,
     .written = "frim.cpu"},
    {.name = "a read-only frim.cpu",
     .as_user = true,
     .tables = {{"frim.cpu", 0444}},
     .status = 1,
     .error = "frim.cpu: Permission denied\n"},
    {.name = "a closed folder without frim.cpu",
     .as_user = true,
     .work_mode = 0555,
     .status = 1,
     .error = "frim.cpu: Permission denied\n"},
    {.name = "a folder named frim.cpu",
     .status = 1,
     .error = "frim.cpu: Is a directory\n",
     .table_is_folder = true},
    {.name = "a dangling link to a name of 250 characters",
     .links = {{"frim.cpu", "%/" + long_name}},
     .written = "@/" + long_name},
    {.name = "a default ACL on the folder does not reach a table without one",
     .tables = {{"frim.cpu", 0640}},
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             // Read before the folder gets its default ACL. A file made anew there would inherit
             // the entry for nobody, 65534, while the file already there has none, and must still
             // have none after the run.
             p.saved = acl_of(p.work.path, "frim.cpu");
             tool(p.work.path, {"/usr/bin/setfacl", "-d", "-m", "u:nobody:rw", "."});
             if (acl_of(p.work.path, ".").find("default:") == std::string::npos)
                 return std::string("no setfacl, or no ACLs on this filesystem");
             return std::string();
         },
     .after_run =
         [](Place &p) {
             EXPECT_EQ(acl_of(p.work.path, "frim.cpu"), p.saved);
             EXPECT_EQ(p.saved.find("65534"), std::string::npos) << p.saved;
         }},
    {.name = "user attributes and chattr flags are kept",
     .tables = {{"frim.cpu", 0644}},
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             // The attribute and the flag mark the inode without limiting writes: d only asks dump
             // to pass the file over. Both are read back, so the case runs only where both took
             // hold.
             tool(p.work.path, {"/usr/bin/setfattr", "-n", "user.kruv", "-v", "kept", "frim.cpu"});
             tool(p.work.path, {"/usr/bin/chattr", "+d", "frim.cpu"});
             p.saved = flags_of(p.at("frim.cpu"));
             if (p.saved.find('d') == std::string::npos ||
                 tool(p.work.path, {"/usr/bin/getfattr", "--only-values", "-n", "user.kruv",
                                    "frim.cpu"}) != "kept")
                 return std::string("no setfattr or chattr, or a filesystem without them");
             return std::string();
         },
     .after_run =
         [](Place &p) {
             EXPECT_EQ(tool(p.work.path,
                            {"/usr/bin/getfattr", "--only-values", "-n", "user.kruv", "frim.cpu"}),
                       "kept");
             EXPECT_EQ(flags_of(p.at("frim.cpu")), p.saved);
         }},
    {.name = "an append-only folder: the table is written in place",
     .tables = {{"frim.cpu", 0644}},
     .written = "frim.cpu",
     .prepare =
         [](Place &p) {
             // The mode comes before the flag, as an append-only folder refuses a change of mode.
             // The test's own chmod calls then have no effect until the flag is cleared, and the
             // mode is already the right one.
             chmod(p.work.path.c_str(), 0777);
             tool("/", {"/usr/bin/chattr", "+a", p.work.path});
             if (!append_only(p.work.path))
                 return std::string("needs root and a filesystem with append-only folders");
             return std::string();
         },
     .after_run =
         [](Place &p) {
             // Nothing can be removed from an append-only folder, so without this the test's own
             // clean-up would fail.
             tool("/", {"/usr/bin/chattr", "-a", p.work.path});
         }},
    {.name = "root without CAP_CHOWN keeps another's owner and group",
     .tables = {{"frim.cpu", 0640}},
     .written = "frim.cpu",
     .prepare = [](Place &p) { return give_to(p, 1, 4, 0640); },
     .after_run = [](Place &p) { expect_owner(p, 1, 4); },
     .without_capability = "chown"},
    {.name = "root without CAP_FOWNER keeps a user's mode",
     .tables = {{"frim.cpu", 0600}},
     .written = "frim.cpu",
     .prepare = [](Place &p) { return give_to(p, 65534, 65534, 0600); },
     .after_run = [](Place &p) { expect_owner(p, 65534, 65534); },
     .without_capability = "fowner"},
};

// googletest finds this overload through the argument's type and shows the case's name where it
// would otherwise print the bytes of the struct.
void PrintTo(const PlaceCase &c, std::ostream *out) {
    *out << c.name;
}

// One test for each place, so that a place this machine cannot make is
// skipped alone.
class WritesTheTableWhereverFrimCpuLeads : public testing::TestWithParam<PlaceCase> {};

TEST_P(WritesTheTableWhereverFrimCpuLeads, AsTheNameLeads) {
    const PlaceCase &c = GetParam();
    {
        Place place;
        // symlink stores the target's text without looking it up, so a link can be made before the
        // file it names, or with no such file at all.
        for (const auto &[name, target] : c.links)
            ASSERT_EQ(symlink(place.expand(target).c_str(), place.at(name).c_str()), 0);
        for (const auto &[name, mode] : c.tables) {
            write_file(place.at(name), old_table);
            // Set after the write, because 0444 would keep a test without root from writing the
            // file. Unlike a mode given to open, it is not cut by the umask.
            chmod(place.at(name).c_str(), mode);
        }
        if (c.table_is_folder)
            mkdir(place.work.file("frim.cpu").c_str(), 0755);
        // An existing table is written over, never replaced by another file.
        std::vector<ino_t> inodes;
        // Taken before prepare, which may mount something over a table, and in the order of
        // c.tables, so that inodes[i] belongs to c.tables[i] below.
        for (const auto &[name, mode] : c.tables)
            inodes.push_back(status_of(place.at(name)).st_ino);
        if (c.prepare) {
            // A skip leaves the test here, with neither after_run nor cleanup called, so a prepare
            // that gives a reason must leave no mount or flag that hinders the folders' removal.
            std::string why_not = c.prepare(place);
            if (!why_not.empty())
                GTEST_SKIP() << why_not;
        }
        // Only now, as the test and prepare may have had to make files in work. The names are read
        // after prepare so that its files count as expected.
        chmod(place.work.path.c_str(), c.work_mode);
        std::set<std::string> expected_names = place.all_names();
        // In a set, the name of a table that was already there changes nothing. For a dangling
        // link this adds the file the run has to create.
        if (!c.written.empty())
            expected_names.insert(c.written);

        std::string program = kruv_scripted;
        std::vector<std::string> args = {"FRIM"};
        // setpriv takes the capability out of the bounding set, then executes the program. Root
        // gets from an exec only what that set allows, so "chown" becomes --bounding-set=-chown
        // and the program runs as root without that right.
        if (c.without_capability != nullptr) {
            args = {std::string("--bounding-set=-") + c.without_capability, program, "FRIM"};
            program = "/usr/bin/setpriv";
        }
        ChildResult r = run_child(
            program, args, {.dir = place.work.path, .unprivileged = c.as_user, .umask = c.umask});
        // Opened again first, since after_run and the removal of the folder may need to write in
        // it.
        chmod(place.work.path.c_str(), 0777);
        if (c.after_run)
            c.after_run(place);
        EXPECT_TRUE(r.exited(c.status)) << r.err;
        EXPECT_EQ(r.err, c.error);
        // A failing case must print nothing at all, which shows that it was refused before the
        // first progress line. Where frim.cpu leads to standard output, the table follows the
        // progress text in the same pipe.
        EXPECT_EQ(r.out, c.status != 0       ? ""
                         : c.table_on_stdout ? std::string(table_console) + table_file
                                             : table_console);
        // lstat looks at the link itself and does not follow it, so a file put in its place is
        // noticed.
        for (const auto &[name, target] : c.links) {
            struct stat status;
            EXPECT_TRUE(lstat(place.at(name).c_str(), &status) == 0 && S_ISLNK(status.st_mode))
                << name << " is no longer a link";
        }
        if (!c.written.empty()) {
            EXPECT_EQ(read_file(place.at(c.written)), table_file);
        }
        for (size_t i = 0; i < c.tables.size(); ++i) {
            const auto &[name, mode] = c.tables[i];
            if (name != c.written) {
                EXPECT_EQ(read_file(place.at(name)), old_table) << name;
            }
            struct stat status = status_of(place.at(name));
            // The mask 07777 drops the file type and keeps the set-id and sticky bits along with
            // the permissions.
            EXPECT_EQ(status.st_mode & 07777, mode) << name;
            EXPECT_EQ(status.st_ino, inodes[i]) << name;
        }
        // Equality also catches a temporary file left behind in either folder.
        EXPECT_EQ(place.all_names(), expected_names);
        if (c.cleanup)
            c.cleanup(place);
    }
}

// "a regular file" becomes ARegularFile.
std::string place_test_name(const testing::TestParamInfo<PlaceCase> &info) {
    // googletest takes only letters, digits and underscores here, and no name twice, so two cases
    // must differ in more than punctuation. "a bind-mounted frim.cpu" begins ABindMountedFrimCpu.
    std::string name;
    bool capital = true;
    for (const char *p = info.param.name; *p != '\0'; ++p) {
        // The cast is needed because isalnum and toupper are undefined for negative char values.
        if (isalnum(static_cast<unsigned char>(*p))) {
            name += capital ? static_cast<char>(toupper(static_cast<unsigned char>(*p))) : *p;
            capital = false;
        } else {
            capital = true;
        }
    }
    return name;
}

// The test of the first case is thus named
// Calibration/WritesTheTableWhereverFrimCpuLeads.AsTheNameLeads/ARegularFile, which a test filter
// can pick out.
INSTANTIATE_TEST_SUITE_P(Calibration, WritesTheTableWhereverFrimCpuLeads,
                         testing::ValuesIn(place_cases), place_test_name);

// A pipe or a device is opened once, before any measurement, and gets the
// table at the end, after what it was already given.
TEST(Calibration, StreamsGetTheTableAfterWhatTheyAlreadyHold) {
    {
        SCOPED_TRACE("a FIFO with a reader");
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
        std::string received;
        // The reader needs a thread of its own: opening a FIFO to read blocks until someone opens
        // it to write, and run_child returns only when the program has ended. received may be
        // looked at only after the join.
        std::thread reader([&] { received = read_file(dir.file("frim.cpu")); });
        ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path});
        reader.join();
        EXPECT_TRUE(r.exited(0)) << r.err;
        EXPECT_EQ(r.out, table_console);
        EXPECT_EQ(received, table_file);
    }
    {
        // The FIFO must not take standard output's descriptor: its reader
        // gets the table and nothing else.
        SCOPED_TRACE("a FIFO with a reader, standard output closed");
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = read_file(dir.file("frim.cpu")); });
        // open gives the lowest free number, which is 1 when standard output is closed. A FIFO
        // opened as 1 would receive the progress lines too. The run still ends with status 1,
        // since those lines went nowhere.
        ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path, .close_stdout = true});
        reader.join();
        EXPECT_TRUE(r.exited(1)) << r.err;
        EXPECT_EQ(r.err, "kruv: Bad file descriptor\n");
        EXPECT_EQ(received, table_file);
    }
    {
        SCOPED_TRACE("a FIFO without a reader, and SIGTERM");
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
        // With no reader the run gets no further than the FIFO, so there is no output to time the
        // signal by: the empty signal_after is found at once, and SIGTERM follows about 300 ms
        // later. Empty output shows that no measurement had begun.
        ChildResult r = run_child(kruv_scripted, {"FRIM"},
                                  {.dir = dir.path, .signal = SIGTERM, .signal_after_ms = 300});
        EXPECT_TRUE(r.killed_by(SIGTERM)) << r.wait_status;
        EXPECT_EQ(r.out, "");
    }
}

// kruv FRIM > frim.cpu, >> frim.cpu, or a link to /dev/stdout with standard
// output in a file: the file is the table FRIM reads, and nothing else, also
// where the table was held and let go at the end; given up, what the file
// held before stays. Nothing is said into the file meanwhile.
TEST(Calibration, StandardOutputsOwnFileHoldsOnlyTheTable) {
    enum Held { NOT_HELD, AT_THE_END_AND_LET_GO, NEVER_LET_GO };
    struct OwnFileCase {
        const char *name;
        std::string before; // what the file held before the run
        bool append;
        bool through_link;
        Held held = NOT_HELD;
    };
    const OwnFileCase cases[] = {
        {"kruv FRIM > frim.cpu", "", false, false},
        {"kruv FRIM >> frim.cpu", old_table, true, false},
        {"a link to /dev/stdout, standard output a file", "", false, true},
        {"> frim.cpu, held at the end and let go", "", false, false, AT_THE_END_AND_LET_GO},
        {">> frim.cpu, held at the end and let go", old_table, true, false, AT_THE_END_AND_LET_GO},
        {">> frim.cpu, held from the start and never let go", old_table, true, false, NEVER_LET_GO},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, out;
        std::string console = c.through_link ? out.file("console") : dir.file("frim.cpu");
        write_file(console, c.before);
        if (c.through_link) {
            ASSERT_EQ(symlink("/dev/stdout", dir.file("frim.cpu").c_str()), 0);
        }
        HeldTable holder;
        if (c.held == NEVER_LET_GO)
            holder.hold(dir.file("frim.cpu"));
        ChildResult r;
        std::thread calibration([&] {
            r = run_child(c.held == AT_THE_END_AND_LET_GO ? kruv_late : kruv_scripted, {"FRIM"},
                          {.dir = dir.path, .stdout_file = console, .append_stdout = c.append});
        });
        if (c.held == AT_THE_END_AND_LET_GO) {
            // Held in the last measurement, let go a second after the end
            // has found it held.
            for (int waited = 0;
                 !std::filesystem::exists(dir.file("kruv-waiting")) && waited < 5000; waited += 10)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            holder.hold(dir.file("frim.cpu"));
            write_file(dir.file("kruv-go"), "");
            std::this_thread::sleep_for(std::chrono::seconds(1));
            holder.let_go();
        }
        calibration.join();
        holder.let_go();
        if (c.held == NEVER_LET_GO) {
            EXPECT_TRUE(r.exited(1)) << r.wait_status;
            EXPECT_EQ(r.err, "frim.cpu: Device or resource busy\n");
            EXPECT_EQ(read_file(console), c.before);
        } else {
            EXPECT_TRUE(r.exited(0)) << r.err;
            EXPECT_EQ(r.err, "");
            EXPECT_EQ(read_file(console), table_file);
        }
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// A new table that fails at the end is removed; where its folder lets no
// file be removed (append-only), it is left empty, and the player is told.
TEST(Calibration, ANewTableThatFailsIsRemovedOrSaidToBeLeftEmpty) {
    for (bool append_only_folder : {false, true}) {
        SCOPED_TRACE(append_only_folder ? "an append-only folder" : "a folder");
        TempDir dir;
        if (!mount_small_tmpfs(dir.path))
            GTEST_SKIP() << "needs root to mount a small tmpfs";
        const std::string work = dir.file("work");
        mkdir(work.c_str(), 0777);
        if (append_only_folder && !run_child("/usr/bin/chattr", {"+a", work}, {}).exited(0)) {
            umount(dir.path.c_str());
            GTEST_SKIP() << "no chattr, or no append-only folders on tmpfs";
        }
        // The disk fills up while the table is measured.
        ChildResult r =
            run_child(kruv_paused, {"FRIM"},
                      {.dir = work, .while_stopped = [&] { fill_filesystem(dir.path); }});
        EXPECT_TRUE(r.exited(1)) << r.wait_status;
        EXPECT_EQ(r.err, "frim.cpu: No space left on device\n");
        if (append_only_folder) {
            EXPECT_EQ(r.out, std::string(table_console) +
                                 "E' rimasto un file frim.cpu vuoto: cancellalo prima di "
                                 "riprovare.\n");
            EXPECT_EQ(read_file(work + "/frim.cpu"), "");
            run_child("/usr/bin/chattr", {"-a", work}, {});
        } else {
            EXPECT_EQ(r.out, table_console);
            EXPECT_FALSE(std::filesystem::exists(work + "/frim.cpu"));
        }
        umount(dir.path.c_str());
    }
}

// What frim.cpu leads to changes while the table is measured: the table
// goes where the name leads when it is written, and the status says whether
// it got there.
TEST(Calibration, TheTableGoesWhereFrimCpuLeadsAtTheEnd) {
    struct ChangeCase {
        const char *name;
        // before runs ahead of the program and during while it is stopped. Both return void, which
        // the ASSERT macros inside them require.
        void (*before)(Place &);
        void (*during)(Place &);
        int status;
        const char *error;
        // The other folder's file, and what it holds afterwards.
        std::string other_holds;
        bool table_written = true;
    };
    const ChangeCase cases[] = {
        {"removed, its second name left",
         [](Place &p) {
             // Once frim.cpu is unlinked, the old inode lives on as second.cpu and must keep its
             // old text, while the table goes into a new frim.cpu.
             ASSERT_EQ(link(p.at("frim.cpu").c_str(), p.at("@/second.cpu").c_str()), 0);
         },
         [](Place &p) { ASSERT_EQ(unlink(p.at("frim.cpu").c_str()), 0); }, 0, "", old_table},
        {"replaced by another file",
         [](Place &p) { write_file(p.at("@/second.cpu"), "another file\r\n"); },
         [](Place &p) {
             // rename puts the other file in place of frim.cpu, so at the end the name leads to
             // another inode than at the start. The other folder is left empty.
             ASSERT_EQ(rename(p.at("@/second.cpu").c_str(), p.at("frim.cpu").c_str()), 0);
         },
         0, "", ""},
        {"given a second name", [](Place &) {},
         [](Place &p) {
             // Two names for one inode: a table written into the file shows under the second name
             // as well.
             ASSERT_EQ(link(p.at("frim.cpu").c_str(), p.at("@/second.cpu").c_str()), 0);
         },
         0, "", table_file},
        {"its folder removed", [](Place &) {},
         [](Place &p) {
             // rmdir takes only an empty folder, so the file goes first. The program is left in a
             // folder without a name, where no file can be created.
             ASSERT_EQ(unlink(p.at("frim.cpu").c_str()), 0);
             ASSERT_EQ(rmdir(p.work.path.c_str()), 0);
         },
         1, "frim.cpu: No such file or directory\n", "", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Place place;
        write_file(place.at("frim.cpu"), old_table);
        c.before(place);
        // The change is made from run_child's loop while the program stands still, so it always
        // falls between start and end of the run and needs no timing.
        ChildResult r =
            run_child(kruv_paused, {"FRIM"},
                      {.dir = place.work.path, .while_stopped = [&] { c.during(place); }});
        EXPECT_TRUE(r.exited(c.status)) << r.err;
        EXPECT_EQ(r.err, c.error);
        // The measurements run to their end in the failing case as well; the failure comes only
        // when the table is to be written.
        EXPECT_EQ(r.out, table_console);
        if (c.table_written) {
            EXPECT_EQ(read_file(place.at("frim.cpu")), table_file);
            EXPECT_EQ(place.work.names(), std::vector<std::string>{"frim.cpu"});
        } else {
            mkdir(place.work.path.c_str(), 0700); // for the folder's own clean-up
        }
        if (!c.other_holds.empty()) {
            EXPECT_EQ(read_file(place.at("@/second.cpu")), c.other_holds);
            EXPECT_EQ(place.other.names(), std::vector<std::string>{"second.cpu"});
        }
    }
}

// Through a pipe, as to a front end or `tee`, the wait's line is there
// before the measurement it announces, not half a minute later.
TEST(Entry, TheDialoguesWaitLineComesBeforeTheMeasurement) {
    TempDir dir;
    ChildResult r = run_child(kruv_paused, {},
                              {.dir = dir.path, .input = "n\n6\na\n0\n", .while_stopped = [] {}});
    EXPECT_TRUE(r.exited(0)) << r.wait_status;
    const std::string line =
        "ATTENDI un minutino, sto determinando la velocita' del tuo computer ...\n";
    EXPECT_TRUE(r.out_when_stopped.ends_with(line)) << r.out_when_stopped;
}

// A table the user can no longer open when it is to be written: the error,
// status 1, and the old table.
TEST(Calibration, ATableMadeUnwritableDuringTheRunIsReported) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    chmod(dir.file("frim.cpu").c_str(), 0666);
    // Root would pass over the mode 0444 and write the table all the same, so the program runs as
    // nobody. The file opens with 0666 at the start and is closed to it only at the stop.
    ChildResult r = run_child(kruv_paused, {"FRIM"},
                              {.dir = dir.path, .unprivileged = true, .while_stopped = [&] {
                                   chmod(dir.file("frim.cpu").c_str(), 0444);
                               }});
    EXPECT_TRUE(r.exited(1)) << r.wait_status;
    EXPECT_EQ(r.out, table_console);
    EXPECT_EQ(r.err, "frim.cpu: Permission denied\n");
    EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
}

// A table the user may write but not read keeps no old bytes to put back,
// and is cut to the new table's length: no old tail after it.
TEST(Calibration, WriteOnlyTableIsCutToTheNewTable) {
    // 176 bytes are 48 more than the 128 of the new table, so a write without a cut would leave a
    // tail of 48 'o'.
    const std::string long_old_table(176, 'o');
    // Under 0555 no name can be made or removed in the folder, which leaves only the file itself
    // to write to.
    for (mode_t folder : {0777, 0555}) {
        SCOPED_TRACE(folder == 0555 ? "written in place" : "replaced");
        TempDir dir;
        write_file(dir.file("frim.cpu"), long_old_table);
        // Mode 0200 lets only the owner write, and under root the program runs as 65534, so that
        // user must own the table. Without root the test's user owns the file and the folder
        // already.
        if (running_as_root()) {
            ASSERT_EQ(chown(dir.file("frim.cpu").c_str(), 65534, 65534), 0);
            ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
        }
        chmod(dir.file("frim.cpu").c_str(), 0200);
        chmod(dir.path.c_str(), folder);
        ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path, .unprivileged = true});
        chmod(dir.path.c_str(), 0777);
        EXPECT_TRUE(r.exited(0)) << r.err;
        EXPECT_EQ(r.err, "");
        // Looked at before the next line changes it: the test needs a read bit to compare the
        // contents.
        EXPECT_EQ(status_of(dir.file("frim.cpu")).st_mode & 07777, 0200u);
        chmod(dir.file("frim.cpu").c_str(), 0600);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

TEST(Calibration, RootKeepsTheOwnerGroupAndModeOfAUsersTable) {
    if (!running_as_root())
        GTEST_SKIP() << "only root may give a file to another user";
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_table);
    ASSERT_EQ(chown(dir.file("frim.cpu").c_str(), 65534, 65534), 0);
    chmod(dir.file("frim.cpu").c_str(), 0640);
    // unprivileged is not set, so the program runs as root. A file it made anew would belong to
    // root, so 65534 in both places shows that owner and group were kept.
    ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path});
    EXPECT_TRUE(r.exited(0));
    EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
    struct stat status;
    ASSERT_EQ(stat(dir.file("frim.cpu").c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 65534u);
    EXPECT_EQ(status.st_gid, 65534u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

// No run of the program wrote a file so large.
const std::string large_file(65537, 'x');

// What the end could not do is refused before any measurement, with the
// system's reason, and the old table, or its absence, stays: a file too
// large to be a table, no room for a new table or for an empty old one (a
// rewrite in place needs a block it has not), no file left for a new one,
// a file size limit below the table's size, whether SIGXFSZ is ignored or
// not; a dangling link is checked in the folder it leads to, full or not
// there.
TEST(Calibration, WhatTheEndCouldNotDoIsRefusedAtTheStart) {
    struct RefusalCase {
        const char *name;
        const char *old; // the table before, nullptr for none
        bool full;       // on a small tmpfs with no room left
        bool no_files;   // on a small tmpfs with no file left
        long limit = -1;
        bool ignore_sigxfsz = false;
        const char *error = "frim.cpu: No space left on device\n";
        // frim.cpu a dangling link to this, in the test's folder, where a
        // small tmpfs is mounted on "full"
        const char *link = nullptr;
        // The old table 64 KiB, of which only the last block is on the disk:
        // rewritten in place, its first bytes need blocks it has not.
        bool sparse = false;
    };
    const std::string sparse_table = std::string(61440, '\0') + std::string(4096, 'o');
    const RefusalCase cases[] = {
        {"no room for a new table", nullptr, true, false},
        {"no room for an empty old table", "", true, false},
        {"no file left for a new table", nullptr, false, true},
        {"a file over 64 KiB, not a table", large_file.c_str(), false, false, -1, false,
         "frim.cpu: File too large\n"},
        {"a file size limit, SIGXFSZ as default", old_table, false, false, 100, false,
         "frim.cpu: File too large\n"},
        {"a file size limit, SIGXFSZ ignored", nullptr, false, false, 100, true,
         "frim.cpu: File too large\n"},
        {"a dangling link into a full filesystem", nullptr, true, false, -1, false,
         "frim.cpu: No space left on device\n", "full/new.cpu"},
        {"a dangling link into a folder not there", nullptr, false, false, -1, false,
         "frim.cpu: No such file or directory\n", "gone/new.cpu"},
        {.name = "a sparse old table, its first blocks a hole", .full = true, .sparse = true},
    };
    bool without_tmpfs = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::string fs = dir.path;
        if (c.link != nullptr) {
            fs = dir.file("full");
            mkdir(fs.c_str(), 0755);
            ASSERT_EQ(symlink(c.link, dir.file("frim.cpu").c_str()), 0);
        }
        if ((c.full || c.no_files) && !mount_small_tmpfs(fs, c.no_files ? 8 : 0)) {
            without_tmpfs = true;
            continue;
        }
        if (c.old != nullptr)
            write_file(dir.file("frim.cpu"), c.old);
        if (c.sparse) {
            ASSERT_EQ(truncate_file(dir.file("frim.cpu"), 61440), 0);
            std::ofstream(dir.file("frim.cpu"), std::ios::app | std::ios::binary)
                << std::string(4096, 'o');
        }
        if (c.full)
            fill_filesystem(fs);
        if (c.no_files)
            for (int i = 0; write_file_if_room(dir.file("filler" + std::to_string(i))); ++i) {
            }
        std::vector<std::string> names = dir.names();
        ChildResult r = run_child(
            kruv_scripted, {"FRIM"},
            {.dir = dir.path, .file_size_limit = c.limit, .ignore_sigxfsz = c.ignore_sigxfsz});
        EXPECT_TRUE(r.exited(1)) << r.wait_status;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.error);
        if (c.old != nullptr) {
            EXPECT_EQ(read_file(dir.file("frim.cpu")), c.old);
        }
        if (c.sparse) {
            EXPECT_EQ(read_file(dir.file("frim.cpu")), sparse_table);
        }
        EXPECT_EQ(dir.names(), names);
        if (c.link != nullptr) {
            struct stat status;
            EXPECT_NE(stat(dir.file(c.link).c_str(), &status), 0) << "a table was made";
        }
        if (c.full || c.no_files)
            umount(fs.c_str());
    }
    if (without_tmpfs)
        GTEST_SKIP() << "the cases on a small tmpfs need root to mount it";
}

// An old table on a full filesystem is written: rewritten in place, it
// needs no block it does not have already, of one byte or of a few lines.
TEST(Calibration, AnOldTableOnAFullFilesystemIsWrittenInPlace) {
    TempDir dir;
    if (!mount_small_tmpfs(dir.path))
        GTEST_SKIP() << "needs root to mount a small tmpfs";
    for (size_t old_size : {176, 1}) {
        SCOPED_TRACE(testing::Message() << "an old table of " << old_size << " bytes");
        write_file(dir.file("frim.cpu"), std::string(old_size, 'o'));
        fill_filesystem(dir.path);
        ChildResult r = run_child(kruv_scripted, {"FRIM"}, {.dir = dir.path});
        EXPECT_TRUE(r.exited(0)) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
        remove(dir.file("filler").c_str());
    }
    umount(dir.path.c_str());
}

// Fills a filesystem as its filler may, to the last block, in the folder
// beside the table's (../work).
const char fill_blocks[] =
    "cat /dev/zero >fill; i=0; while head -c 1024 /dev/zero >s$i; do i=$((i+1)); done; sync";

// The start asks each filesystem what the end will take, as it counts it:
// ext4's own reserve is room for nobody, root's reserve is room for root
// and for the user that resuid names, and whoever may not take the blocks
// left is refused before measuring, a new table or an empty old one; on
// ext2, which has no fallocate, the same. XFS at its last blocks refuses a
// reservation over the blocks an old table holds, but rewrites it there.
// A new table needs an entry in its folder and a file of its own as well
// as its blocks.
TEST(Calibration, TheBlocksAFilesystemKeepsAreAskedOfItAtTheStart) {
    if (!running_as_root())
        GTEST_SKIP() << "needs root to mount a filesystem";
    enum User { ROOT, NOBODY, ANOTHER_USER }; // nobody is 65534, the other 1000
    struct KeptCase {
        const char *name;
        const char *mkfs = "/sbin/mkfs.ext4";
        std::vector<std::string> options; // the size in MiB first, then mkfs's options
        const char *remount = nullptr;    // with these options, after the mount
        User fills = ROOT, runs = ROOT;
        const char *old = nullptr; // the table before, nullptr for none
        const char *fill = fill_blocks;
        uint64_t left_below = 4096; // what the filler leaves to users
        bool written = false;
    };
    const KeptCase cases[] = {
        {.name = "root, only ext4's own reserve left, no table", .options = {"32", "-b", "1024"}},
        {.name = "root, only ext4's own reserve left, an empty table",
         .options = {"32", "-b", "1024"},
         .old = ""},
        {.name = "a user, only root's reserve left",
         .options = {"8", "-m", "20"},
         .fills = NOBODY,
         .runs = NOBODY},
        {.name = "root, only root's reserve left",
         .options = {"8", "-m", "20"},
         .fills = NOBODY,
         .written = true},
        {.name = "the user resuid names, only root's reserve left",
         .options = {"8", "-m", "20"},
         .remount = "remount,resuid=65534",
         .fills = ANOTHER_USER,
         .runs = NOBODY,
         .written = true},
        {.name = "ext2, a user, only root's reserve left",
         .mkfs = "/sbin/mkfs.ext2",
         .options = {"8", "-m", "20"},
         .fills = NOBODY,
         .runs = NOBODY},
        {.name = "ext2, root, only root's reserve left",
         .mkfs = "/sbin/mkfs.ext2",
         .options = {"8", "-m", "20"},
         .fills = NOBODY,
         .written = true},
        {.name = "ext2, root, only root's reserve left, an empty table",
         .mkfs = "/sbin/mkfs.ext2",
         .options = {"8", "-m", "20"},
         .fills = NOBODY,
         .old = "",
         .written = true},
        {.name = "ext2, the user resuid names, only root's reserve left",
         .mkfs = "/sbin/mkfs.ext2",
         .options = {"8", "-m", "20"},
         .remount = "remount,resuid=65534",
         .fills = ANOTHER_USER,
         .runs = NOBODY,
         .written = true},
        // Filled until a reservation over the old table's own block fails.
        {.name = "XFS at its last blocks, an old table of one block",
         .mkfs = "/sbin/mkfs.xfs",
         .options = {"300"},
         .old = "old\r\n",
         .fill = "cat /dev/zero >fill; while head -c 4096 /dev/zero >>fill; do :; done; sync; "
                 "o=$(stat -c %s fill); "
                 "while xfs_io -c 'falloc -k 0 4096' ../work/frim.cpu 2>/dev/null; do "
                 "xfs_io -c \"falloc -k $o 4096\" fill || break; o=$((o+4096)); sync; done",
         .left_below = 24576,
         .written = true},
        // As many names as long as frim.cpu as its folder's first block
        // takes, then one block left.
        {.name = "one block left, the folder's block full",
         .options = {"32", "-b", "1024", "-m", "0"},
         .fill = "mkdir t; i=0; while [ $(stat -c %s t) -le 1024 ]; do "
                 ": >t/e$((1000000+i)); i=$((i+1)); done; rm -r t; "
                 "j=1; while [ $j -lt $i ]; do : >../work/e$((1000000+j)); j=$((j+1)); done; "
                 "cat /dev/zero >fill; i=0; while head -c 1024 /dev/zero >s$i; do i=$((i+1)); "
                 "done; rm s0; sync",
         .left_below = 2048},
        {.name = "no file left",
         .options = {"8", "-N", "64"},
         .fill = "i=0; while : >s$i; do i=$((i+1)); done; sync",
         .left_below = UINT64_MAX},
    };
    auto as = [](User user, std::vector<std::string> command) {
        if (user == ROOT)
            return command;
        std::vector<std::string> wrapped = {
            "/usr/bin/setpriv", user == NOBODY ? "--reuid=65534" : "--reuid=1000",
            user == NOBODY ? "--regid=65534" : "--regid=1000", "--clear-groups"};
        wrapped.insert(wrapped.end(), command.begin(), command.end());
        return wrapped;
    };
    std::string not_run;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (access(c.mkfs, X_OK) != 0) {
            not_run += std::string(" ") + c.mkfs;
            continue;
        }
        TempDir dir;
        const std::string image = dir.file("disk.img"), disk = dir.file("disk");
        mkdir(disk.c_str(), 0755);
        std::vector<std::string> mkfs = {"-q"};
        mkfs.insert(mkfs.end(), c.options.begin() + 1, c.options.end());
        mkfs.push_back(image);
        if (truncate_file(image, std::stol(c.options[0]) << 20) != 0 ||
            !run_child(c.mkfs, mkfs, {}).exited(0) ||
            !run_child("/bin/mount", {"-o", "loop", image, disk}, {}).exited(0))
            GTEST_SKIP() << "no loop device to mount a filesystem on";
        if (c.remount != nullptr) {
            ASSERT_TRUE(run_child("/bin/mount", {"-o", c.remount, disk}, {}).exited(0));
        }
        chmod(dir.path.c_str(), 0755);
        const std::string work = disk + "/work", filler = disk + "/filler";
        for (const std::string &folder : {work, filler}) {
            mkdir(folder.c_str(), 0777);
            chmod(folder.c_str(), 0777);
        }
        if (c.old != nullptr) {
            write_file(work + "/frim.cpu", c.old);
            chmod((work + "/frim.cpu").c_str(), 0666);
        }
        std::vector<std::string> fill = as(c.fills, {"/bin/sh", "-c", c.fill});
        run_child(fill[0], {fill.begin() + 1, fill.end()}, {.dir = filler, .deadline_ms = 60000});
        struct statvfs space = {};
        statvfs(disk.c_str(), &space);
        EXPECT_LT(space.f_bavail * space.f_frsize, c.left_below) << "left to users";
        std::vector<std::string> before = names_in(work);
        std::vector<std::string> run = as(c.runs, {kruv_scripted, "FRIM"});
        ChildResult r = run_child(run[0], {run.begin() + 1, run.end()}, {.dir = work});
        if (c.written) {
            EXPECT_TRUE(r.exited(0)) << r.err;
            EXPECT_EQ(read_file(work + "/frim.cpu"), table_file);
        } else {
            EXPECT_TRUE(r.exited(1)) << r.wait_status;
            EXPECT_EQ(r.out, "") << "measured before it was refused";
            EXPECT_EQ(r.err, "frim.cpu: No space left on device\n");
            EXPECT_EQ(names_in(work), before) << "a file was left, or the table made";
            if (c.old != nullptr) {
                EXPECT_EQ(read_file(work + "/frim.cpu"), c.old);
            }
        }
        run_child("/bin/umount", {disk}, {});
    }
    if (!not_run.empty())
        GTEST_SKIP() << "the cases of" << not_run << " need it";
}

// The folder the program was started in, removed before the start, can
// take no table.
TEST(Calibration, ARemovedFolderIsRefusedAtTheStart) {
    TempDir dir;
    mkdir(dir.file("gone").c_str(), 0755);
    ChildResult r =
        run_child("/bin/sh", {"-c", "cd gone && rmdir ../gone && exec \"$0\" FRIM", kruv_scripted},
                  {.dir = dir.path});
    EXPECT_TRUE(r.exited(1)) << r.wait_status;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "frim.cpu: No such file or directory\n");
    EXPECT_TRUE(dir.names().empty());
}

// A table another program holds under a lock, at the start or at the end,
// is never waited for in silence: the program says so once, tries again
// every second, and writes it once it is let go, and says that too; Ctrl-C
// meanwhile leaves the old table, and five minutes of it too, with a word
// of what to do. Held at the start, nothing is measured before it is let
// go. (The five minutes at the end are counted in the calibration's own
// test.)
TEST(Calibration, ATableAnotherProgramLocksIsWrittenOnceLetGo) {
    const std::string at_start = HELD_TABLE_AT_START, at_end = HELD_TABLE_AT_END,
                      given_up = HELD_TABLE_GIVEN_UP, written = HELD_TABLE_WRITTEN;
    enum Ending { LET_GO, CTRL_C, NEVER_LET_GO };
    const struct {
        const char *name;
        bool at_end;
        Ending ending;
        std::string out;
    } cases[] = {
        {"at the start, let go", false, LET_GO, at_start + table_console},
        {"at the start, Ctrl-C", false, CTRL_C, at_start},
        {"at the start, never let go", false, NEVER_LET_GO, at_start + given_up},
        {"at the end, let go", true, LET_GO, std::string(table_console) + at_end + written},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_table);
        HeldTable holder;
        if (!c.at_end)
            holder.hold(dir.file("frim.cpu"));
        ChildOptions options = {.dir = dir.path};
        std::thread letting_go;
        if (c.at_end) {
            // The last measurement ends once the lock is taken; let go, it
            // is let go a second later.
            options.act_after = "Sto testando il terno in decina ...";
            options.action = [&] {
                holder.hold(dir.file("frim.cpu"));
                write_file(dir.file("kruv-go"), "");
                if (c.ending == LET_GO)
                    letting_go = std::thread([&] {
                        std::this_thread::sleep_for(std::chrono::seconds(1));
                        holder.let_go();
                    });
            };
        } else if (c.ending == LET_GO) {
            options.act_after = "(Ctrl-C per rinunciare) ...\n";
            options.action = [&] { holder.let_go(); };
        }
        if (c.ending == CTRL_C) {
            options.signal_after = "(Ctrl-C per rinunciare) ...\n";
            options.signal = SIGINT;
        }
        ChildResult r = run_child(c.at_end ? kruv_late : kruv_scripted, {"FRIM"}, options);
        if (letting_go.joinable())
            letting_go.join();
        holder.let_go();
        if (c.ending == CTRL_C) {
            EXPECT_TRUE(r.killed_by(SIGINT)) << r.wait_status;
        } else {
            EXPECT_TRUE(r.exited(c.ending == LET_GO ? 0 : 1)) << r.wait_status;
        }
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.ending == NEVER_LET_GO ? "frim.cpu: Device or resource busy\n" : "");
        EXPECT_EQ(read_file(dir.file("frim.cpu")), c.ending == LET_GO ? table_file : old_table);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// A signal the program was started with ignored, as under nohup, stays
// ignored: sent in the first measurement, the calibration runs to its end.
TEST(Calibration, ASignalStartedIgnoredStaysIgnored) {
    for (int sig : {SIGHUP, SIGINT, SIGTERM, SIGPIPE}) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_table);
        // The callback does nothing but has to be given: without one run_child would not look for
        // the stop, and the program would stay stopped until the deadline kills it.
        ChildResult r = run_child(kruv_paused, {"FRIM"},
                                  {.dir = dir.path,
                                   .ignored_signal = sig,
                                   .signal_after = "Sto testando l'ambo in terzina ...",
                                   .signal = sig,
                                   .while_stopped = [] {}});
        EXPECT_TRUE(r.exited(0)) << r.wait_status;
        EXPECT_EQ(r.out, table_console);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
    }
}

// For an Italian user the system's text of an error is Italian, where the
// C library has that language; the table and its progress text are the
// same bytes as for anyone else.
TEST(Calibration, TheErrorIsInTheUsersLanguage) {
    const char italian[] = "it_IT.UTF-8";
    // Copied into strings at once, since a later strerror or setlocale call may change the text
    // behind the pointer.
    std::string english = strerror(EISDIR), expected;
    // LC_MESSAGES chooses the language and LC_CTYPE the character set the text comes in. setlocale
    // returns null where the locale is not installed.
    if (setlocale(LC_MESSAGES, italian) != nullptr && setlocale(LC_CTYPE, italian) != nullptr)
        expected = strerror(EISDIR);
    // The locale belongs to the whole process, so it is put back before anything else runs.
    setlocale(LC_ALL, "C");
    // A locale can be installed without the C library's translations, and the text then stays
    // English; that is a reason to skip as well.
    if (expected.empty() || expected == english)
        GTEST_SKIP() << "no Italian messages of the C library here (locale it_IT.UTF-8, libc-l10n)";
    std::map<std::string, std::string> saved;
    // The child inherits this environment. LC_ALL and the single categories take precedence over
    // LANG, so they are removed for LANG alone to decide.
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LC_CTYPE", "LANG"}) {
        const char *value = getenv(name);
        // An unset variable and an empty one are both saved as "" and both end up unset below; the
        // choice of locale treats the two alike.
        saved[name] = value != nullptr ? value : "";
        unsetenv(name);
    }
    setenv("LANG", italian, 1);
    TempDir folder, table;
    // A folder in the table's place brings about EISDIR, the error whose text was looked up above.
    mkdir(folder.file("frim.cpu").c_str(), 0755);
    ChildResult refused = run_child(kruv_scripted, {"FRIM"}, {.dir = folder.path});
    ChildResult written = run_child(kruv_scripted, {"FRIM"}, {.dir = table.path});
    for (const auto &[name, value] : saved) {
        if (value.empty())
            unsetenv(name.c_str());
        else
            setenv(name.c_str(), value.c_str(), 1);
    }
    EXPECT_TRUE(refused.exited(1));
    EXPECT_EQ(refused.err, "frim.cpu: " + expected + "\n");
    EXPECT_TRUE(written.exited(0)) << written.err;
    EXPECT_EQ(written.out, table_console);
    EXPECT_EQ(read_file(table.file("frim.cpu")), table_file);
}

// Installed, the program shows the KRUV.DOC installed beside it when the
// folder it runs in has none.
TEST(Entry, TheInstalledDocumentationIsShownFromAnEmptyFolder) {
    TempDir prefix, work;
    // Lays out an installation under prefix: bin/kruv and share/kruv/KRUV.DOC. The copy in bin is
    // the one that runs, and work stays empty so that the text cannot come from there.
    std::filesystem::create_directories(prefix.file("bin"));
    std::filesystem::create_directories(prefix.file("share/kruv"));
    std::filesystem::copy_file(kruv, prefix.file("bin/kruv"));
    std::filesystem::copy_file(KRUV_DOC_PATH, prefix.file("share/kruv/KRUV.DOC"));
    ChildResult r = run_child(prefix.file("bin/kruv"), {}, {.dir = work.path, .input = "s\nn\n"});
    EXPECT_TRUE(r.exited(0)) << r.err;
    std::string doc = read_file(KRUV_DOC_PATH);
    // Cut at the first CR or LF, so the search does not depend on the line ends of KRUV.DOC.
    std::string first_line = doc.substr(0, doc.find_first_of("\r\n"));
    EXPECT_NE(r.out.find(first_line), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("non presente"), std::string::npos) << r.out;
    EXPECT_TRUE(work.names().empty());
}

// Every signal that ends a program, in the first measurement, SIGKILL
// among them.
TEST(Calibration, InterruptedRunLeavesThePreviousTableAsItWas) {
    const int signals[] = {SIGINT,  SIGTERM, SIGHUP,    SIGPIPE, SIGQUIT, SIGUSR1,
                           SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGKILL};
    for (int sig : signals) {
        SCOPED_TRACE(strsignal(sig));
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_table);
        // The signal follows the first progress text, which has no line end and so must be flushed
        // before the measurement begins. Output of that text and nothing more shows that the run
        // ended within the first measurement.
        ChildResult r = run_child(
            kruv, {"FRIM"},
            {.dir = dir.path, .signal_after = "Sto testando l'ambo in terzina ...", .signal = sig});
        // The program must die of the signal itself, not exit with a status after it. For SIGKILL,
        // killed_by tells the test's signal from the deadline's.
        EXPECT_TRUE(r.killed_by(sig));
        EXPECT_EQ(r.out, "Sto testando l'ambo in terzina ...");
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_table);
        // After SIGKILL no program can clean up, so a temporary file made before this point would
        // still be here.
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

TEST(Calibration, OutputThatCannotBeWrittenIsReportedAndTheTableIsWhole) {
    struct OutputCase {
        const char *name;
        std::vector<std::string> args;
        // "console" is a mark for the file made in the second folder; any other text is used as it
        // stands, and "" leaves standard output on the pipe or closed.
        std::string stdout_file;
        bool close_stdout;
        const char *error;
        long limit = -1; // a file size limit, SIGXFSZ as default
    };
    const OutputCase cases[] = {
        {"closed standard output", {"FRIM"}, "", true, "kruv: Bad file descriptor\n"},
        {"a full device", {"FRIM"}, "/dev/full", false, "kruv: No space left on device\n"},
        {"the dialogue to a full device",
         {},
         "/dev/full",
         false,
         "kruv: No space left on device\n"},
        {"the dialogue with standard output closed", {}, "", true, "kruv: Bad file descriptor\n"},
        {"the usage to a full device",
         {"frim"},
         "/dev/full",
         false,
         "kruv: No space left on device\n"},
        {"the dialogue to a file beyond the file size limit",
         {},
         "console",
         false,
         "kruv: File too large\n",
         10},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, out;
        // Made beforehand because run_child does not create it, and kept out of dir so that dir
        // can be checked for being empty.
        write_file(out.file("console"), "");
        ChildResult r = run_child(
            kruv_scripted, c.args,
            {.dir = dir.path,
             .input = c.args.empty() ? "n\n6\na\n90\n0\n" : "",
             .file_size_limit = c.limit,
             .ignore_sigxfsz = false,
             .stdout_file = c.stdout_file == "console" ? out.file("console") : c.stdout_file,
             .close_stdout = c.close_stdout});
        // With SIGXFSZ at its default, a write past the limit of 10 bytes could end the program by
        // the signal, so this asks for an ordinary exit with the reason on standard error.
        EXPECT_TRUE(r.exited(1));
        EXPECT_EQ(r.err, c.error);
        // Only FRIM makes a table: it must be whole although the progress text was lost, and the
        // dialogue and the usage must leave the folder empty.
        if (c.args.size() != 1 || c.args[0] != "FRIM") {
            EXPECT_TRUE(dir.names().empty());
        } else {
            EXPECT_EQ(read_file(dir.file("frim.cpu")), table_file);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        }
    }
}

} // namespace
