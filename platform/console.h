// Standard output and the record of its first failure, the program's texts
// of the DOS code page, and error reports in the system's words.
#pragma once

// Writes out what standard output holds; a failure is recorded.
void flush_console();
// Records a failure of standard output found elsewhere, as the system's
// error number (errno, GetLastError), unless one was recorded before.
void console_failed(int error);
// Closes standard output. Returns the first failure's error number, or 0
// when everything printed was written.
int close_console();

// Whether standard output is the file at name, as after kruv FRIM > name.
bool console_is_file(const char *name);
// From now on, what the program prints goes nowhere, its error reports
// excepted.
void discard_console();

// Prints a text of the DOS code page, where 0x8A is e grave, on standard
// output: as e grave on a UTF-8 terminal or a Windows console, as the bytes
// themselves to a pipe, a file or any other terminal.
void print_dos_text(const char *dos_text);
// Prints a path in the code page the program names files in (Windows's
// ANSI code page) on standard output: as the console's own characters on
// a Windows console, as the bytes themselves anywhere else.
void print_path(const char *path);
// The text with 0x8A as the UTF-8 e grave, in a buffer the next call
// reuses; the text itself when nothing changes or it does not fit.
const char *utf8_text(const char *dos_text);

// "name: ", the system's text for error (an errno, a GetLastError code) in
// the user's language, and a line end, on standard error.
void print_system_error(const char *name, int error);
