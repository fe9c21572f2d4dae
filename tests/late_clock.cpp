// Linked into the program in place of the process clock: as the scripted
// clock unscripted, every reading 30 s after the one before, but the last
// measurement makes a file named kruv-waiting in the current folder and
// waits until one named kruv-go appears (at most a minute), then removes
// both, so that another program can take frim.cpu before the table is
// written. A held table is tried again every tenth of a second.
#include "platform/clock.h"

#include <chrono>
#include <cstdio>
#include <thread>

uint32_t process_clock() {
    // Two readings a measurement, sixteen measurements.
    static int readings;
    if (++readings == 32) {
        if (FILE *waiting = fopen("kruv-waiting", "wb"))
            fclose(waiting);
        for (int waited = 0; waited < 60000; waited += 50) {
            if (FILE *go = fopen("kruv-go", "rb")) {
                fclose(go);
                remove("kruv-go");
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        remove("kruv-waiting");
    }
    return static_cast<uint32_t>(readings) * 3000;
}

void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
