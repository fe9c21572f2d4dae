// The calls under the console's record of failures, which each system gives
// (console_posix.cpp, console_win32.cpp); private to platform/.
#pragma once

// The system's error number of the C library's last failed output, and the
// one for a failure it did not name.
int last_output_error();
extern const int OUTPUT_FAILED;
