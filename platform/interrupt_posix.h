// What must be undone when a signal that ends the program arrives: a
// temporary file not yet in place and a terminal left in single-key mode.
// While either is pending those signals are caught, the cleanup done, and
// the program then ends by the same signal. A signal that the program was
// started with ignored stays ignored.
#pragma once

#include <csignal>
#include <termios.h>

// path must stay valid until cleared with nullptr.
void set_pending_temp_file(const char *path);

// The key wait's terminal fd, as it was (saved) and in single-key mode
// (one_key). Puts the terminal in single-key mode; false when it cannot.
// Either way, leave_key_mode ends the wait.
bool enter_key_mode(int fd, const termios *saved, const termios *one_key);
// A stop in the wait gives the terminal back; this takes it again, once the
// program is back in the terminal's foreground. True while in single-key mode.
bool resume_key_mode();
// Gives the terminal back as it was and forgets it.
void leave_key_mode();

// Keeps those signals, and the stop from the terminal, from arriving
// between a change and its record.
void block_interrupts(sigset_t *previous);
void restore_interrupts(const sigset_t *previous);
