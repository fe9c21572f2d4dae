// The ending signals are those that end a program by default and can be
// caught; the stop is SIGTSTP, from the terminal's Ctrl-Z. What they must
// not leave behind: a temporary file not yet in place, and a terminal in
// single-key mode. While either is pending the ending signals are caught,
// the cleanup done, and the program then ends by the same signal. A signal
// that the program was started with ignored stays ignored.
#pragma once

#include <csignal>
#include <termios.h>

// path must stay valid until cleared with nullptr.
void set_pending_temp_file(const char *path);

// The key wait's terminal fd, as it was (saved) and in single-key mode
// (one_key). Puts the terminal in single-key mode; false when it cannot.
// Either way, leave_key_mode ends the wait.
bool enter_key_mode(int fd, const termios *saved, const termios *one_key);

enum KeyMode {
    KEY_MODE_ON,
    KEY_MODE_GIVEN_BACK, // stopped and continued in the background
    KEY_MODE_TERMINAL_GONE,
};
// The stop gives the terminal back; this takes it again once the program
// is back in the terminal's foreground.
KeyMode resume_key_mode();
// Gives the terminal back as it was and forgets it.
void leave_key_mode();

// Keeps the ending signals and the stop from arriving between a change and
// its record, or while a file is being rewritten.
void hold_ending_signals(sigset_t *previous);
void release_ending_signals(const sigset_t *previous);
