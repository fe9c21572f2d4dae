// Linked into the program in place of the process clock: the program stops
// itself (SIGSTOP) at its first reading, in the first measurement, so that
// a test can change what frim.cpu leads to while the table is measured.
// The reading after the stop comes 60 s later, the time spent stopped
// included; then every reading comes 30 s after the one before. The real
// continuation count goes with it: only a measurement made again after the
// continuation, in one run of 30 s, gives the first case's true value.
#include "platform/clock.h"

#include <chrono>
#include <csignal>
#include <thread>

uint32_t process_clock() {
    static int readings;
    static uint32_t now;
    if (readings++ == 0) {
        raise(SIGSTOP);
        return now;
    }
    now += readings == 2 ? 6000 : 3000;
    return now;
}

// A held table is tried again at once, but not in a busy loop.
void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
