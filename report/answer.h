#pragma once

#include <cstdint>

// Reads a number answer from standard input as "%d" does: blanks and line
// ends skipped, an optional sign, decimal digits, and the character after
// them left unread. A number beyond 32 bits becomes INT32_MIN or INT32_MAX,
// outside every range the program asks for.
// Returns 1 with *value set; 0 when the answer holds no number, whose line
// is then dropped so that it is not read again; EOF at the end of input.
int read_number(int32_t *value);

// Reads a letter answer: characters until one of `letters` comes, the
// others skipped silently, and returns it; EOF at the end of input.
int read_choice(const char *letters);
