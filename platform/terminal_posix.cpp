#include "terminal_posix.h"

#include "key.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// Read and changed by the signal handlers, through restore_terminal, as
// well as by the key wait, which holds the signals while it calls in here.
volatile sig_atomic_t terminal_fd = -1;
volatile sig_atomic_t in_one_key_mode;
volatile sig_atomic_t gone;
termios saved;
termios one_key;

} // namespace

void restore_terminal() {
    if (terminal_fd >= 0 && in_one_key_mode) {
        tcsetattr(terminal_fd, TCSANOW, &saved);
        in_one_key_mode = 0;
    }
}

bool terminal_take(int fd) {
    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    saved = settings;
    one_key = settings;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    terminal_fd = fd;
    gone = 0;
    in_one_key_mode = tcsetattr(fd, TCSANOW, &one_key) == 0;
    return in_one_key_mode;
}

// Only the foreground may set the terminal; from the background the wait
// goes on without touching it.
TerminalState terminal_take_again() {
    if (!in_one_key_mode && !gone) {
        pid_t foreground = tcgetpgrp(terminal_fd);
        if (foreground < 0 && (errno == EIO || errno == ENOTTY))
            gone = 1;
        else if (foreground == getpgrp() && tcsetattr(terminal_fd, TCSANOW, &one_key) == 0)
            in_one_key_mode = 1;
    }
    return in_one_key_mode ? TERMINAL_ONE_KEY : gone ? TERMINAL_GONE : TERMINAL_GIVEN_BACK;
}

void terminal_give_back() {
    restore_terminal();
    terminal_fd = -1;
}
