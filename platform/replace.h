// Replacing a file so that it is never lost or left half written: the new
// content goes to a temporary file beside it, which takes its place in one
// step only when it is complete. One replacement at a time.
#pragma once

#include <cstdio>

// name lies in the current directory. Fails, with errno set and nothing changed, when name cannot
// be written.
FILE *replacement_begin(const char *name);

// Writes out, syncs and closes the file, then puts it in place of name.
// On failure the temporary file is removed, name is left as it was, and -1
// is returned with errno set.
int replacement_commit(FILE *file);
