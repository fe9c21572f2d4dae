/*
 * Drives the replacement of a table against real temporary folders, a pipe and devices, making
 * chosen system calls fail or raise a signal, then checks what is left on disk. The choice of road
 * is tested on plain facts first, then each road is run: in place, new file, stream. A shared
 * helper takes a replacement from begin to commit and turns its outcome into an error number.
 * Where a test injects faults into its own process, it sets them after its fixtures exist and
 * clears them before it reads the results.
 */
#include "replace.h"
#include "rewrite.h"

#include "tests/fault_double.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

TEST(ChoosePlan, EachKindOfTargetHasOneRoad) {
    struct PlanCase {
        const char *name;
        FileFacts facts;
        Road road;
        int error;
    };
    // The last size accepted and the first one refused are both tried, so a limit off by one shows
    // up.
    const uint64_t largest = MAX_IN_PLACE_SIZE;
    const PlanCase cases[] = {
        {"no file yet", {.exists = false}, ROAD_NEW_FILE, 0},
        {"no file yet, a folder that takes none",
         {.exists = false, .error = EACCES},
         ROAD_REFUSED,
         EACCES},
        {"a table", {.exists = true, .size = 128}, ROAD_IN_PLACE, 0},
        {"as large as may be kept", {.exists = true, .size = largest}, ROAD_IN_PLACE, 0},
        {"larger", {.exists = true, .size = largest + 1}, ROAD_REFUSED, EFBIG},
        {"a table that cannot be opened", {.exists = true, .error = EPERM}, ROAD_REFUSED, EPERM},
        {"a pipe, of any size",
         {.exists = true, .stream = true, .size = largest + 1},
         ROAD_STREAM,
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Plan plan = choose_plan(c.facts);
        EXPECT_EQ(plan.road, c.road);
        // The error is compared for refusals alone, because write_by_plan reads it on that road
        // and no other.
        if (c.road == ROAD_REFUSED) {
            EXPECT_EQ(plan.error, c.error);
        }
    }
}

// The new content has 16 bytes, so without the truncation 184 old ones would still follow it.
const std::string old_bytes(200, 'o'); // longer than the new content
const std::string new_bytes = "    29\r\n    10\r\n";

// Returns 0 or the errno of whichever half failed; commit is not reached when begin fails.
int replace_here(const std::string &folder, const std::string &content) {
    InFolder in(folder);
    Replacement replacement;
    if (replacement_begin("frim.cpu", &replacement) != 0)
        return errno;
    return replacement_commit(&replacement, content.data(), content.size()) == 0 ? 0 : errno;
}

struct stat status_of(const std::string &path) {
    struct stat status = {};
    EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
    return status;
}

struct FaultCase {
    const char *name;
    FaultyCall call;
    int error;
    // Calls let through before the failing one; the next field says how many then fail, -1 for no
    // end.
    int pass;
    int times;
    size_t bytes_per_write = 0; // 0 for no limit
};

// The table is the same file afterwards, whatever it had: its mode, setuid
// bit included, its links and its inode; nothing is made beside it.
TEST(InPlace, TheTableIsTheSameFileAfterwards) {
    TempDir dir, other;
    write_file(dir.file("frim.cpu"), old_bytes);
    // The second link lies in another folder, so that the listing of the first still shows one
    // name.
    ASSERT_EQ(link(dir.file("frim.cpu").c_str(), other.file("second.cpu").c_str()), 0);
    // Set after the content is written, since a write may clear setuid. The replacement's own
    // write may clear it too, and write_in_place then has to put it back.
    ASSERT_EQ(chmod(dir.file("frim.cpu").c_str(), 04754), 0);
    struct stat before = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(replace_here(dir.path, new_bytes), 0);
    struct stat after = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 04754u);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(read_file(other.file("second.cpu")), new_bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(InPlace, AnyFailureLeavesTheOldBytesExactly) {
    // With no write possible, nothing could be put back either, so the old bytes must still be
    // untouched then. In the 8-byte case the 16 new bytes need at least two writes: one passes,
    // the next fails, and later ones work again so that the old bytes can be restored.
    const FaultCase cases[] = {
        {"reading the old bytes", FAULT_READ, EIO, 0, 1},
        {"every write", FAULT_WRITE, EIO, 0, -1},
        {"a write after its first part", FAULT_WRITE, ENOSPC, 1, 1, 8},
        {"the truncation to the new length", FAULT_FTRUNCATE, EIO, 0, 1},
        {"the sync after the truncation", FAULT_FSYNC, EIO, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_bytes);
        fail_call(c.call, c.error, c.pass, c.times);
        limit_write_size(c.bytes_per_write);
        int error = replace_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// A file that grew past what can be kept since it was looked at is left
// as it is.
TEST(InPlace, AFileTooLargeToKeepIsLeftAlone) {
    TempDir dir;
    const std::string large(MAX_IN_PLACE_SIZE + 1, 'o');
    write_file(dir.file("frim.cpu"), large);
    int fd = open(dir.file("frim.cpu").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    // Called directly, because choose_plan would refuse this size before any rewrite began.
    EXPECT_EQ(rewrite_in_place(fd, true, new_bytes.data(), new_bytes.size()), EFBIG);
    close(fd);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), large);
}

// The two roads of a new table: an unnamed file where the filesystem has
// them, a named one where it has not.
struct NewFileRoad {
    const char *name;
    bool unnamed;
    FaultyCall naming; // the call that names it frim.cpu
};
const NewFileRoad new_file_roads[] = {
    {"unnamed file", true, FAULT_LINK},
    {"named file", false, FAULT_RENAME},
};

void take_road(const NewFileRoad &road) {
    // Repeated without end because O_TMPFILE is tried more than once: by the probe in
    // folder_error, then by write_new_file. The unnamed road needs no fault, but relies on the
    // temporary folder's filesystem.
    if (!road.unnamed)
        fail_call(FAULT_TMPFILE, EOPNOTSUPP, 0, -1);
}

TEST(NewFile, IsMadeWholeWithTheModeOfAnyNewFile) {
    for (const auto &road : new_file_roads) {
        SCOPED_TRACE(road.name);
        TempDir dir;
        // 0666 without the bits of 027 gives 0640. The named road has to reach it by fchmod, as
        // mkostemp starts from 0600.
        mode_t previous = umask(027);
        take_road(road);
        int error = replace_here(dir.path, new_bytes);
        clear_faults();
        umask(previous);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(status_of(dir.file("frim.cpu")).st_mode & 07777, 0640u);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// NFS renames nothing without replacing: a second name, the first removed.
TEST(NewFile, WithoutARenameThatKeepsAnotherFileItIsLinked) {
    TempDir dir;
    fail_call(FAULT_TMPFILE, EOPNOTSUPP, 0, -1);
    // EINVAL is one of the two errors after which name_without_replacing turns to linkat and
    // unlink.
    fail_call(FAULT_RENAME, EINVAL, 0, -1);
    int error = replace_here(dir.path, new_bytes);
    clear_faults();
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(NewFile, AFailedStepLeavesNothing) {
    for (const auto &road : new_file_roads) {
        // Built for each road, since the call that names the file differs between them.
        const FaultCase cases[] = {
            {"the write", FAULT_WRITE, ENOSPC, 0, 1},
            {"the sync", FAULT_FSYNC, EIO, 0, 1},
            {"the naming", road.naming, EIO, 0, 1},
        };
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << road.name << ", " << c.name);
            TempDir dir;
            take_road(road);
            fail_call(c.call, c.error, c.pass, c.times);
            int error = replace_here(dir.path, new_bytes);
            clear_faults();
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(dir.names().empty());
        }
    }
}

// A kill at any step of an unnamed file leaves no table or the whole one;
// the ending signals wait for the named file to be in place.
TEST(NewFile, AKillAtAnyStepLeavesNoTableOrTheWholeTable) {
    for (const auto &road : new_file_roads) {
        // SIGKILL cannot be held, so it strikes at the call itself. SIGTERM stays pending until
        // release_ending_signals, after the file has its name.
        int sig = road.unnamed ? SIGKILL : SIGTERM;
        for (FaultyCall call : {FAULT_WRITE, FAULT_FSYNC, road.naming}) {
            SCOPED_TRACE(testing::Message() << road.name << ", call " << call);
            TempDir dir;
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                take_road(road);
                signal_at(call, sig);
                replace_here(dir.path, new_bytes);
                // Reached only if the signal did not end the child, which the parent then reports
                // as a failure. _exit keeps the child from running the parent's cleanup of the
                // folder.
                _exit(0);
            }
            int status;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
            std::vector<std::string> names = dir.names();
            if (!names.empty()) {
                EXPECT_EQ(names, std::vector<std::string>{"frim.cpu"});
                EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
            }
            if (!road.unnamed) {
                EXPECT_EQ(names, std::vector<std::string>{"frim.cpu"});
            }
        }
    }
}

std::string taken_name;
ino_t taken_inode;

void take_the_name() {
    write_file(taken_name, old_bytes);
    // The inode tells a file written over from one replaced by another.
    taken_inode = status_of(taken_name).st_ino;
}

// Another program makes frim.cpu just before the new file is named: that
// file is written over, and nothing is left beside it.
TEST(NewFile, ANameTakenMeanwhileIsWrittenOver) {
    for (const auto &road : new_file_roads) {
        SCOPED_TRACE(road.name);
        TempDir dir;
        taken_name = dir.file("frim.cpu");
        take_road(road);
        // The first attempt ends with EEXIST. replacement_commit then gathers again, finds the
        // file and takes the in-place road, so the inode stays.
        run_before(road.naming, take_the_name);
        int error = replace_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(status_of(dir.file("frim.cpu")).st_ino, taken_inode);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

TEST(Stream, APipeIsOpenedOnceAndWrittenAtTheEnd) {
    TempDir dir;
    ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
    std::string received;
    // Started before begin, whose open for writing waits until the pipe has a reader.
    std::thread reader([&] { received = read_file(dir.file("frim.cpu")); });
    InFolder in(dir.path);
    Replacement replacement;
    ASSERT_EQ(replacement_begin("frim.cpu", &replacement), 0);
    EXPECT_EQ(replacement_commit(&replacement, new_bytes.data(), new_bytes.size()), 0);
    // The reader sees the end of the pipe only once commit has closed the descriptor that begin
    // opened.
    reader.join();
    EXPECT_EQ(received, new_bytes);
}

TEST(Stream, AFailedWriteOrCloseIsReported) {
    TempDir dir;
    // This device opens normally and refuses the write, so the error comes from commit.
    ASSERT_EQ(symlink("/dev/full", dir.file("frim.cpu").c_str()), 0);
    EXPECT_EQ(replace_here(dir.path, new_bytes), ENOSPC);

    TempDir other;
    ASSERT_EQ(symlink("/dev/null", other.file("frim.cpu").c_str()), 0);
    InFolder in(other.path);
    Replacement replacement;
    ASSERT_EQ(replacement_begin("frim.cpu", &replacement), 0);
    // Set after begin, so that it meets the close in write_stream; /dev/null accepts the write
    // itself.
    fail_call(FAULT_CLOSE, EIO);
    int result = replacement_commit(&replacement, new_bytes.data(), new_bytes.size());
    // Saved at once, before clear_faults or an expectation can change errno.
    int error = errno;
    clear_faults();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EIO);
}

} // namespace
