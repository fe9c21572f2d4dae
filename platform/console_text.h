// The program's texts are in the DOS code page, where the byte 0x8A is e
// grave, the one letter beyond ASCII that the program prints.
#pragma once

// Prints a text of the DOS code page on standard output. On a UTF-8
// terminal 0x8A is shown as the UTF-8 e grave, on a Windows console as
// e grave whatever its code page; to a pipe, a file or any other terminal
// the bytes go out as they are.
void print_dos_text(const char *dos_text);

// The same text with 0x8A as the UTF-8 e grave, in a buffer that the next
// call reuses; the text itself when there is nothing to change or it does
// not fit.
const char *utf8_text(const char *dos_text);
