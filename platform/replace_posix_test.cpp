#include "replace.h"
#include "replace_posix.h"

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
    facts.named_by_path = true;
    facts.size = 128;
    return facts;
}

TEST(ChooseRoad, RenameOnlyWhenTheNewFileCanCarryEverything) {
    struct RoadCase {
        const char *name;
        void (*change)(FileFacts &);
        Road road;
        int error;
    };
    const RoadCase cases[] = {
        {"no file yet", [](FileFacts &f) { f = {}; }, ROAD_RENAME, 0},
        {"an ordinary table", [](FileFacts &) {}, ROAD_RENAME, 0},
        {"a hard link", [](FileFacts &f) { f.links = 2; }, ROAD_IN_PLACE, 0},
        {"an ACL", [](FileFacts &f) { f.extended_attributes = true; }, ROAD_IN_PLACE, 0},
        {"another owner", [](FileFacts &f) { f.foreign_owner = true; }, ROAD_IN_PLACE, 0},
        {"another group", [](FileFacts &f) { f.foreign_group = true; }, ROAD_IN_PLACE, 0},
        {"no path to its folder", [](FileFacts &f) { f.named_by_path = false; }, ROAD_IN_PLACE, 0},
        {"write-only, ordinary", [](FileFacts &f) { f.readable = false; }, ROAD_RENAME, 0},
        {"write-only, another owner",
         [](FileFacts &f) {
             f.readable = false;
             f.foreign_owner = true;
         },
         ROAD_IN_PLACE, 0},
        {"append-only", [](FileFacts &f) { f.open_error = EPERM; }, ROAD_REFUSED, EPERM},
        {"read-only", [](FileFacts &f) { f.open_error = EACCES; }, ROAD_REFUSED, EACCES},
        {"a FIFO", [](FileFacts &f) { f.type = S_IFIFO; }, ROAD_STREAM, 0},
        {"a device that cannot be opened",
         [](FileFacts &f) {
             f.type = S_IFCHR;
             f.open_error = ENXIO;
         },
         ROAD_REFUSED, ENXIO},
        {"a folder", [](FileFacts &f) { f.type = S_IFDIR; }, ROAD_REFUSED, EISDIR},
        {"too large, ordinary", [](FileFacts &f) { f.size = MAX_IN_PLACE_SIZE + 1; }, ROAD_RENAME,
         0},
        {"too large, hard link",
         [](FileFacts &f) {
             f.size = MAX_IN_PLACE_SIZE + 1;
             f.links = 2;
         },
         ROAD_REFUSED, EFBIG},
        {"as large as may be, hard link",
         [](FileFacts &f) {
             f.size = MAX_IN_PLACE_SIZE;
             f.links = 2;
         },
         ROAD_IN_PLACE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FileFacts facts = ordinary_table();
        c.change(facts);
        RoadChoice choice = choose_road(facts);
        EXPECT_EQ(choice.road, c.road);
        if (c.road == ROAD_REFUSED) {
            EXPECT_EQ(choice.error, c.error);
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
    if (replacement_begin("frim.cpu") != 0)
        return errno;
    return replacement_commit(content.data(), content.size()) == 0 ? 0 : errno;
}

struct FaultCase {
    const char *name;
    FaultyCall call;
    int error;
    int pass;
    int times;
};

TEST(InPlace, AnyFailureLeavesTheOldBytesExactly) {
    const FaultCase cases[] = {
        {"every write", FAULT_WRITE, EIO, 0, -1},
        {"the sync after the overwrite", FAULT_FSYNC, EIO, 0, 1},
        {"the truncation to the new length", FAULT_FTRUNCATE, EIO, 0, 1},
        {"the sync after the truncation", FAULT_FSYNC, EIO, 1, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LinkedTable table;
        fail_call(c.call, c.error, c.pass, c.times);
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

TEST(RenameRoad, FailureFallsBackToWritingInPlace) {
    const FaultCase cases[] = {
        {"a busy mount point", FAULT_RENAME, EBUSY, 0, 1},
        {"no room for the new file", FAULT_WRITE, ENOSPC, 0, 1},
        {"the new file's sync", FAULT_FSYNC, EIO, 0, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_file(dir.file("frim.cpu"), old_bytes);
        fail_call(c.call, c.error, c.pass, c.times);
        int error = replace_here(dir.path, new_bytes);
        clear_faults();
        EXPECT_EQ(error, 0);
        EXPECT_EQ(read_file(dir.file("frim.cpu")), new_bytes);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"frim.cpu"});
    }
}

TEST(RenameRoad, WhenWritingInPlaceFailsTooTheOldTableStays) {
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
    fail_call(FAULT_RENAME, EBUSY);
    error = replace_here(empty.path, new_bytes);
    clear_faults();
    EXPECT_EQ(error, EBUSY);
    EXPECT_TRUE(empty.names().empty());
}

} // namespace
