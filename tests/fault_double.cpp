#include "fault_double.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

struct Fault {
    int error;
    int pass;
    int times;
};
Fault faults[FAULT_CALL_COUNT];

bool fails(FaultyCall call) {
    Fault &f = faults[call];
    if (f.error == 0)
        return false;
    if (f.pass > 0) {
        --f.pass;
        return false;
    }
    if (f.times == 0)
        return false;
    if (f.times > 0)
        --f.times;
    errno = f.error;
    return true;
}

} // namespace

void fail_call(FaultyCall call, int error, int pass, int times) {
    faults[call] = {error, pass, times};
}

void clear_faults() {
    for (Fault &f : faults)
        f = {};
}

extern "C" ssize_t write(int fd, const void *buffer, size_t size) {
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_write, fd, buffer, size);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset) {
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_pwrite64, fd, buffer, size, offset);
}

extern "C" int fsync(int fd) {
    if (fails(FAULT_FSYNC))
        return -1;
    return static_cast<int>(syscall(SYS_fsync, fd));
}

extern "C" int ftruncate(int fd, off_t length) {
    if (fails(FAULT_FTRUNCATE))
        return -1;
    return static_cast<int>(syscall(SYS_ftruncate, fd, length));
}

extern "C" int rename(const char *from, const char *to) {
    if (fails(FAULT_RENAME))
        return -1;
    return static_cast<int>(syscall(SYS_renameat, AT_FDCWD, from, AT_FDCWD, to));
}
