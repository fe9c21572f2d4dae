#include "interrupt_posix.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

// Every signal that ends a program by default and can be caught.
const int stop_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGXFSZ, SIGQUIT,
                            SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};
constexpr int STOP_SIGNAL_COUNT = sizeof stop_signals / sizeof stop_signals[0];

const char *volatile temp_file_path;
volatile sig_atomic_t terminal_fd = -1;
// False while the terminal is given back during a stop.
volatile sig_atomic_t terminal_in_key_mode;
termios terminal_saved;
termios terminal_one_key;
bool armed;
bool caught[STOP_SIGNAL_COUNT];
bool tstp_caught;

// The signals that interrupt: those that end the program, and the stop.
void interrupt_set(sigset_t *set) {
    sigemptyset(set);
    for (int sig : stop_signals)
        sigaddset(set, sig);
    sigaddset(set, SIGTSTP);
}

// Handlers block all of these while they run; SIGTTOU too, so that a
// handler may set the terminal from the background without being stopped.
void handler_mask(sigset_t *mask) {
    interrupt_set(mask);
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
    if (terminal_fd >= 0 && !terminal_in_key_mode && tcgetpgrp(terminal_fd) == getpgrp() &&
        tcsetattr(terminal_fd, TCSANOW, &terminal_one_key) == 0)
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

void on_stop_signal(int sig) {
    give_back_terminal();
    if (temp_file_path != nullptr)
        unlink(temp_file_path);
    raise_default(sig);
}

// Ctrl-Z in a key wait: the terminal is given back while stopped.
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
        for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
            caught[i] = install(stop_signals[i], on_stop_signal);
        armed = true;
    } else if (!wanted && armed) {
        for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
            if (caught[i])
                set_handler(stop_signals[i], SIG_DFL);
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

void block_interrupts(sigset_t *previous) {
    sigset_t set;
    interrupt_set(&set);
    sigprocmask(SIG_BLOCK, &set, previous);
}

void restore_interrupts(const sigset_t *previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

void set_pending_temp_file(const char *path) {
    sigset_t previous;
    block_interrupts(&previous);
    temp_file_path = path;
    update_handlers();
    restore_interrupts(&previous);
}

bool enter_key_mode(int fd, const termios *saved, const termios *one_key) {
    sigset_t previous;
    block_interrupts(&previous);
    terminal_saved = *saved;
    terminal_one_key = *one_key;
    terminal_fd = fd;
    update_handlers();
    bool entered = tcsetattr(fd, TCSANOW, one_key) == 0;
    terminal_in_key_mode = entered;
    restore_interrupts(&previous);
    return entered;
}

bool resume_key_mode() {
    sigset_t previous;
    block_interrupts(&previous);
    take_terminal_if_foreground();
    bool in_key_mode = terminal_in_key_mode;
    restore_interrupts(&previous);
    return in_key_mode;
}

void leave_key_mode() {
    sigset_t previous;
    block_interrupts(&previous);
    give_back_terminal();
    terminal_fd = -1;
    update_handlers();
    restore_interrupts(&previous);
}
