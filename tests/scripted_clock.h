// A process clock for tests. Unscripted, every reading is 3000 ticks (30 s)
// after the one before, so each measurement makes exactly one run.
#pragma once

#include <cstdint>

// The next readings, one by one; unscripted steps follow the last of them.
void script_clock_readings(const uint32_t *readings, int count);

// A measurement of `runs` runs whose last reading comes `ticks` after its start.
struct ScriptedMeasurement {
    int32_t runs;
    uint32_t ticks;
};
// Plans the next measurements, starting from the reading `start`.
void script_measurements(const ScriptedMeasurement *plan, int count, uint32_t start);

int clock_readings_taken();
// The pauses of a second the program has taken since the last script.
int waits_taken();
// Runs step once, in the reading or the pause of that number (from 1) since
// the last script.
void run_in_reading(int reading, void (*step)());
void run_in_wait(int wait, void (*step)());

// From scripted_continuations.cpp, for tests without the signal code: the
// program is stopped and continued once `readings` more readings have been
// taken.
void script_continuation_after(int readings);
