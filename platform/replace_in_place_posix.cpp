// The new content written over the file itself, for a file that a new one
// could not stand in for. Its old bytes are read first and put back should
// any step fail, so that the file holds either the one or the other.
#include "replace_posix.h"

#include <cerrno>
#include <unistd.h>

namespace {

char old_bytes[MAX_IN_PLACE_SIZE];

bool read_old_bytes(int fd, size_t *size) {
    size_t have = 0;
    for (;;) {
        ssize_t n = pread(fd, old_bytes + have, sizeof old_bytes - have, static_cast<off_t>(have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        have += static_cast<size_t>(n);
        if (have == sizeof old_bytes) {
            char more;
            if (pread(fd, &more, 1, static_cast<off_t>(have)) != 0) {
                errno = EFBIG;
                return false;
            }
            break;
        }
    }
    *size = have;
    return true;
}

} // namespace

// Called with the ending signals held, the file size limit's among them.
int in_place_commit(Replacement *r, const char *content, size_t size) {
    int fd = r->file_fd;
    // A file that may be written but not read: nobody could read its old
    // bytes either, and they are not kept.
    bool keep = r->facts.readable;
    size_t old_size = 0;
    if (keep && !read_old_bytes(fd, &old_size))
        return -1;

    // Written over from the start, and only then cut to its new length, so
    // that a failure leaves no more to put back than was overwritten.
    size_t written = write_fully(fd, content, size, 0);
    size_t changed = written < old_size ? written : old_size;
    bool length_changed = written > old_size;
    bool done = written == size && fsync(fd) == 0;
    if (done && size < old_size) {
        changed = old_size;
        length_changed = true;
        done = ftruncate(fd, static_cast<off_t>(size)) == 0 && fsync(fd) == 0;
    }
    if (done || !keep)
        return done ? 0 : -1;

    int error = errno;
    write_fully(fd, old_bytes, changed, 0);
    if (length_changed)
        (void)!ftruncate(fd, static_cast<off_t>(old_size));
    fsync(fd);
    errno = error;
    return -1;
}
