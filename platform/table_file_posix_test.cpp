#include "table_file.h"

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

const std::string old_bytes(200, 'o'); // longer than the new content
const std::string new_bytes = "    29\r\n    10\r\n";

int write_here(const std::string &folder, const std::string &content) {
    InFolder in(folder);
    TableFile file;
    int error = open_table_file("frim.cpu", content.size(), &file);
    return error != 0 ? error : write_table_file(&file, content.data(), content.size());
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
    int pass;
    int times;
    size_t bytes_per_write = 0; // 0 for no limit
};

// The table is the same file afterwards, whatever it had: its mode, setuid
// bit included, its links and its inode; nothing is made beside it.
TEST(InPlace, TheTableIsTheSameFileAfterwards) {
    TempDir dir, other;
    write_file(dir.file("frim.cpu"), old_bytes);
    ASSERT_EQ(link(dir.file("frim.cpu").c_str(), other.file("second.cpu").c_str()), 0);
    ASSERT_EQ(chmod(dir.file("frim.cpu").c_str(), 04754), 0);
    struct stat before = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(write_here(dir.path, new_bytes), 0);
    struct stat after = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 04754u);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(read_file(other.file("second.cpu")), new_bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

TEST(InPlace, AnyFailureLeavesTheOldBytesExactly) {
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
        int error = write_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

std::string overlap_dir;
pid_t second_writer;
bool second_done_early;

// Runs inside the first write, between its new bytes and its cut: a second
// program writes the same table, and has every chance to finish meanwhile.
void write_a_second_table() {
    second_writer = fork();
    if (second_writer == 0) {
        // Another program shares none of this one's open files.
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            close(fd);
        _exit(write_here(overlap_dir, new_bytes));
    }
    for (int waited = 0; waited < 40 && !second_done_early; ++waited) {
        usleep(5000);
        second_done_early = waitpid(second_writer, nullptr, WNOHANG) == second_writer;
    }
}

// Two calibrations end at once: the second waits for the first, so the
// table is whole, never one's bytes cut by the other's length.
TEST(InPlace, TwoOverlappingWritesLeaveOneWholeTable) {
    TempDir dir;
    overlap_dir = dir.path;
    write_file(dir.file("frim.cpu"), "    12\r\n");
    second_done_early = false;
    run_before(FAULT_FTRUNCATE, write_a_second_table);
    int error = write_here(dir.path, old_bytes);
    clear_faults();
    int status = 0;
    if (!second_done_early) {
        ASSERT_EQ(waitpid(second_writer, &status, 0), second_writer);
    }
    EXPECT_EQ(error, 0);
    EXPECT_FALSE(second_done_early) << "the second write did not wait for the first";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
}

// A file that grew past what can be kept since it was looked at is left
// as it is.
TEST(InPlace, AFileTooLargeToKeepIsLeftAlone) {
    TempDir dir;
    const std::string large(MAX_IN_PLACE_SIZE + 1, 'o');
    write_file(dir.file("frim.cpu"), large);
    int fd = open(dir.file("frim.cpu").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(rewrite_in_place(fd, true, new_bytes.data(), new_bytes.size()), EFBIG);
    close(fd);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), large);
}

// The two roads of a new table: an unnamed file where the filesystem has
// them, one made at its own name where it has not.
struct NewFileRoad {
    const char *name;
    bool unnamed;
    FaultyCall naming; // the call that gives it the name frim.cpu
};
const NewFileRoad new_file_roads[] = {
    {"unnamed file", true, FAULT_LINK},
    {"at its own name", false, FAULT_CREATE},
};

void take_road(const NewFileRoad &road) {
    if (!road.unnamed)
        fail_call(FAULT_TMPFILE, EOPNOTSUPP, 0, -1);
}

TEST(NewFile, IsMadeWholeWithTheModeOfAnyNewFile) {
    for (const auto &road : new_file_roads) {
        SCOPED_TRACE(road.name);
        TempDir dir;
        mode_t previous = umask(027);
        take_road(road);
        int error = write_here(dir.path, new_bytes);
        clear_faults();
        umask(previous);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(status_of(dir.file("frim.cpu")).st_mode & 07777, 0640u);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// A failure at the start, before any measurement, or at the end: either
// way nothing is left and the error is reported.
TEST(NewFile, AFailedStepLeavesNothing) {
    struct NewFileFault {
        const char *name;
        FaultyCall call; // FAULT_CALL_COUNT: the road's naming
        int error;
        int pass[2]; // calls let through first, unnamed then at its own name; -1: no such step
    };
    const NewFileFault cases[] = {
        {"no room at the start", FAULT_WRITE, ENOSPC, {0, -1}},
        {"the write", FAULT_WRITE, ENOSPC, {1, 0}},
        {"the sync", FAULT_FSYNC, EIO, {0, 0}},
        {"the naming", FAULT_CALL_COUNT, EIO, {0, 0}},
        {"the close", FAULT_CLOSE, EIO, {-1, 1}},
    };
    for (const auto &road : new_file_roads) {
        for (const auto &c : cases) {
            int pass = c.pass[road.unnamed ? 0 : 1];
            if (pass < 0)
                continue;
            SCOPED_TRACE(testing::Message() << road.name << ", " << c.name);
            TempDir dir;
            take_road(road);
            fail_call(c.call == FAULT_CALL_COUNT ? road.naming : c.call, c.error, pass);
            int error = write_here(dir.path, new_bytes);
            clear_faults();
            EXPECT_EQ(error, c.error);
            EXPECT_TRUE(dir.names().empty());
        }
    }
}

// A kill at any step of an unnamed file leaves no table or the whole one;
// the ending signals wait for the table made at its own name to be whole.
TEST(NewFile, AKillAtAnyStepLeavesNoTableOrTheWholeTable) {
    for (const auto &road : new_file_roads) {
        int sig = road.unnamed ? SIGKILL : SIGTERM;
        for (FaultyCall call : {FAULT_WRITE, FAULT_FSYNC, road.naming}) {
            SCOPED_TRACE(testing::Message() << road.name << ", call " << call);
            TempDir dir;
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                InFolder in(dir.path);
                TableFile file;
                take_road(road);
                if (open_table_file("frim.cpu", new_bytes.size(), &file) != 0)
                    _exit(2);
                signal_at(call, sig);
                write_table_file(&file, new_bytes.data(), new_bytes.size());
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
        run_before(road.naming, take_the_name);
        int error = write_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(status_of(dir.file("frim.cpu")).st_ino, taken_inode);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// Whole, also when the pipe takes a few bytes a write.
TEST(Stream, APipeIsOpenedOnceAndWrittenAtTheEnd) {
    for (size_t bytes_per_write : {0, 5}) {
        SCOPED_TRACE(testing::Message() << bytes_per_write << " bytes a write");
        TempDir dir;
        ASSERT_EQ(mkfifo(dir.file("frim.cpu").c_str(), 0600), 0);
        std::string received;
        std::thread reader([&] { received = read_file(dir.file("frim.cpu")); });
        InFolder in(dir.path);
        TableFile file;
        ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
        limit_write_size(bytes_per_write);
        EXPECT_EQ(write_table_file(&file, new_bytes.data(), new_bytes.size()), 0);
        clear_faults();
        reader.join();
        EXPECT_EQ(received, new_bytes);
    }
}

TEST(Stream, AFailedWriteOrCloseIsReported) {
    TempDir dir;
    ASSERT_EQ(symlink("/dev/full", dir.file("frim.cpu").c_str()), 0);
    EXPECT_EQ(write_here(dir.path, new_bytes), ENOSPC);

    TempDir other;
    ASSERT_EQ(symlink("/dev/null", other.file("frim.cpu").c_str()), 0);
    InFolder in(other.path);
    TableFile file;
    ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
    fail_call(FAULT_CLOSE, EIO);
    int error = write_table_file(&file, new_bytes.data(), new_bytes.size());
    clear_faults();
    EXPECT_EQ(error, EIO);
}

} // namespace
