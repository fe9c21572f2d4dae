// Writing a file's new content so that it is never lost or left half
// written. An existing file is written over, keeping all it is (owner, mode,
// attributes, links), its old bytes read first and put back should that
// fail; a pipe or a device is written into; where there is no file, a new
// one is made whole and only then named, never in place of another. A name
// that is a symbolic link leads to the file the link finally names.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include "replace_win32.h"
#else
#include "replace_posix.h"
#endif

// What a name leads to at one moment, as far as writing it goes. Errors are
// the system's own numbers (errno, GetLastError).
struct FileFacts {
    bool exists;
    bool stream; // a pipe, a device, or a file standard output already writes to
    int error;   // why it cannot be written: opening it, or making a new file beside it
    uint64_t size;
};

enum Road {
    ROAD_NEW_FILE, // made whole, then named
    ROAD_IN_PLACE, // its own bytes overwritten, the old ones kept to put back
    ROAD_STREAM,   // written into, after whatever it was already given
    ROAD_REFUSED,
};

struct Plan {
    Road road;
    int error; // for ROAD_REFUSED
};

Plan choose_plan(const FileFacts &facts);

// Looks, before any work is done, at what name leads to and whether it can
// be written. Fails, with the error kept for report_replacement_error and
// nothing changed, when it cannot. A pipe or a device is opened here, where
// a signal can still end the wait for its reader, and kept open.
int replacement_begin(const char *name, Replacement *replacement);

// Writes content where the name leads now. On failure the file holds what
// it held before, nothing else is left behind, and -1 is returned with the
// error kept.
int replacement_commit(Replacement *replacement, const char *content, size_t size);

// "name: " and the system's text for the error of the last failed call
// above, on standard error.
void report_replacement_error(const char *name);
