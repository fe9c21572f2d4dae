// A pipe or a device named frim.cpu takes the content as written to it,
// as opening the name for writing would.
#include "replace_posix.h"

#include <cerrno>
#include <unistd.h>

int stream_commit(Target *t, const char *content, size_t size) {
    if (write_fully(t->file_fd, content, size) != size)
        return -1;
    int fd = t->file_fd;
    t->file_fd = -1;
    return close(fd);
}
