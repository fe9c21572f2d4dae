// Linked in place of the signal code's continuation count, where the
// program's signal code is not: the program is stopped and continued once
// the scripted clock has given a number of readings.
#include "scripted_clock.h"

#include "platform/signals.h"

namespace {
int continuation_at = -1;
uint32_t continuations;
} // namespace

void script_continuation_after(int readings) {
    continuation_at = clock_readings_taken() + readings;
}

uint32_t process_continuations() {
    if (continuation_at >= 0 && clock_readings_taken() >= continuation_at) {
        ++continuations;
        continuation_at = -1;
    }
    return continuations;
}
