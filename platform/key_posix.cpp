#include "key.h"

#include "interrupt_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The bytes of one key arrive together; a person types the next key later.
constexpr int REST_OF_KEY_MS = 30;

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

    set_pending_terminal(fd, &saved);
    if (tcsetattr(fd, TCSANOW, &one_key) == 0) {
        unsigned char key;
        ssize_t n;
        do
            n = read(fd, &key, 1);
        while (n < 0 && errno == EINTR);
        if (n == 1)
            take_rest_of_key(fd, key);
    }
    tcsetattr(fd, TCSANOW, &saved);
    set_pending_terminal(fd, nullptr);
    close(fd);
}
