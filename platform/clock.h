#pragma once

#include <cstdint>

// Hundredths of a second since the program started, wrapping modulo 2^32.
uint32_t process_clock();

// How many times the program has been continued after a stop so far. Time
// spent stopped passes on the clock without any work being done, so a
// measurement across a change of this count is not a measurement.
uint32_t process_continuations();
