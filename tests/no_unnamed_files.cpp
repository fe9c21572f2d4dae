// Linked into the program in place of the C library's own openat: a
// filesystem that cannot make unnamed files (O_TMPFILE), as vfat, NFS and
// FUSE, so the program makes a new table at its own name.
#include <cerrno>
#include <cstdarg>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

extern "C" int openat(int folder, const char *path, int flags, ...) {
    if ((flags & O_TMPFILE) == O_TMPFILE) {
        errno = EOPNOTSUPP;
        return -1;
    }
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}
