#include "interrupt_posix.h"

#include <csignal>
#include <unistd.h>

namespace {

// Besides the three that stop a program on request, a closed output pipe and
// the file size limit end it too.
const int stop_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};
constexpr int STOP_SIGNAL_COUNT = sizeof stop_signals / sizeof stop_signals[0];

const char *volatile temp_file_path;
volatile sig_atomic_t terminal_fd = -1;
termios terminal_saved;
bool armed;
bool caught[STOP_SIGNAL_COUNT];

void restore_terminal() {
    if (terminal_fd >= 0)
        tcsetattr(terminal_fd, TCSANOW, &terminal_saved);
}

// Lets the signal have its default effect now, from inside its handler.
void raise_default(int sig) {
    signal(sig, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, sig);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(sig);
}

void on_stop_signal(int sig) {
    restore_terminal();
    if (temp_file_path != nullptr)
        unlink(temp_file_path);
    raise_default(sig);
}

// Ctrl-Z in a key wait: give the terminal back while stopped and take the
// wait up again after fg.
void on_terminal_stop(int) {
    termios waiting;
    bool in_wait = terminal_fd >= 0 && tcgetattr(terminal_fd, &waiting) == 0;
    restore_terminal();
    raise_default(SIGTSTP);
    // Continued.
    signal(SIGTSTP, on_terminal_stop);
    if (in_wait)
        tcsetattr(terminal_fd, TCSANOW, &waiting);
}

void install(int sig, void (*handler)(int), bool *installed) {
    struct sigaction previous;
    sigaction(sig, nullptr, &previous);
    *installed = previous.sa_handler == SIG_DFL;
    if (!*installed)
        return; // an ignored signal stays ignored
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    for (int other : stop_signals)
        sigaddset(&action.sa_mask, other);
    sigaction(sig, &action, nullptr);
}

bool tstp_caught;

void update_handlers() {
    bool wanted = temp_file_path != nullptr || terminal_fd >= 0;
    if (wanted && !armed) {
        for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
            install(stop_signals[i], on_stop_signal, &caught[i]);
        armed = true;
    } else if (!wanted && armed) {
        for (int i = 0; i < STOP_SIGNAL_COUNT; ++i)
            if (caught[i])
                signal(stop_signals[i], SIG_DFL);
        armed = false;
    }
    if (terminal_fd >= 0 && !tstp_caught)
        install(SIGTSTP, on_terminal_stop, &tstp_caught);
    else if (terminal_fd < 0 && tstp_caught) {
        signal(SIGTSTP, SIG_DFL);
        tstp_caught = false;
    }
}

} // namespace

void block_interrupts(sigset_t *previous) {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : stop_signals)
        sigaddset(&set, sig);
    sigaddset(&set, SIGTSTP);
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

void set_pending_terminal(int fd, const termios *saved) {
    sigset_t previous;
    block_interrupts(&previous);
    if (saved != nullptr) {
        terminal_saved = *saved;
        terminal_fd = fd;
    } else {
        terminal_fd = -1;
    }
    update_handlers();
    restore_interrupts(&previous);
}
