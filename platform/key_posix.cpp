#include "key.h"

#include "ending_signals_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The bytes of one key arrive together; a person types the next key later.
constexpr int REST_OF_KEY_MS = 30;
constexpr int BACKGROUND_CHECK_MS = 200;

bool next_byte_of_key(int fd, unsigned char *byte) {
    pollfd ready = {fd, POLLIN, 0};
    int n;
    do
        n = poll(&ready, 1, REST_OF_KEY_MS);
    while (n < 0 && errno == EINTR);
    return n == 1 && read(fd, byte, 1) == 1;
}

// Arrows and function keys send an escape sequence, a letter beyond ASCII
// several UTF-8 bytes: either is one key.
void take_rest_of_key(int fd, unsigned char first) {
    unsigned char byte;
    if (first == 0x1b) {
        while (next_byte_of_key(fd, &byte)) {
        }
        return;
    }
    int continuation = first >= 0xf0 ? 3 : first >= 0xe0 ? 2 : first >= 0xc0 ? 1 : 0;
    while (continuation-- > 0 && next_byte_of_key(fd, &byte)) {
    }
}

} // namespace

void wait_key() {
    int fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return;
    termios saved;
    if (tcgetattr(fd, &saved) != 0) {
        close(fd);
        return;
    }
    termios one_key = saved;
    one_key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    one_key.c_cc[VMIN] = 1;
    one_key.c_cc[VTIME] = 0;

    if (enter_key_mode(fd, &saved, &one_key)) {
        for (;;) {
            // Stopped and then continued in the background, the program has
            // given the terminal back and must not read it until it is
            // brought to the foreground again.
            KeyMode mode = resume_key_mode();
            if (mode == KEY_MODE_TERMINAL_GONE)
                break; // as without a terminal
            if (mode == KEY_MODE_GIVEN_BACK) {
                poll(nullptr, 0, BACKGROUND_CHECK_MS);
                continue;
            }
            pollfd ready = {fd, POLLIN, 0};
            int n = poll(&ready, 1, -1);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 || !(ready.revents & POLLIN))
                break;
            unsigned char key;
            ssize_t got = read(fd, &key, 1);
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 1)
                take_rest_of_key(fd, key);
            break;
        }
    }
    leave_key_mode();
    close(fd);
}
