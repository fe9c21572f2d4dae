// The in-place write of an existing table, which both systems share, over
// four calls that each system gives.
#pragma once

#include <cstddef>
#include <cstdint>

// The system's handle of an open file: a descriptor, or a HANDLE.
using FileRef = intptr_t;

// A table is sixteen short lines. A larger file is not one the program
// wrote, and is left alone.
constexpr size_t MAX_IN_PLACE_SIZE = 65536;
// The system's error for a file beyond that size (EFBIG, ERROR_FILE_TOO_LARGE).
extern const int FILE_TOO_LARGE;

// For write_at: the file's own position, as a pipe or a device is written.
constexpr uint64_t AT_POSITION = UINT64_MAX;

// Each returns 0 or the system's error number. write_at writes all of
// content at offset, or fails; read_at reads at most size bytes and says
// in *got how many, 0 at the end of the file.
int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got);
int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written);
int truncate_to(FileRef file, uint64_t length);
int sync_file(FileRef file);

// Overwrites the file's bytes with content, cuts it to that length at once
// and syncs it. Where the old bytes could be read (keep_old), a failure puts
// them back, and a file over MAX_IN_PLACE_SIZE is refused with
// FILE_TOO_LARGE. Returns 0 or the error of the step that failed.
int rewrite_in_place(FileRef file, bool keep_old, const char *content, size_t size);
