#include "key.h"

#include <conio.h>
#include <windows.h>

namespace {

constexpr int CTRL_C = 3;
// Time for the console's handlers to end the program before it ends itself.
constexpr DWORD CTRL_C_GRACE_MS = 5000;

// Ends the program as the console's Ctrl-C does.
[[noreturn]] void end_as_console_ctrl_c() {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(CTRL_C_GRACE_MS);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}

} // namespace

// The console keeps no mode of the program's: _getch sets and restores it
// within the call.
void restore_terminal() {}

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
    // _getch reads the console with its Ctrl-C processing off, so Ctrl-C
    // comes as a key; it goes to the console instead, as anywhere else.
    if (key == CTRL_C)
        end_as_console_ctrl_c();
    // Arrows and function keys come as a prefix and a second code.
    if (key == 0 || key == 0xe0)
        _getch();
}
