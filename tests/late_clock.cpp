// Linked into the program in place of the process clock: as the scripted
// clock unscripted, every reading 30 s after the one before, but the last
// measurement lasts 5 s of real time, so that another program can take
// frim.cpu before the table is written. A held table is tried again every
// tenth of a second.
#include "platform/clock.h"

#include <chrono>
#include <thread>

uint32_t process_clock() {
    // Two readings a measurement, sixteen measurements.
    static int readings;
    if (++readings == 32)
        std::this_thread::sleep_for(std::chrono::seconds(5));
    return static_cast<uint32_t>(readings) * 3000;
}

void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
