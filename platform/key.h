// The key wait and its terminal.
#pragma once

// Waits for one key at the terminal, without echo and without Enter, and
// leaves standard input as it was. Returns at once when there is no terminal.
void wait_key();

// Gives a terminal in single-key mode back as it was: called by the signal
// handlers before the program ends or stops, so async-signal-safe, and
// harmless when no key wait holds the terminal.
void restore_terminal();
