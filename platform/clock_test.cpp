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

} // namespace
