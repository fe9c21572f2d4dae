// Linked into a test in place of the C library's write, pwrite, pread,
// fsync, ftruncate, fallocate, openat, unlink and close (and fstatfs and
// statfs, which can be made to tell a full filesystem of another type):
// each can be made to fail with a chosen errno, to raise a signal first, or
// to run a step first.
// Writes to standard input, output and error are never failed.
#pragma once

#include <cstddef>

enum FaultyCall {
    FAULT_WRITE,
    FAULT_READ,
    FAULT_FSYNC,
    FAULT_FTRUNCATE,
    FAULT_FALLOCATE,
    FAULT_CREATE, // openat with O_CREAT
    FAULT_UNLINK,
    FAULT_CLOSE,
    FAULT_CALL_COUNT
};

// After `pass` more calls that succeed, the next `times` calls fail with
// `error` (times < 0: all of them). write and pwrite count as one call.
void fail_call(FaultyCall call, int error, int pass = 0, int times = 1);
// The next such call raises sig first, then goes on as the real call.
void signal_at(FaultyCall call, int sig);
// The next such call runs step first, then goes on as the real call.
void run_before(FaultyCall call, void (*step)());
void clear_faults();
// Each write and pwrite writes at most `bytes` (0: no limit), as a full
// disk or a signal may cut one short.
void limit_write_size(size_t bytes);
// fstatfs and statfs tell this filesystem type, with no block left
// (0: the real answer).
void report_full_filesystem(long type);
