#include "terminal_posix.h"

#include "ending_signals_posix.h"

#include <cerrno>
#include <csignal>
#include <termios.h>
#include <unistd.h>

namespace {

// Read and changed by the signal steps below as well as by the key wait,
// which holds the signals while it changes them.
volatile sig_atomic_t terminal_fd = -1;
volatile sig_atomic_t in_one_key_mode;
volatile sig_atomic_t gone;
termios saved;
termios one_key;

void give_back() {
    if (terminal_fd >= 0 && in_one_key_mode) {
        tcsetattr(terminal_fd, TCSANOW, &saved);
        in_one_key_mode = 0;
    }
}

// Only the foreground may set the terminal; from the background the wait
// goes on without touching it.
void take_if_foreground() {
    if (terminal_fd < 0 || in_one_key_mode || gone)
        return;
    int saved_errno = errno;
    pid_t foreground = tcgetpgrp(terminal_fd);
    if (foreground < 0 && (errno == EIO || errno == ENOTTY))
        gone = 1;
    else if (foreground == getpgrp() && tcsetattr(terminal_fd, TCSANOW, &one_key) == 0)
        in_one_key_mode = 1;
    errno = saved_errno;
}

} // namespace

bool terminal_take(int fd) {
    static bool steps_added = false;
    if (!steps_added) {
        add_ending_cleanup(give_back);
        add_stop_steps(give_back, take_if_foreground);
        steps_added = true;
    }
    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return false;
    sigset_t previous;
    hold_ending_signals(&previous);
    saved = settings;
    one_key = settings;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;
    terminal_fd = fd;
    gone = 0;
    in_one_key_mode = tcsetattr(fd, TCSANOW, &one_key) == 0;
    bool taken = in_one_key_mode;
    release_ending_signals(&previous);
    return taken;
}

TerminalState terminal_state() {
    sigset_t previous;
    hold_ending_signals(&previous);
    take_if_foreground();
    TerminalState state = in_one_key_mode ? TERMINAL_ONE_KEY
                          : gone          ? TERMINAL_GONE
                                          : TERMINAL_GIVEN_BACK;
    release_ending_signals(&previous);
    return state;
}

void terminal_give_back() {
    sigset_t previous;
    hold_ending_signals(&previous);
    give_back();
    terminal_fd = -1;
    release_ending_signals(&previous);
}
