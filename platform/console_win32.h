// The Windows console's text.
#pragma once

#include <cstddef>

// dos_text, of the DOS code page 850, as UTF-16 in wide (at most size
// units, the terminating zero included). Returns the units written without
// the zero, or -1 when it does not fit.
int dos_to_wide(const char *dos_text, wchar_t *wide, int size);

// "name: " and the system's own words for error, a GetLastError code, then
// a line end, on standard error: through the console's Unicode output
// where it is a console, else in the ANSI code page.
void print_system_error(const char *name, unsigned long error);
