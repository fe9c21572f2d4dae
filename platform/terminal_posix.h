// The terminal of a key wait, owned here: its settings as they were and in
// single-key mode, taking it in the foreground, giving it back on a stop
// and on every ending signal, and knowing that it is gone. One at a time.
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

// Where the wait stands now; given back, the terminal is taken again once
// the program is back in its foreground.
TerminalState terminal_state();

// Gives the terminal back as it was and forgets it.
void terminal_give_back();
