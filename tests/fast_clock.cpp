// Linked into the program in place of the process clock for side-by-side
// speed comparisons of builds: the real clock, running ten times faster,
// so that a case takes 3 s and its throughput is a tenth of the real one.
#include "platform/clock.h"

#include <chrono>
#include <thread>

namespace {
const std::chrono::steady_clock::time_point program_start = std::chrono::steady_clock::now();
} // namespace

uint32_t process_clock() {
    auto since_start = std::chrono::steady_clock::now() - program_start;
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_start).count());
}

void wait_a_second() {
    std::this_thread::sleep_for(std::chrono::seconds(1));
}
