#include "key.h"

#include "signals.h"
#include "terminal_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

namespace {

// The bytes of one key arrive together; a person types the next key later.
constexpr timespec REST_OF_KEY = {0, 30 * 1000 * 1000};
constexpr timespec BACKGROUND_CHECK = {0, 200 * 1000 * 1000};

bool next_byte_of_key(int fd, unsigned char *byte, const sigset_t *outside) {
    pollfd ready = {fd, POLLIN, 0};
    int n;
    do
        n = ppoll(&ready, 1, &REST_OF_KEY, outside);
    while (n < 0 && errno == EINTR);
    return n == 1 && read(fd, byte, 1) == 1;
}

// Arrows and function keys send an escape sequence, a letter beyond ASCII
// several UTF-8 bytes: either is one key.
void take_rest_of_key(int fd, unsigned char first, const sigset_t *outside) {
    unsigned char byte;
    if (first == 0x1b) {
        while (next_byte_of_key(fd, &byte, outside)) {
        }
        return;
    }
    int continuation = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    while (continuation-- > 0 && next_byte_of_key(fd, &byte, outside)) {
    }
}

} // namespace

void wait_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The ending signals and the stop arrive only inside the waits, which
    // unblock them as they begin (ppoll): a stop just after the terminal's
    // state is looked at interrupts the wait that follows, so the wait
    // never sleeps on a terminal given back, in line mode and with echo.
    HeldSignals outside;
    hold_signals(&outside);
    if (terminal_take(fd)) {
        for (;;) {
            TerminalState state = terminal_take_again();
            if (state == TERMINAL_GONE)
                break; // as without a terminal
            // Stopped and then continued in the background, the program
            // must not read the terminal until it is brought back to the
            // foreground.
            if (state == TERMINAL_GIVEN_BACK) {
                ppoll(nullptr, 0, &BACKGROUND_CHECK, &outside);
                continue;
            }
            pollfd ready = {fd, POLLIN, 0};
            int n = ppoll(&ready, 1, nullptr, &outside);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || !(ready.revents & POLLIN))
                break;
            unsigned char key;
            ssize_t got = read(fd, &key, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 1)
                take_rest_of_key(fd, key, &outside);
            break;
        }
    }
    terminal_give_back();
    release_signals(&outside);
    close(fd);
}
