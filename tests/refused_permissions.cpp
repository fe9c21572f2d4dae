// Linked into the program in place of the C library's own: a filesystem
// without Unix permissions (FAT, exFAT) refuses to set them.
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int fchmod(int, mode_t) {
    errno = EPERM;
    return -1;
}

extern "C" int fchown(int, uid_t, gid_t) {
    errno = EPERM;
    return -1;
}
