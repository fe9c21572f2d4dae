#pragma once

#include <cstdint>

// The interactive estimate; returns when the user answers 0, or when
// standard input ends.
void run_dialogue();

// Reads characters until one of `letters` comes, and returns it; EOF at the
// end of input.
int read_choice(const char *letters);

// Asks until the answer is a ticket size from 3 to 10; EOF at the end of input.
int32_t read_ticket_size();
