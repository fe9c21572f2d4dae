// The replacement of a file on POSIX systems. The facts about the file are
// gathered when the replacement begins and again when it commits; one
// function turns them into a plan, and both steps only follow it.
#pragma once

#include <climits>
#include <cstddef>
#include <sys/stat.h>
#include <sys/types.h>

struct FileFacts {
    bool exists;
    mode_t type;    // S_IFREG, S_IFDIR, S_IFIFO, ... when it exists
    int open_error; // errno of opening it for writing, 0 when it opened
    bool readable;  // opened for reading too, so its old bytes can be kept
    nlink_t links;
    off_t size;
    dev_t device; // which file it is, to know it again at the end
    ino_t inode;
    bool named_by_path;      // its folder can be found, to make a file beside it
    bool folder_append_only; // names can be made there but not removed
    int folder_error;        // errno of making a file there, 0 when it can
    bool unnamed_files;      // a file can be made there without a name
};

enum Road {
    ROAD_NONE,
    ROAD_NEW_FILE, // a complete new file, checked to be the old one's twin, takes its place
    ROAD_IN_PLACE, // its own bytes are overwritten, the old ones kept to put back
    ROAD_STREAM,   // a pipe or device: the content is written into it
    ROAD_REFUSED,
};

struct Plan {
    Road first;
    Road fallback; // when the first road fails; ROAD_NONE for none
    int error;     // for ROAD_REFUSED
};

Plan choose_plan(const FileFacts &facts);

// The replacement from its beginning to its commit.
struct Replacement {
    char name[PATH_MAX];
    FileFacts facts; // as they were at the beginning
    Plan plan;
};

// What the name leads to at one moment, with the files it holds open.
struct Target {
    FileFacts facts;
    struct stat status; // of the existing file
    int file_fd;        // the existing file, open for writing
    int folder_fd;      // the folder that holds it, or would hold it
    char path[PATH_MAX];
    const char *base;           // its last component, in path
    char folder_path[PATH_MAX]; // the folder part of path, "." when it has none
};

int new_file_commit(Target *t, const char *content, size_t size);
// Makes a named file in the folder and removes it at once; with the ending
// signals held.
int probe_named_file(int folder_fd, const char *folder_path);
int in_place_commit(Target *t, const char *content, size_t size);
int stream_commit(Target *t, const char *content, size_t size);

// Writes all of content at the file position. Returns how many bytes were
// written; errno is set when fewer.
size_t write_fully(int fd, const char *content, size_t size);
void close_keeping_errno(int fd);
// A descriptor that cannot be taken for standard input, output or error:
// fd itself, or a copy above them with fd closed.
int above_standard(int fd);
