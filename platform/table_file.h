// frim.cpu, written so that a reader finds the old table or the whole new
// one. An existing table is written over in place; where there is none, a
// new one is made whole before it has the name, never in place of another
// file; a pipe or a device is written into. A symbolic link leads to the
// file it finally names.
#pragma once

#include <cstddef>
#include <cstdint>

// The system's handle of an open file: a descriptor, or a HANDLE.
using FileRef = intptr_t;
constexpr FileRef NO_FILE = -1; // also INVALID_HANDLE_VALUE

struct TableFile {
    const char *name;
    FileRef stream; // a pipe or a device opened at the start, or NO_FILE
};

// Each returns 0 or the system's error number (errno, GetLastError).

// Before any work: refuses a table the end could not write (no room for
// size bytes included), and opens a pipe or a device, where a signal can
// still end the wait for its reader.
int open_table_file(const char *name, size_t size, TableFile *file);

// Writes content where the name leads now. On failure the file holds what
// it held before.
int write_table_file(TableFile *file, const char *content, size_t size);

// For the two system files: the in-place write they share, over four calls
// that each system gives.

// A table is sixteen short lines. A larger file is not one the program
// wrote, and is left alone.
constexpr size_t MAX_IN_PLACE_SIZE = 65536;
// The system's error for a file beyond that size (EFBIG, ERROR_FILE_TOO_LARGE).
extern const int FILE_TOO_LARGE;

// For write_at: the file's own position, as a pipe or a device is written.
constexpr uint64_t AT_POSITION = UINT64_MAX;

// Each returns 0 or the system's error number. write_at writes all of
// content or fails; read_at reads at most size bytes and says in *got how
// many, 0 at the end of the file.
int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got);
int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written);
int truncate_to(FileRef file, uint64_t length);
int sync_file(FileRef file);

// Writes content at the start of a new file and syncs it.
int write_and_sync(FileRef file, const char *content, size_t size);
// Writes size zero bytes into a probe, to learn that the filesystem has room.
int write_room(FileRef file, size_t size);

// Overwrites the file's bytes with content, cuts it to that length at once
// and syncs it. Where the old bytes could be read (keep_old), a failure puts
// them back, and a file over MAX_IN_PLACE_SIZE is refused with
// FILE_TOO_LARGE. Returns 0 or the error of the step that failed.
int rewrite_in_place(FileRef file, bool keep_old, const char *content, size_t size);
