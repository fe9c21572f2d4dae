/*
 * Finds no copy for any name and leaves the caller's buffer unwritten.
 */
#include "table_copy.h"

bool old_programs_copy(const char *, char *, size_t) {
    return false;
}
