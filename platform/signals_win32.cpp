// On Windows the ending signals are the console's control events: Ctrl-C,
// Ctrl-Break and closing the window end the program by default, which is
// what the program wants but while it writes a file.
#include "signals.h"

#include <windows.h>

namespace {

volatile LONG event_held;
// Set but while a write is held.
HANDLE write_ended;
// Holds inside a hold, by the one thread that holds.
int hold_depth;

BOOL WINAPI hold_event(DWORD event) {
    InterlockedExchange(&event_held, 1);
    // Windows ends the program as soon as the handler of a closed window,
    // a logoff or a shutdown returns: this one returns once the write has
    // ended.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(write_ended, INFINITE);
    return TRUE;
}

} // namespace

void install_signal_handlers() {
    write_ended = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

void hold_signals(HeldSignals *) {
    if (hold_depth++ > 0)
        return;
    InterlockedExchange(&event_held, 0);
    ResetEvent(write_ended);
    SetConsoleCtrlHandler(hold_event, TRUE);
}

void release_signals(const HeldSignals *) {
    if (--hold_depth > 0)
        return;
    SetEvent(write_ended);
    SetConsoleCtrlHandler(hold_event, FALSE);
    if (InterlockedExchange(&event_held, 0) == 1)
        ExitProcess(STATUS_CONTROL_C_EXIT); // as the event would have
}

bool take_held_signal() {
    return InterlockedExchange(&event_held, 0) == 1;
}

uint32_t process_continuations() {
    return 0;
}
