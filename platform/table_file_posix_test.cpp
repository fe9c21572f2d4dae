#include "table_file.h"

#include "tests/fault_double.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const std::string old_bytes(200, 'o'); // longer than the new content
const std::string new_bytes = "    29\r\n    10\r\n";
const std::string short_old_bytes = "    12\r\n"; // shorter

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

// Starts a table, then writes the new bytes with the case's fault in place;
// the error.
int write_with_fault(const FaultCase &c, const std::string &folder) {
    InFolder in(folder);
    TableFile file;
    if (int error = open_table_file("frim.cpu", new_bytes.size(), &file); error != 0)
        return error;
    fail_call(c.call, c.error, c.pass, c.times);
    limit_write_size(c.bytes_per_write);
    int error = write_table_file(&file, new_bytes.data(), new_bytes.size());
    clear_faults();
    return error;
}

// The table is the same file afterwards, whatever it had: its mode, its
// links and its inode; nothing is made beside it.
TEST(InPlace, TheTableIsTheSameFileAfterwards) {
    TempDir dir, other;
    write_file(dir.file("frim.cpu"), old_bytes);
    ASSERT_EQ(link(dir.file("frim.cpu").c_str(), other.file("second.cpu").c_str()), 0);
    ASSERT_EQ(chmod(dir.file("frim.cpu").c_str(), 0754), 0);
    struct stat before = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(write_here(dir.path, new_bytes), 0);
    struct stat after = status_of(dir.file("frim.cpu"));
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 07777, 0754u);
    EXPECT_EQ(after.st_nlink, 2u);
    EXPECT_EQ(read_file(other.file("second.cpu")), new_bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

// Whether the old table is longer or shorter than the new one.
TEST(InPlace, AnyFailureLeavesTheOldBytesExactly) {
    const FaultCase cases[] = {
        {"reading the old bytes", FAULT_READ, EIO, 0, 1},
        {"every write", FAULT_WRITE, EIO, 0, -1},
        {"a write after its first part", FAULT_WRITE, ENOSPC, 1, 1, 8},
        {"the truncation to the new length", FAULT_FTRUNCATE, EIO, 0, 1},
        {"the sync after the truncation", FAULT_FSYNC, EIO, 0, 1},
    };
    for (const std::string &old : {old_bytes, short_old_bytes}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", over " << old.size() << " old bytes");
            TempDir dir;
            write_file(dir.file("frim.cpu"), old);
            EXPECT_EQ(write_with_fault(c, dir.path), c.error);
            EXPECT_EQ(read_file(dir.file("frim.cpu")), old);
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        }
    }
}

// A disk or a signal may take a few bytes a write: the table is whole all
// the same, over an old table and as a new one.
TEST(InPlace, AFewBytesAWriteMakeTheWholeTable) {
    for (bool old_table : {true, false}) {
        SCOPED_TRACE(old_table ? "over an old table" : "a new table");
        TempDir dir;
        if (old_table)
            write_file(dir.file("frim.cpu"), old_bytes);
        limit_write_size(5);
        int error = write_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
    }
}

