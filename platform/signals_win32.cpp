// On Windows the ending signals are the console's control events: Ctrl-C,
// Ctrl-Break and closing the window end the program by default, which is
// what the program wants but while it writes a file.
#include "signals.h"

#include <windows.h>

namespace {

// Time for the console's handlers to end the program before it ends itself.
constexpr DWORD CTRL_C_GRACE_MS = 5000;

volatile LONG event_held;

BOOL WINAPI hold_event(DWORD) {
    InterlockedExchange(&event_held, 1);
    return TRUE;
}

} // namespace

void install_signal_handlers() {}

void hold_ending_signals(HeldSignals *) {
    InterlockedExchange(&event_held, 0);
    SetConsoleCtrlHandler(hold_event, TRUE);
}

void release_ending_signals(const HeldSignals *) {
    SetConsoleCtrlHandler(hold_event, FALSE);
    if (InterlockedExchange(&event_held, 0) == 1)
        ExitProcess(STATUS_CONTROL_C_EXIT); // as the event would have
}

void end_as_console_ctrl_c() {
    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
    Sleep(CTRL_C_GRACE_MS);
    ExitProcess(STATUS_CONTROL_C_EXIT);
}
