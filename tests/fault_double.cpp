// The C library's fortified pread is an inline definition of its own.
#undef _FORTIFY_SOURCE

#include "fault_double.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

// All zero means idle. The error, the signal and the step are armed independently, so one call can
// go through all three in turn.
struct Fault {
    int error;
    int pass;
    int times;
    int sig;
    void (*step)();
};
Fault faults[FAULT_CALL_COUNT];
size_t write_limit;
long full_filesystem_type;

int told(int result, struct statfs *fs) {
    if (result == 0 && full_filesystem_type != 0) {
        fs->f_type = full_filesystem_type;
        fs->f_bavail = fs->f_bfree = 0;
    }
    return result;
}

// With a limit of 4096, a request for 10000 bytes reaches the kernel as 4096, so the caller gets a
// true short count and must write the rest itself.
size_t limited(size_t size) {
    return write_limit != 0 && size > write_limit ? write_limit : size;
}

// A signal or step goes off on the very next call, even while pass still lets calls through. Each
// is cleared before it runs, so a handler or step that makes the same call does not set it off
// again.
bool fails(FaultyCall call) {
    Fault &f = faults[call];
    if (f.sig != 0) {
        int sig = f.sig;
        f.sig = 0;
        raise(sig);
    }
    if (f.step != nullptr) {
        void (*step)() = f.step;
        f.step = nullptr;
        step();
    }
    if (f.error == 0)
        return false;
    // With pass 2 and times 1, the first two calls go on, the third fails and brings times to 0,
    // and later ones go on again. A negative times is never counted down.
    if (f.pass > 0) {
        --f.pass;
        return false;
    }
    if (f.times == 0)
        return false;
    if (f.times > 0)
        --f.times;
    // Set last, because a handler or step run above may change errno.
    errno = f.error;
    return true;
}

} // namespace

void fail_call(FaultyCall call, int error, int pass, int times) {
    faults[call].error = error;
    faults[call].pass = pass;
    faults[call].times = times;
}

void signal_at(FaultyCall call, int sig) {
    faults[call].sig = sig;
}

void run_before(FaultyCall call, void (*step)()) {
    faults[call].step = step;
}

void clear_faults() {
    for (Fault &f : faults)
        f = {};
    write_limit = 0;
    full_filesystem_type = 0;
}

void limit_write_size(size_t bytes) {
    write_limit = bytes;
}

void report_full_filesystem(long type) {
    full_filesystem_type = type;
}

extern "C" int fstatfs(int fd, struct statfs *fs) {
    // Goes straight to the kernel, since calling fstatfs by name would come back to this function.
    return told(static_cast<int>(syscall(SYS_fstatfs, fd, fs)), fs);
}

extern "C" int statfs(const char *path, struct statfs *fs) {
    return told(static_cast<int>(syscall(SYS_statfs, path, fs)), fs);
}

extern "C" ssize_t write(int fd, const void *buffer, size_t size) {
    // The descriptor is tested first, so output to the standard streams uses up no pass or times.
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_write, fd, buffer, fd > STDERR_FILENO ? limited(size) : size);
}

extern "C" ssize_t pwrite(int fd, const void *buffer, size_t size, off_t offset) {
    if (fd > STDERR_FILENO && fails(FAULT_WRITE))
        return -1;
    return syscall(SYS_pwrite64, fd, buffer, limited(size), offset);
}

extern "C" ssize_t pread(int fd, void *buffer, size_t size, off_t offset) {
    if (fails(FAULT_READ))
        return -1;
    return syscall(SYS_pread64, fd, buffer, size, offset);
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

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
    if (fails(FAULT_FALLOCATE))
        return -1;
    return static_cast<int>(syscall(SYS_fallocate, fd, mode, offset, length));
}

extern "C" int unlink(const char *path) {
    if (fails(FAULT_UNLINK))
        return -1;
    return static_cast<int>(syscall(SYS_unlinkat, AT_FDCWD, path, 0));
}

extern "C" int openat(int folder, const char *path, int flags, ...) {
    if ((flags & O_CREAT) != 0 && fails(FAULT_CREATE))
        return -1;
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return static_cast<int>(syscall(SYS_openat, folder, path, flags, mode));
}

extern "C" int close(int fd) {
    if (fd > STDERR_FILENO && fails(FAULT_CLOSE)) {
        // The descriptor is really closed although failure is reported, so it does not leak. The
        // system call may overwrite errno, so the chosen error is set again after it.
        syscall(SYS_close, fd);
        errno = faults[FAULT_CLOSE].error;
        return -1;
    }
    return static_cast<int>(syscall(SYS_close, fd));
}
