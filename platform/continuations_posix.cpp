#include "clock.h"

#include <csignal>

namespace {

volatile sig_atomic_t continuations;
bool counting;

void on_continue(int) {
    continuations = continuations + 1;
}

} // namespace

// Counting starts with the first call, before the first measurement. The
// handler restarts interrupted reads, so answers being typed are not lost.
uint32_t process_continuations() {
    if (!counting) {
        struct sigaction previous;
        sigaction(SIGCONT, nullptr, &previous);
        if (previous.sa_handler == SIG_DFL) {
            struct sigaction action = {};
            action.sa_handler = on_continue;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(SIGCONT, &action, nullptr);
        }
        counting = true;
    }
    return static_cast<uint32_t>(continuations);
}
