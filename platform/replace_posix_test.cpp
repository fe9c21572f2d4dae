#include "replace.h"
#include "replace_posix.h"
#include "rewrite.h"

#include "tests/fault_double.h"
#include "tests/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

FileFacts ordinary_table() {
    FileFacts facts = {};
    facts.exists = true;
    facts.type = S_IFREG;
    facts.readable = true;
    facts.links = 1;
    facts.size = 128;
    facts.named_by_path = true;
    facts.unnamed_files = true;
    return facts;
}

TEST(ChoosePlan, ANewFileOnlyWhereItCanStandInAndInPlaceOtherwise) {
    struct PlanCase {
        const char *name;
        void (*change)(FileFacts &);
        Road first, fallback;
        int error; // of a refusal, first or fallback
    };
    const PlanCase cases[] = {
        {"no file yet", [](FileFacts &f) { f.exists = false; }, ROAD_NEW_FILE, ROAD_NONE, 0},
        {"no file yet, a closed folder",
         [](FileFacts &f) {
             f.exists = false;
             f.folder_error = EACCES;
         },
         ROAD_REFUSED, ROAD_NONE, EACCES},
        {"no file yet, an append-only folder",
         [](FileFacts &f) {
             f.exists = false;
             f.folder_append_only = true;
         },
         ROAD_NEW_FILE, ROAD_NONE, 0},
        {"no file yet, an append-only folder without unnamed files",
         [](FileFacts &f) {
             f.exists = false;
             f.folder_append_only = true;
             f.unnamed_files = false;
         },
         ROAD_REFUSED, ROAD_NONE, EPERM},
        {"an ordinary table", [](FileFacts &) {}, ROAD_NEW_FILE, ROAD_IN_PLACE, 0},
        {"a hard link", [](FileFacts &f) { f.links = 2; }, ROAD_IN_PLACE, ROAD_NONE, 0},
        {"no path to its folder", [](FileFacts &f) { f.named_by_path = false; }, ROAD_IN_PLACE,
         ROAD_NONE, 0},
        {"a closed folder", [](FileFacts &f) { f.folder_error = EACCES; }, ROAD_IN_PLACE, ROAD_NONE,
         0},
        {"an append-only folder", [](FileFacts &f) { f.folder_append_only = true; }, ROAD_IN_PLACE,
         ROAD_NONE, 0},
        {"append-only", [](FileFacts &f) { f.open_error = EPERM; }, ROAD_REFUSED, ROAD_NONE, EPERM},
        {"read-only", [](FileFacts &f) { f.open_error = EACCES; }, ROAD_REFUSED, ROAD_NONE, EACCES},
        {"a FIFO", [](FileFacts &f) { f.type = S_IFIFO; }, ROAD_STREAM, ROAD_NONE, 0},
        {"a device that cannot be opened",
         [](FileFacts &f) {
             f.type = S_IFCHR;
             f.open_error = ENXIO;
         },
         ROAD_REFUSED, ROAD_NONE, ENXIO},
        {"a folder", [](FileFacts &f) { f.type = S_IFDIR; }, ROAD_REFUSED, ROAD_NONE, EISDIR},
        {"too large, ordinary",
         [](FileFacts &f) { f.size = static_cast<off_t>(MAX_IN_PLACE_SIZE) + 1; }, ROAD_NEW_FILE,
         ROAD_REFUSED, EFBIG},
        {"too large, hard link",
         [](FileFacts &f) {
             f.size = static_cast<off_t>(MAX_IN_PLACE_SIZE) + 1;
             f.links = 2;
         },
         ROAD_REFUSED, ROAD_NONE, EFBIG},
        {"as large as may be, hard link",
         [](FileFacts &f) {
             f.size = static_cast<off_t>(MAX_IN_PLACE_SIZE);
             f.links = 2;
         },
         ROAD_IN_PLACE, ROAD_NONE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FileFacts facts = ordinary_table();
        c.change(facts);
        Plan plan = choose_plan(facts);
        EXPECT_EQ(plan.first, c.first);
        EXPECT_EQ(plan.fallback, c.fallback);
        if (c.first == ROAD_REFUSED || c.fallback == ROAD_REFUSED) {
            EXPECT_EQ(plan.error, c.error);
        }
    }
}

const std::string old_bytes(200, 'o'); // longer than the new content
const std::string new_bytes = "    29\r\n    10\r\n";

// frim.cpu with a second name in another folder, so that it is written in place.
struct LinkedTable {
    TempDir here, there;
    LinkedTable() {
        write_file(there.file("frim.cpu"), old_bytes);
        EXPECT_EQ(link(there.file("frim.cpu").c_str(), here.file("frim.cpu").c_str()), 0);
    }
    void expect_both(const std::string &content) const {
        EXPECT_EQ(read_file(here.file("frim.cpu")), content);
        EXPECT_EQ(read_file(there.file("frim.cpu")), content);
        struct stat status;
        ASSERT_EQ(stat(here.file("frim.cpu").c_str(), &status), 0);
        EXPECT_EQ(status.st_nlink, 2u);
        EXPECT_EQ(here.names(), std::vector<std::string>{"frim.cpu"});
    }
};

int replace_here(const std::string &folder, const std::string &content) {
    InFolder in(folder);
    Replacement replacement;
    if (replacement_begin("frim.cpu", &replacement) != 0)
        return errno;
    return replacement_commit(&replacement, content.data(), content.size()) == 0 ? 0 : errno;
}

struct FaultCase {
    const char *name;
    FaultyCall call;
    int error;
    int pass;
    int times;
    size_t bytes_per_write = 0; // 0 for no limit
};

TEST(InPlace, AnyFailureLeavesTheOldBytesExactly) {
    const FaultCase cases[] = {
        {"every write", FAULT_WRITE, EIO, 0, -1},
        {"a write after its first part", FAULT_WRITE, ENOSPC, 1, 1, 8},
        {"the truncation to the new length", FAULT_FTRUNCATE, EIO, 0, 1},
        {"the sync after the truncation", FAULT_FSYNC, EIO, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkedTable table;
        fail_call(c.call, c.error, c.pass, c.times);
        limit_write_size(c.bytes_per_write);
        int error = replace_here(table.here.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, c.error);
        table.expect_both(old_bytes);
    }
}

TEST(InPlace, HardLinkedTableIsUpdatedUnderEveryName) {
    LinkedTable table;
    EXPECT_EQ(replace_here(table.here.path, new_bytes), 0);
    table.expect_both(new_bytes);
}

TEST(NewFile, FailureFallsBackToWritingInPlace) {
    const FaultCase cases[] = {
        {"a busy mount point", FAULT_RENAME, EBUSY, 0, 1},
        {"no room for the new file", FAULT_WRITE, ENOSPC, 0, 1},
        {"the new file's sync", FAULT_FSYNC, EIO, 0, 1},
        {"a mode the new file cannot be given", FAULT_FCHMOD, EPERM, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_bytes);
        // Not the mode a new file gets, so that the new file must be given it.
        chmod(dir.file("frim.cpu").c_str(), 0604);
        fail_call(c.call, c.error, c.pass, c.times);
        int error = replace_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
        struct stat status;
        ASSERT_EQ(stat(dir.file("frim.cpu").c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0604u);
    }
}

TEST(NewFile, WhenWritingInPlaceFailsTooTheOldTableStays) {
    TempDir dir;
    write_file(dir.file("frim.cpu"), old_bytes);
    fail_call(FAULT_WRITE, ENOSPC, 0, -1);
    int error = replace_here(dir.path, new_bytes);
    clear_faults();
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(read_file(dir.file("frim.cpu")), old_bytes);
    EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});

    // Without an old table there is nothing to fall back to.
    TempDir empty;
    fail_call(FAULT_WRITE, ENOSPC);
    error = replace_here(empty.path, new_bytes);
    clear_faults();
    EXPECT_EQ(error, ENOSPC);
    EXPECT_TRUE(empty.names().empty());
}

} // namespace
