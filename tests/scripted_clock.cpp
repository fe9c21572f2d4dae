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
int waits;
int step_reading, step_wait;
void (*reading_step)();
void (*wait_step)();

// A test that scripts the clock runs in the program's own process, and
// needs no pause; a whole program is held back a moment at each, for the
// test that drives it to act meanwhile.
bool in_test;

void start_script() {
    in_test = true;
    taken = 0;
    waits = 0;
    reading_step = wait_step = nullptr;
}

void run_step(void (**step)(), int at, int count) {
    if (*step != nullptr && at == count) {
        void (*once)() = *step;
        *step = nullptr;
        once();
    }
}
} // namespace

void script_clock_readings(const uint32_t *script, int count) {
    readings = script;
    reading_count = count;
    plan = nullptr;
    start_script();
}

void script_measurements(const ScriptedMeasurement *script, int count, uint32_t start) {
    plan = script;
    plan_count = count;
    plan_index = 0;
    run_in_measurement = -1;
    now = start;
    reading_count = 0;
    start_script();
}

int clock_readings_taken() {
    return taken;
}

int waits_taken() {
    return waits;
}

void run_in_reading(int reading, void (*step)()) {
    step_reading = reading;
    reading_step = step;
}

void run_in_wait(int wait, void (*step)()) {
    step_wait = wait;
    wait_step = step;
}

uint32_t process_clock() {
    ++taken;
    run_step(&reading_step, step_reading, taken);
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

// A held table is tried again at once, but in a whole program not in a
// busy loop.
void wait_a_second() {
    ++waits;
    run_step(&wait_step, step_wait, waits);
    if (!in_test)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}
