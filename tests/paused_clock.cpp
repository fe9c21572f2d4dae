// Linked into the program in place of the process clock: the program stops
// itself (SIGSTOP) at its first reading, in the first measurement, so that
// a test can change what frim.cpu leads to while the table is measured.
// Every measurement then takes one run of exactly 30 s.
#include "platform/clock.h"

#include <csignal>

uint32_t process_clock() {
    static bool stopped;
    static uint32_t now;
    if (!stopped) {
        stopped = true;
        raise(SIGSTOP);
    }
    now += 3000;
    return now;
}

uint32_t process_continuations() {
    return 0;
}
