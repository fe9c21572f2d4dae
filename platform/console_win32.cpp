#include "console.h"

#include <windows.h>

// The Windows console in Italy runs code page 850, where 0x8A is e grave
// as it was on DOS; only a UTF-8 console needs the UTF-8 form.
const char *console_text(const char *dos_text) {
    DWORD mode;
    if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0 ||
        GetConsoleOutputCP() != CP_UTF8)
        return dos_text;
    return utf8_text(dos_text);
}