// Written and synced, the table is whole: a close that fails then is no
// failure, and a new table stays.
TEST(InPlace, ACloseThatFailsAfterTheSyncLeavesTheNewTable) {
    for (bool old_table : {true, false}) {
        SCOPED_TRACE(old_table ? "over an old table" : "a new table");
        TempDir dir;
        if (old_table)
            write_file(dir.file("frim.cpu"), old_bytes);
        EXPECT_EQ(write_with_fault({"the close", FAULT_CLOSE, EIO, 0, 1}, dir.path), 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
    }
}

std::string overlap_dir;
int second_result = -1;

// Another program that shares none of this one's open files.
int in_another_program(int (*work)()) {
    pid_t pid = fork();
    if (pid == 0) {
        for (int fd = STDERR_FILENO + 1; fd < 1024; ++fd)
            close(fd);
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs inside the first write, between its new bytes and its cut.
void write_a_second_table() {
    second_result = in_another_program([] { return write_here(overlap_dir, old_bytes); });
}

// Two calibrations end at once, over an old table or making a new one: the
// second is told at once that the table is held, and the first one's table
// is whole, never one's bytes cut by the other's length.
TEST(InPlace, ASecondWriterMeanwhileIsToldTheTableIsHeld) {
    for (bool old_table : {true, false}) {
        SCOPED_TRACE(old_table ? "over an old table" : "a new table");
        TempDir dir;
        overlap_dir = dir.path;
        if (old_table)
            write_file(dir.file("frim.cpu"), "    12\r\n");
        second_result = -1;
        run_before(FAULT_FTRUNCATE, write_a_second_table);
        int error = write_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(second_result, EBUSY);
        EXPECT_TRUE(table_file_held(second_result));
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

// A lock of any kind that another program holds on the table: the write is
// refused at once as held, the table untouched, and succeeds once it is let
// go.
TEST(InPlace, ALockAnotherProgramHoldsIsReportedAsHeld) {
    const struct {
        const char *name;
        void (*lock)(int fd);
    } locks[] = {
        {"lockf", [](int fd) { ASSERT_EQ(lockf(fd, F_LOCK, 0), 0); }},
        {"a read lock of fcntl",
         [](int fd) {
             struct flock part = {};
             part.l_type = F_RDLCK;
             part.l_whence = SEEK_SET;
             part.l_start = 4;
             part.l_len = 1;
             ASSERT_EQ(fcntl(fd, F_SETLK, &part), 0);
         }},
        {"flock", [](int fd) { ASSERT_EQ(flock(fd, LOCK_SH), 0); }},
    };
    for (const auto &l : locks) {
        SCOPED_TRACE(l.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_bytes);
        int ready[2], release[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(release), 0);
        pid_t holder = fork();
        if (holder == 0) {
            close(release[1]);
            int fd = open(dir.file("frim.cpu").c_str(), O_RDWR);
            l.lock(fd);
            char c = 'l';
            (void)!write(ready[1], &c, 1);
            (void)!read(release[0], &c, 1);
            _exit(0);
        }
        char c;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        EXPECT_EQ(write_here(dir.path, new_bytes), EBUSY);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_bytes);
        close(release[1]);
        waitpid(holder, nullptr, 0);
        EXPECT_EQ(write_here(dir.path, new_bytes), 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        for (int fd : {ready[0], ready[1], release[0]})
            close(fd);
    }
}

// An old table on a full disk is rewritten in its own blocks, but where
// every change takes new blocks (btrfs), those it holds are no room: it is
// refused before any work, without being asked of the filesystem.
TEST(InPlace, OnAFullFilesystemThatCopiesOnWriteTheOldBlocksAreNoRoom) {
    const struct {
        const char *name;
        long type;
        int error;
    } cases[] = {
        {"ext4", 0xEF53, 0},
        {"btrfs", 0x9123683E, ENOSPC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_bytes);
        InFolder in(dir.path);
        TableFile file;
        report_full_filesystem(c.type);
        EXPECT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), c.error);
        clear_faults();
        EXPECT_EQ(read_file(dir.file("frim.cpu")), old_bytes);
    }
}

// A file that grew past what can be kept since it was looked at is left
// as it is.
TEST(InPlace, AFileTooLargeToKeepIsLeftAlone) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_bytes);
    InFolder in(dir.path);
    TableFile file;
    ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
    const std::string large(MAX_TABLE_FILE_SIZE + 1, 'o');
    write_file(dir.file("frim.cpu"), large);
    EXPECT_EQ(write_table_file(&file, new_bytes.data(), new_bytes.size()), EFBIG);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), large);
}

