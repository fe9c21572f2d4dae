// The process clock, and the pause between two tries of a held table.
#pragma once

#include <cstdint>

// Hundredths of a second since the program started, wrapping modulo 2^32.
uint32_t process_clock();

// Returns a second later; an ending signal still ends the program meanwhile.
void wait_a_second();
