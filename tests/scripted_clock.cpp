/*
 * Answers each clock reading from the scripted values first, then from the planned measurements,
 * then by a fixed step. Both scripts are kept by pointer, so the caller's arrays must outlive
 * their readings. Setting either one drops the other and restarts the count.
 */
#include "scripted_clock.h"

#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {
const uint32_t *readings;
int reading_count;
const ScriptedMeasurement *plan;
int plan_count;
int plan_index;
int32_t run_in_measurement;
uint32_t now;
int taken;
} // namespace

void script_clock_readings(const uint32_t *script, int count) {
    readings = script;
    reading_count = count;
    plan = nullptr;
    taken = 0;
}

void script_measurements(const ScriptedMeasurement *script, int count, uint32_t start) {
    plan = script;
    plan_count = count;
    plan_index = 0;
    run_in_measurement = -1;
    now = start;
    reading_count = 0;
    taken = 0;
}

int clock_readings_taken() {
    return taken;
}

uint32_t process_clock() {
    ++taken;
    if (reading_count > 0) {
        --reading_count;
        now = *readings++;
        return now;
    }
    if (plan != nullptr && plan_index < plan_count) {
        const ScriptedMeasurement &m = plan[plan_index];
        if (run_in_measurement < 0) {
            run_in_measurement = 0;
            return now;
        }
        // With start 100, runs 3 and ticks 50, the readings are 100, 101, 101, 150, and the next
        // measurement starts at 150.
        ++run_in_measurement;
        if (run_in_measurement < m.runs)
            return now + 1;
        now += m.ticks;
        ++plan_index;
        run_in_measurement = -1;
        return now;
    }
    now += 3000;
    return now;
}

// A held table is tried again at once, but not in a busy loop.
void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
