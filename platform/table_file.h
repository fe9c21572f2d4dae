// frim.cpu, written so that a reader finds the old table or the whole new
// one: an existing table is written over in place, a new one is made at
// its own name where no file has it, a pipe or a device is written into.
#pragma once

#include <cstddef>
#include <cstdint>

// A table is sixteen short lines. A larger file is not one the program
// wrote, and is left alone.
constexpr size_t MAX_TABLE_FILE_SIZE = 65536;

struct TableFile {
    const char *name;
    intptr_t stream; // a pipe or a device opened at the start, or -1
};

// Each returns 0 or the system's error number (errno, GetLastError).

// Before any work: refuses a table the end could not write (a file that
// cannot be opened or made where the name leads, one too large to be a
// table, no room for size bytes beyond what the file holds, a file size
// limit below them), says that another program holds it, and opens a pipe
// or a device, where a signal can still end the wait for its reader.
int open_table_file(const char *name, size_t size, TableFile *file);

// Writes content where the name leads now. On failure the file holds what
// it held before.
int write_table_file(TableFile *file, const char *content, size_t size);

// Whether the error says that another program holds the table (open
// without sharing it, locked, mapped), so that a later try may succeed.
bool table_file_held(int error);
