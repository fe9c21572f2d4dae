/*
 * Remembers the errno of standard output's first failure for close_console to return.
 */
#include "console_output.h"

#include <cerrno>
#include <cstdio>

namespace {
int first_output_error;
}

void console_failed(int error) {
    if (first_output_error == 0)
        first_output_error = error;
}

void flush_console() {
    if (fflush(stdout) != 0)
        console_failed(errno);
}

int close_console() {
    bool failed_before = ferror(stdout) != 0;
    if (fclose(stdout) != 0)
        console_failed(errno);
    // Comes after fclose's own errno, so EIO stands only when nothing more exact was recorded.
    if (failed_before)
        console_failed(EIO); // a write that failed outside a flush
    return first_output_error;
}
