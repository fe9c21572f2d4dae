// Replacing a file so that it is never lost or left half written: the new
// content goes to a file beside the one it replaces, which takes its place
// in one step only when it is complete. Where the folder cannot take a new
// file, the content is written into the existing file in one go instead, and
// its old content is put back should that fail. A name that is a symbolic
// link replaces the file the link finally names. One replacement at a time.
#pragma once

#include <cstddef>

// Checks, before any work is done, that name can be written, and readies
// its replacement. Fails, with errno set and nothing changed, when it cannot.
int replacement_begin(const char *name);

// Puts content in place of name. On failure name holds what it held
// before, nothing else is left behind, and -1 is returned with errno set.
int replacement_commit(const char *content, size_t size);
