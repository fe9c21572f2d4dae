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
size_t write_limit;

size_t limited(size_t size) {
    return write_limit != 0 && size > write_limit ? write_limit : size;
}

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
    write_limit = 0;
}

void limit_write_size(size_t bytes) {
    write_limit = bytes;
}

extern "C" ssize_t write(int fd, const void *buffer, size_t size) {
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_write, fd, buffer, fd > STDERR_FILENO ? limited(size) : size);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset) {
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_pwrite64, fd, buffer, limited(size), offset);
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

extern "C" int renameat(int from_folder, const char *from, int to_folder, const char *to) {
    if (fails(FAULT_RENAME))
        return -1;
    return static_cast<int>(syscall(SYS_renameat, from_folder, from, to_folder, to));
}

extern "C" int fchmod(int fd, mode_t mode) {
    if (fails(FAULT_FCHMOD))
        return -1;
    return static_cast<int>(syscall(SYS_fchmod, fd, mode));
}
