// The copy of the table that Windows keeps for an old program. A 32-bit
// program without a manifest (FRIM) that writes a file under Program
// Files, the Windows folder or ProgramData without administrator rights
// gets its own copy of it under %LOCALAPPDATA%\VirtualStore, and is given
// that copy whenever it exists.
#pragma once

#include <cstddef>

constexpr size_t TABLE_COPY_ROOM = 4096;

// Whether the current folder's file `name` has such a copy; its path in
// copy. Never on Linux.
bool old_programs_copy(const char *name, char *copy, size_t room);
