#include "ending_signals_posix.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGXFSZ, SIGQUIT,
                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int ENDING_SIGNAL_COUNT = sizeof ending_signals / sizeof ending_signals[0];

const char *volatile temp_file_path;
volatile sig_atomic_t terminal_fd = -1;
// False while the terminal is given back during a stop.
volatile sig_atomic_t terminal_in_key_mode;
// Set once the terminal has hung up or is no longer the program's.
volatile sig_atomic_t terminal_gone;
termios terminal_saved;
termios terminal_one_key;
bool armed;
bool caught[ENDING_SIGNAL_COUNT];
bool tstp_caught;

// The ending signals and the stop.
void held_set(sigset_t *set) {
    sigemptyset(set);
    for (int sig : ending_signals)
        sigaddset(set, sig);
    sigaddset(set, SIGTSTP);
}

// Handlers block all of these while they run; SIGTTOU too, so that a
// handler may set the terminal from the background without being stopped.
void handler_mask(sigset_t *mask) {
    held_set(mask);
    sigaddset(mask, SIGTTOU);
}

void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    handler_mask(&action.sa_mask);
    sigaction(sig, &action, nullptr);
}

void give_back_terminal() {
    if (terminal_fd >= 0 && terminal_in_key_mode) {
        tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
        terminal_in_key_mode = 0;
    }
}

// Only the foreground may set the terminal; from the background the wait
// goes on without touching it.
void take_terminal_if_foreground() {
    if (terminal_fd < 0 || terminal_in_key_mode || terminal_gone)
        return;
    pid_t foreground = tcgetpgrp(terminal_fd);
    if (foreground < 0 && (errno == EIO || errno == ENOTTY))
        terminal_gone = 1;
    else if (foreground == getpgrp() && tcsetattr(terminal_fd, TCSANOW, &terminal_one_key) == 0)
        terminal_in_key_mode = 1;
}

// Lets the signal have its default effect now, from inside its handler.
void raise_default(int sig) {
    set_handler(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void on_ending_signal(int sig) {
    give_back_terminal();
    if (temp_file_path != nullptr)
        unlink(temp_file_path);
    raise_default(sig);
}

// The stop in a key wait: the terminal is given back while stopped.
void on_terminal_stop(int) {
    int saved_errno = errno;
    give_back_terminal();
    raise_default(SIGTSTP);
    // Continued.
    set_handler(SIGTSTP, on_terminal_stop);
    take_terminal_if_foreground();
    errno = saved_errno;
}

// False for a signal that the program was started with ignored.
bool install(int sig, void (*handler)(int)) {
    struct sigaction previous;
    sigaction(sig, nullptr, &previous);
    if (previous.sa_handler != SIG_DFL)
        return false;
    set_handler(sig, handler);
    return true;
}

void update_handlers() {
    bool wanted = temp_file_path != nullptr || terminal_fd >= 0;
    if (wanted && !armed) {
        for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i)
            caught[i] = install(ending_signals[i], on_ending_signal);
        armed = true;
    } else if (!wanted && armed) {
        for (int i = 0; i < ENDING_SIGNAL_COUNT; ++i)
            if (caught[i])
                set_handler(ending_signals[i], SIG_DFL);
        armed = false;
    }
    if (terminal_fd >= 0 && !tstp_caught) {
        tstp_caught = install(SIGTSTP, on_terminal_stop);
    } else if (terminal_fd < 0 && tstp_caught) {
        set_handler(SIGTSTP, SIG_DFL);
        tstp_caught = false;
    }
}

} // namespace

void hold_ending_signals(sigset_t *previous) {
    sigset_t set;
    held_set(&set);
    sigprocmask(SIG_BLOCK, &set, previous);
}

void release_ending_signals(const sigset_t *previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

void set_pending_temp_file(const char *path) {
    sigset_t previous;
    hold_ending_signals(&previous);
    temp_file_path = path;
    update_handlers();
    release_ending_signals(&previous);
}

bool enter_key_mode(int fd, const termios *saved, const termios *one_key) {
    sigset_t previous;
    hold_ending_signals(&previous);
    terminal_saved = *saved;
    terminal_one_key = *one_key;
    terminal_fd = fd;
    terminal_gone = 0;
    update_handlers();
    bool entered = tcsetattr(fd, TCSANOW, one_key) == 0;
    terminal_in_key_mode = entered;
    release_ending_signals(&previous);
    return entered;
}

KeyMode resume_key_mode() {
    sigset_t previous;
    hold_ending_signals(&previous);
    take_terminal_if_foreground();
    KeyMode mode = terminal_in_key_mode ? KEY_MODE_ON
                   : terminal_gone      ? KEY_MODE_TERMINAL_GONE
                                        : KEY_MODE_GIVEN_BACK;
    release_ending_signals(&previous);
    return mode;
}

void leave_key_mode() {
    sigset_t previous;
    hold_ending_signals(&previous);
    give_back_terminal();
    terminal_fd = -1;
    update_handlers();
    release_ending_signals(&previous);
}
