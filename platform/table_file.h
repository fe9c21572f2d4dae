// frim.cpu's writer. An existing table is written over in place, not
// atomically: a reader during the write may find the new table followed by
// the end of the old one. A new table is made at its own name where no file
// has it. A pipe or a device is written into after what it holds.
#pragma once

#include <cstddef>
#include <cstdint>

// A table is sixteen short lines. A larger file is not one the program
// wrote, and is left alone.
constexpr size_t MAX_TABLE_FILE_SIZE = 65536;

struct TableFile {
    const char *name;
    intptr_t stream; // a pipe or a device opened at the start, or -1
    bool left_empty; // a new table that failed could not be removed
};

// Each returns 0 or an error number of the system (errno, GetLastError):
// the call's own, or one chosen for what the player is told (a table held
// by another program, one too large, no room).

// Before any work: refuses a table the end could not write (a file that
// cannot be opened or made where the name leads, one too large to be a
// table, no room for size bytes where the name leads, a file size limit
// below them), says that another program holds it, and opens a pipe or a
// device, where a signal can still end the wait for its reader.
int open_table_file(const char *name, size_t size, TableFile *file);

// Writes content where the name leads now, with the ending signals held
// but for a pipe or a device, whose reader may never read. On failure an
// existing table holds its old bytes again where they could be read first
// (not where it may only be written), and a new one is removed
// (file->left_empty where it cannot be, emptied).
int write_table_file(TableFile *file, const char *content, size_t size);

// Whether the error says that another program holds the table (open
// without sharing it, locked, mapped), so that a later try may succeed.
bool table_file_held(int error);
