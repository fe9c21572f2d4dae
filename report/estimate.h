#pragma once

#include <cstdint>

// Asks for pool sizes and prints how long the computation for each would
// take at the given throughput, until the answer 0 or the end of input.
void estimate_loop(float throughput, int32_t k, int32_t t);
