// The new content written over the file itself, for a file that a new one
// could not stand in for, through the rewrite that every system shares.
#include "replace_posix.h"
#include "rewrite.h"

#include <cerrno>
#include <unistd.h>

int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got) {
    for (;;) {
        ssize_t n = pread(static_cast<int>(file), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) {
            *got = static_cast<size_t>(n);
            return 0;
        }
        if (errno != EINTR)
            return errno;
    }
}

int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written) {
    size_t done = 0;
    int error = 0;
    while (done < size) {
        ssize_t n = pwrite(static_cast<int>(file), content + done, size - done,
                           static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = n == 0 ? EIO : errno;
            break;
        }
        done += static_cast<size_t>(n);
    }
    *written = done;
    return error;
}

int truncate_to(FileRef file, uint64_t length) {
    return ftruncate(static_cast<int>(file), static_cast<off_t>(length)) == 0 ? 0 : errno;
}

int sync_file(FileRef file) {
    return fsync(static_cast<int>(file)) == 0 ? 0 : errno;
}

// Called with the ending signals held, the file size limit's among them. A
// file that may be written but not read keeps no old bytes: nobody could
// read them either, and a failure is reported with nothing to put back.
int in_place_commit(Target *t, const char *content, size_t size) {
    int error = rewrite_in_place(t->file_fd, t->facts.readable, content, size, EFBIG);
    if (error == 0)
        return 0;
    errno = error;
    return -1;
}
