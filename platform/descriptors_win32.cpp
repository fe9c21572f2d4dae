#include "descriptors.h"

// Nothing to do: on Windows the table is written through a handle of its
// own, never through a descriptor that standard output left free.
void open_standard_descriptors() {}
