// Standard output, and the record of its first failure.
#pragma once

// fflush(stdout), remembering the first failure of standard output.
void flush_console();
// Records a failure of standard output found elsewhere (closed at start).
void console_failed(int error);
// Writes out and closes standard output. Returns the errno of its first
// failure, or 0 when everything printed was written.
int close_console();
