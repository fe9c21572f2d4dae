#include "key.h"

#include <conio.h>
#include <windows.h>

void wait_key() {
    // _getch reads the console itself, never the redirected standard input.
    HANDLE console =
        CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (console == INVALID_HANDLE_VALUE)
        return;
    DWORD mode;
    bool is_console = GetConsoleMode(console, &mode) != 0;
    CloseHandle(console);
    if (!is_console)
        return;
    int key = _getch();
    // Arrows and function keys come as a prefix and a second code.
    if (key == 0 || key == 0xe0)
        _getch();
}
