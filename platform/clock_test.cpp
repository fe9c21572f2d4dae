#include "clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The real clock counts hundredths of a second: over a sleep of 200 ms, it
// moves by at least 19, and by no more than the hundredths that passed
// around its two readings, however long a loaded machine made them.
TEST(ProcessClock, CountsHundredthsOfASecond) {
    auto before = std::chrono::steady_clock::now();
    uint32_t first = process_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint32_t second = process_clock();
    auto passed = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - before)
                      .count();
    EXPECT_GE(second - first, 19u);
    EXPECT_LE(second - first, static_cast<uint32_t>(passed / 10 + 1));
}

// A held table is tried again once a second for five minutes: the wait
// waits that second. How much longer a loaded machine makes it is not the
// wait's.
TEST(ProcessClock, WaitASecondWaitsASecond) {
    auto before = std::chrono::steady_clock::now();
    wait_a_second();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - before)
                      .count();
    EXPECT_GE(waited, 990);
}

} // namespace
