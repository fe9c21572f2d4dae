// Replacing a file so that it is never lost or left half written. A new
// file takes its place in one step, once it is complete and checked to have
// all the old one had; where it cannot, the content is written over the
// file itself, its old bytes kept to put back should that fail. A name that
// is a symbolic link replaces the file the link finally names.
#pragma once

#include <cstddef>

#ifdef _WIN32
#include "replace_win32.h"
#else
#include "replace_posix.h"
#endif

// Checks, before any work is done, that name can be written, and plans its
// replacement in *replacement. Fails, with the error kept for
// report_replacement_error and nothing changed, when it cannot.
int replacement_begin(const char *name, Replacement *replacement);

// Puts content in place of what the name leads to now. On failure the file
// holds what it held before, nothing else is left behind, and -1 is
// returned with the error kept.
int replacement_commit(Replacement *replacement, const char *content, size_t size);

// "name: " and the system's text for the error of the last failed call
// above, on standard error.
void report_replacement_error(const char *name);
