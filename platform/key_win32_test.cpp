#include "key.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

// The tests run without a console, as under a service or CI.
TEST(KeyWait, WithoutAConsoleReturnsAtOnce) {
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 8; ++i)
        wait_key();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

} // namespace
