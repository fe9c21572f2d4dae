#include "clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// The real clock counts hundredths of a second: 200 ms apart, two readings
// differ by about 20.
TEST(ProcessClock, CountsHundredthsOfASecond) {
    uint32_t first = process_clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint32_t second = process_clock();
    EXPECT_GE(second - first, 19u);
    EXPECT_LE(second - first, 30u);
}

// A held table is tried again once a second for five minutes: the wait is a
// second, neither none nor two, with room for a loaded machine.
TEST(ProcessClock, WaitASecondWaitsAboutASecond) {
    auto before = std::chrono::steady_clock::now();
    wait_a_second();
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - before)
                      .count();
    EXPECT_GE(waited, 990);
    EXPECT_LE(waited, 1500);
}

} // namespace
