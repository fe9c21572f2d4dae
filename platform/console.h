#pragma once

// The program's texts are in the DOS code page, where the byte 0x8A is e
// grave. On a UTF-8 terminal that byte is shown as the UTF-8 e grave; to a
// pipe, a file or any other terminal the bytes go out as they are.
const char *console_text(const char *dos_text);

// The same text with 0x8A as the UTF-8 e grave, in a buffer that the next
// call reuses; the text itself when there is nothing to change or it does
// not fit.
const char *utf8_text(const char *dos_text);

// fflush(stdout), remembering the first failure of standard output.
void flush_console();
// Records a failure of standard output found elsewhere (closed at start).
void console_failed(int error);
// Writes out and closes standard output. Returns the errno of its first
// failure, or 0 when everything printed was written.
int close_console();
