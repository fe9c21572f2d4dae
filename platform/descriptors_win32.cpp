#include "descriptors.h"

// Nothing to do: the table is written through a handle of its own, never
// through a descriptor that standard output left free, and a standard
// output the program was started without fails at the C library's first
// write to it, which closing the console reports.
void open_standard_descriptors() {}
