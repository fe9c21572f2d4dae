/*
 * Measures time on the steady clock, which setting the system's time does not move, and offers a
 * one-second sleep.
 */
#include "clock.h"

#include <chrono>
#include <thread>

namespace {
// Taken during static initialisation, before main runs.
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();
} // namespace

uint32_t process_clock() {
    auto since_start = std::chrono::steady_clock::now() - program_start;
    auto hundredths =
        std::chrono::duration_cast<std::chrono::duration<int64_t, std::centi>>(since_start);
    // Keeps the low 32 bits: 2^32 + 5 hundredths read as 5.
    return static_cast<uint32_t>(hundredths.count());
}

void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}
