// A pipe or a device named frim.cpu takes the content as written to it,
// as opening the name for writing would.
#include "replace_posix.h"

#include <cerrno>
#include <unistd.h>

int stream_commit(Replacement *r, const char *content, size_t size) {
    if (write_fully(r->file_fd, content, size, -1) != size)
        return -1;
    int fd = r->file_fd;
    r->file_fd = -1;
    return close(fd);
}