// The start asks for what the end will take and no more. An old table is
// rewritten in the blocks it holds, so nothing is asked for it even where a
// reservation would be refused; an empty one needs blocks, asked of the
// filesystem or reckoned where it has no fallocate. A new table is tried
// by a file made beside it and removed at once; where that name is another
// file's, the room is reckoned. "full" tells no block left, and a write
// that the case fails fails as a full disk does.
TEST(Start, AsksForWhatTheEndTakes) {
    const struct {
        const char *name;
        const char *old; // nullptr for no table
        FaultyCall call;
        int call_error; // 0 for none
        bool full, probe_name_taken;
        int error;
    } cases[] = {
        {"an old table on a full disk", "    12\r\n", FAULT_FALLOCATE, ENOSPC, true, false, 0},
        {"an empty old table on a full disk", "", FAULT_FALLOCATE, ENOSPC, true, false, ENOSPC},
        {"an empty old table, no fallocate", "", FAULT_FALLOCATE, EOPNOTSUPP, false, false, 0},
        {"an empty old table, no fallocate, full", "", FAULT_FALLOCATE, EOPNOTSUPP, true, false,
         ENOSPC},
        {"a new table", nullptr, FAULT_CALL_COUNT, 0, false, false, 0},
        {"a new table on a full disk", nullptr, FAULT_WRITE, ENOSPC, true, false, ENOSPC},
        {"a new table whose sync finds no room", nullptr, FAULT_FSYNC, ENOSPC, false, false,
         ENOSPC},
        {"a new table, the probe's name taken", nullptr, FAULT_CALL_COUNT, 0, false, true, 0},
        {"a new table, the probe's name taken, full", nullptr, FAULT_CALL_COUNT, 0, true, true,
         ENOSPC},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::vector<std::string> names;
        if (c.old != nullptr) {
            write_file(dir.file("frim.cpu"), c.old);
            names.push_back("frim.cpu");
        }
        if (c.probe_name_taken) {
            write_file(dir.file("frim.cp~"), old_bytes);
            names.push_back("frim.cp~");
        }
        InFolder in(dir.path);
        TableFile file;
        if (c.call_error != 0)
            fail_call(c.call, c.call_error, 0, -1);
        if (c.full)
            report_full_filesystem(0xEF53);
        int error = open_table_file("frim.cpu", new_bytes.size(), &file);
        clear_faults();
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(dir.names(), names) << "the probe is left, or the table changed";
        if (c.old != nullptr) {
            EXPECT_EQ(read_file(dir.file("frim.cpu")), c.old);
        }
        if (c.probe_name_taken) {
            EXPECT_EQ(read_file(dir.file("frim.cp~")), old_bytes);
        }
        if (error == 0) {
            EXPECT_EQ(write_table_file(&file, new_bytes.data(), new_bytes.size()), 0);
            EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        }
    }
}

// An ending signal while the start tries a new table waits for the file it
// made to be removed.
TEST(Start, AnEndingSignalLeavesNoProbe) {
    for (FaultyCall call : {FAULT_CREATE, FAULT_WRITE, FAULT_FSYNC, FAULT_UNLINK}) {
        SCOPED_TRACE(testing::Message() << "call " << call);
        TempDir dir;
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            InFolder in(dir.path);
            TableFile file;
            signal_at(call, SIGTERM);
            open_table_file("frim.cpu", new_bytes.size(), &file);
            _exit(0);
        }
        int status;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_TRUE(dir.names().empty());
    }
}

TEST(NewFile, IsMadeWholeWithTheModeOfAnyNewFile) {
    TempDir dir;
    mode_t previous = umask(027);
    int error = write_here(dir.path, new_bytes);
    umask(previous);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
    EXPECT_EQ(status_of(dir.file("frim.cpu")).st_mode & 07777, 0640u);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
}

// A failure at any step leaves nothing, also where frim.cpu is a link to
// the file not there yet, and the error is reported.
TEST(NewFile, AFailedStepLeavesNothing) {
    const FaultCase cases[] = {
        {"the making", FAULT_CREATE, EIO, 0, 1},
        {"the write", FAULT_WRITE, ENOSPC, 0, 1},
        {"a write after its first part", FAULT_WRITE, ENOSPC, 1, 1, 8},
        {"the sync", FAULT_FSYNC, EIO, 0, 1},
    };
    for (bool through_link : {false, true}) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << (through_link ? ", through a link" : ""));
            TempDir dir;
            if (through_link) {
                ASSERT_EQ(symlink("new.cpu", dir.file("frim.cpu").c_str()), 0);
            }
            EXPECT_EQ(write_with_fault(c, dir.path), c.error);
            EXPECT_EQ(dir.names(), through_link ? std::vector<std::string>{"frim.cpu"}
                                                : std::vector<std::string>{});
        }
    }
}

