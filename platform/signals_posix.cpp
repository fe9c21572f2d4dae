#include "signals.h"

#include "key.h"
#include "title.h"

#include <cerrno>
#include <csignal>
#include <unistd.h>

namespace {

const int ending_signals[] = {SIGINT,  SIGTERM, SIGHUP,  SIGPIPE,   SIGQUIT,
                              SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF};

volatile sig_atomic_t continuations;

// The ending signals and the stop.
void held_set(sigset_t *set) {
    sigemptyset(set);
    for (int sig : ending_signals)
        sigaddset(set, sig);
    sigaddset(set, SIGTSTP);
}

// Handlers block all of these while they run, and SIGCONT's handler; and
// SIGTTOU, so that the terminal can be set without the program being
// stopped.
void handler_mask(sigset_t *mask) {
    held_set(mask);
    sigaddset(mask, SIGCONT);
    sigaddset(mask, SIGTTOU);
}

// Reads of answers interrupted by a stop or a continuation go on: they
// must not end as if input had ended.
void set_handler(int sig, void (*handler)(int)) {
    struct sigaction action = {};
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    handler_mask(&action.sa_mask);
    sigaction(sig, &action, nullptr);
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
    restore_terminal();
    restore_title();
    raise_default(sig);
}

// What is given back before the stop is taken again by its owner once the
// program runs on: SIGCONT's handler only counts, and interrupts the waits.
void on_stop(int) {
    int saved_errno = errno;
    restore_terminal();
    restore_title();
    raise_default(SIGTSTP);
    set_handler(SIGTSTP, on_stop);
    errno = saved_errno;
}

void on_continue(int) {
    continuations = continuations + 1;
}

// Only where the program was not started with the signal ignored.
void install(int sig, void (*handler)(int)) {
    struct sigaction previous;
    sigaction(sig, nullptr, &previous);
    if (previous.sa_handler == SIG_DFL)
        set_handler(sig, handler);
}

} // namespace

void install_signal_handlers() {
    // A write beyond the file size limit fails with EFBIG, which the
    // program reports, instead of ending it.
    signal(SIGXFSZ, SIG_IGN);
    for (int sig : ending_signals)
        install(sig, on_ending_signal);
    install(SIGTSTP, on_stop);
    install(SIGCONT, on_continue);
}

void hold_signals(HeldSignals *previous) {
    sigset_t set;
    held_set(&set);
    sigaddset(&set, SIGCONT);
    sigprocmask(SIG_BLOCK, &set, previous);
}

void release_signals(const HeldSignals *previous) {
    sigprocmask(SIG_SETMASK, previous, nullptr);
}

bool take_held_signal() {
    sigset_t pending;
    sigpending(&pending);
    for (int sig : ending_signals) {
        if (sigismember(&pending, sig)) {
            sigset_t only;
            sigemptyset(&only);
            sigaddset(&only, sig);
            int taken;
            sigwait(&only, &taken);
            return true;
        }
    }
    return false;
}

uint32_t process_continuations() {
    return static_cast<uint32_t>(continuations);
}
