#include "console_win32.h"

#include "console_text.h"

#include <cstdio>
#include <windows.h>

namespace {
constexpr UINT DOS_CODE_PAGE = 850;
}

int dos_to_wide(const char *dos_text, wchar_t *wide, int size) {
    int units = MultiByteToWideChar(DOS_CODE_PAGE, 0, dos_text, -1, wide, size);
    return units > 0 ? units - 1 : -1;
}

// A console shows the text through its Unicode output, so that e grave is
// e grave whatever the console's code page; a file or a pipe gets the DOS
// bytes as they are.
void print_dos_text(const char *dos_text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    static wchar_t wide[512];
    int units = -1;
    if (GetConsoleMode(output, &mode) != 0)
        units = dos_to_wide(dos_text, wide, sizeof wide / sizeof wide[0]);
    if (units < 0) {
        printf("%s", dos_text);
        return;
    }
    // What stdio holds goes out first, so that nothing changes order.
    fflush(stdout);
    DWORD written;
    WriteConsoleW(output, wide, static_cast<DWORD>(units), &written, nullptr);
}
