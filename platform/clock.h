// The process clock.
#pragma once

#include <cstdint>

// Hundredths of a second since the program started, wrapping modulo 2^32.
uint32_t process_clock();
