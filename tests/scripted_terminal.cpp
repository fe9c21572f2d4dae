// Linked in place of the terminal module: a terminal always in single-key
// mode, and a stop raised just after the key wait first looks at it, the
// moment between its check and its wait. The second look ends the wait.
#include "scripted_terminal.h"

#include "platform/key.h"
#include "platform/terminal_posix.h"

#include <csignal>

int terminal_looks;

bool terminal_take(int) {
    return true;
}

TerminalState terminal_take_again() {
    if (++terminal_looks == 1) {
        raise(SIGTSTP);
        return TERMINAL_ONE_KEY;
    }
    return TERMINAL_GONE;
}

void terminal_give_back() {}

void restore_terminal() {}
