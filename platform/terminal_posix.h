// The POSIX key wait's terminal, owned here: its settings as they were and
// in single-key mode, taking it in the foreground, giving it back
// (restore_terminal, in key.h, for the signal handlers), and knowing that
// it is gone. One at a time; each call is made with the signals held. A
// header of its own so that a test can link a scripted terminal instead.
#pragma once

enum TerminalState {
    TERMINAL_ONE_KEY,
    TERMINAL_GIVEN_BACK, // stopped and continued in the background
    TERMINAL_GONE,       // hung up, or no longer the program's
};

// Saves fd's settings and puts it in single-key mode (no echo, no lines).
// False when fd is not a terminal that can be set; terminal_give_back ends
// the wait either way.
bool terminal_take(int fd);

// After a stop the terminal is given back; this takes it again once the
// program is back in its foreground, and says where the wait stands.
TerminalState terminal_take_again();

// Gives the terminal back as it was and forgets it.
void terminal_give_back();