bool there_at_close;

// A new table that fails is removed while it is still open and locked: no
// other run can meet it, and write it, between the close and the removal.
TEST(NewFile, AFailedTableIsRemovedBeforeItsLockIsLetGo) {
    TempDir dir;
    InFolder in(dir.path);
    TableFile file;
    ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
    fail_call(FAULT_WRITE, EIO);
    there_at_close = true;
    run_before(FAULT_CLOSE, [] { there_at_close = access("frim.cpu", F_OK) == 0; });
    EXPECT_EQ(write_table_file(&file, new_bytes.data(), new_bytes.size()), EIO);
    clear_faults();
    EXPECT_FALSE(there_at_close);
    EXPECT_FALSE(file.left_empty);
    EXPECT_TRUE(dir.names().empty());
}

// An ending signal that comes at any step of the write waits for the whole
// table, new or written over an old one.
TEST(InPlace, AnEndingSignalWaitsForTheWholeTable) {
    for (bool old_table : {false, true}) {
        for (FaultyCall call :
             {FAULT_CREATE, FAULT_READ, FAULT_WRITE, FAULT_FTRUNCATE, FAULT_FSYNC}) {
            if ((call == FAULT_CREATE && old_table) || (call == FAULT_READ && !old_table))
                continue; // no such step
            SCOPED_TRACE(testing::Message()
                         << "call " << call << (old_table ? ", an old table" : ""));
            TempDir dir;
            if (old_table)
                write_file(dir.file("frim.cpu"), old_bytes);
            pid_t pid = fork();
            ASSERT_GE(pid, 0);
            if (pid == 0) {
                InFolder in(dir.path);
                TableFile file;
                if (open_table_file("frim.cpu", new_bytes.size(), &file) != 0)
                    _exit(2);
                signal_at(call, SIGTERM);
                write_table_file(&file, new_bytes.data(), new_bytes.size());
                _exit(0);
            }
            int status;
            ASSERT_EQ(waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
            EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
            EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        }
    }
}

// A new table that fails where it cannot be removed is left empty, and
// the caller is told so.
TEST(NewFile, AFailedTableThatCannotBeRemovedIsLeftEmpty) {
    TempDir dir;
    InFolder in(dir.path);
    TableFile file;
    ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
    fail_call(FAULT_WRITE, EIO, 0, -1);
    fail_call(FAULT_UNLINK, EPERM);
    EXPECT_EQ(write_table_file(&file, new_bytes.data(), new_bytes.size()), EIO);
    clear_faults();
    EXPECT_TRUE(file.left_empty);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), "");
}

std::string taken_name;
ino_t taken_inode;

void take_the_name() {
    write_file(taken_name, old_bytes);
    taken_inode = status_of(taken_name).st_ino;
}

// Another program makes frim.cpu just before the new file is made: that
// file is written over as an old table is, and nothing is left beside it;
// where the write fails, it keeps its bytes.
TEST(NewFile, ANameTakenMeanwhileIsWrittenOverAsAnOldTable) {
    for (bool sync_fails : {false, true}) {
        SCOPED_TRACE(sync_fails ? "the sync fails" : "written");
        TempDir dir;
        taken_name = dir.file("frim.cpu");
        InFolder in(dir.path);
        TableFile file;
        ASSERT_EQ(open_table_file("frim.cpu", new_bytes.size(), &file), 0);
        run_before(FAULT_CREATE, take_the_name);
        if (sync_fails)
            fail_call(FAULT_FSYNC, EIO);
        int error = write_table_file(&file, new_bytes.data(), new_bytes.size());
        clear_faults();
        EXPECT_EQ(error, sync_fails ? EIO : 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), sync_fails ? old_bytes : new_bytes);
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
