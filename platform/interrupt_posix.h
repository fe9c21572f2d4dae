// What must be undone when a signal such as SIGINT, SIGTERM or SIGHUP ends
// the program: a half-written temporary file and a terminal left without
// echo. While either is pending those signals are caught, the cleanup done,
// and the program then ends by the same signal.
#pragma once

#include <csignal>
#include <termios.h>

// path must stay valid until cleared with nullptr.
void set_pending_temp_file(const char *path);
// Clearing with nullptr does not touch the terminal.
void set_pending_terminal(int fd, const termios *saved);

// Keeps the three signals from arriving between a change and its record.
void block_interrupts(sigset_t *previous);
void restore_interrupts(const sigset_t *previous);
