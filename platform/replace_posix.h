// The replacement of a file on POSIX systems, from its beginning to its
// commit.
#pragma once

#include <climits>

struct Replacement {
    char name[PATH_MAX];
    int stream_fd; // a pipe or a device opened at the beginning, or -1
};
