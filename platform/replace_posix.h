// The replacement of a file on POSIX systems, as the roads share it. The
// facts about the file are gathered once, when the replacement begins, and
// one function decides from them which road puts the new content in place.
#pragma once

#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

// A table is sixteen short lines. A larger file that would have to be
// overwritten is not one the program wrote, and is left alone.
constexpr off_t MAX_IN_PLACE_SIZE = 65536;

struct FileFacts {
    bool exists;
    mode_t type;    // S_IFREG, S_IFDIR, S_IFIFO, ... when it exists
    int open_error; // errno of opening it for writing, 0 when it is open
    bool readable;  // opened for reading too, so its old bytes can be kept
    nlink_t links;
    bool foreign_owner; // an owner that a file the process makes cannot get
    bool foreign_group;
    bool extended_attributes; // an ACL or other attribute a new file would lack
    bool named_by_path;       // its folder can be found, to make a file beside it
    off_t size;
};

enum Road {
    ROAD_RENAME,   // a complete new file beside it takes its place
    ROAD_IN_PLACE, // its own bytes are overwritten, the old ones kept to put back
    ROAD_STREAM,   // a pipe or device: the content is written into it
    ROAD_REFUSED,
};

struct RoadChoice {
    Road road;
    int error; // for ROAD_REFUSED
};

RoadChoice choose_road(const FileFacts &facts);

// One replacement, from its beginning to its commit.
struct Replacement {
    FileFacts facts;
    Road road;
    struct stat status; // of the existing file
    int file_fd;        // the existing file, held open for writing
    char target_path[PATH_MAX];
    char folder_path[PATH_MAX];
    char temp_path[PATH_MAX + 8];
    int temp_fd;
    bool temp_named; // the new file has a name that must be removed on failure
};

// The rename road: the new file is made when the replacement begins, so that
// a folder that takes none is known before any work.
int rename_road_begin(Replacement *r);
int rename_road_commit(Replacement *r, const char *content, size_t size);
// Drops the new file; the existing one is untouched.
void rename_road_abandon(Replacement *r);

int in_place_commit(Replacement *r, const char *content, size_t size);

int stream_commit(Replacement *r, const char *content, size_t size);

// Writes all of content at offset (or at the file position when offset is
// negative). Returns how many bytes were written; errno is set when fewer.
size_t write_fully(int fd, const char *content, size_t size, off_t offset);
void close_keeping_errno(int fd);
// A descriptor that cannot be taken for standard input, output or error:
// fd itself, or a copy above them with fd closed.
int above_standard(int fd);
