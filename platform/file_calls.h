// The calls under frim.cpu's writer, which each system gives; the writer's
// sequence stands once above them, in table_file.cpp. Each returns 0 or the
// system's error number.
#pragma once

#include <cstddef>
#include <cstdint>

// The system's handle of an open file: a descriptor, or a HANDLE.
using FileRef = intptr_t;
constexpr FileRef NO_FILE = -1;

// The errors the sequence tells apart: no file at the name, a file made
// there meanwhile, a file too large, no room, another program holding the
// file, and a question the system cannot answer.
extern const int NOT_FOUND, ALREADY_THERE, FILE_TOO_LARGE, NO_ROOM, HELD, NOT_ASKED;

// Room for a path where a new table would be made.
constexpr size_t PATH_ROOM = 4096;

// The file at name, for writing and for reading too where it may be read.
// A pipe or a device is a stream; opening a pipe waits for its reader.
// NOT_FOUND when nothing is there, a dangling link included.
int open_existing(const char *name, FileRef *file, bool *readable, bool *stream);
// Where a new file at name is made: the end of its chain of links.
int new_file_path(const char *name, char *path, size_t room);
// The folder part of path, "." for none.
void folder_of(const char *path, char *folder, size_t room);
// Room for the bytes of an open file from offset from to offset to,
// reserved without changing a byte or its size; NOT_ASKED where the system
// cannot say.
int reserve_room(FileRef file, uint64_t from, uint64_t to);
// Makes a file at path, only where no file has that name.
int create_new(const char *path, FileRef *file);
// A lock of the whole file, tried without waiting: 0, or HELD.
int try_lock(FileRef file);
int close_file(FileRef file);
// Removes the open file made at path, before it is closed.
int remove_file(FileRef file, const char *path);
// Makes the names of new files in folder last, where the system needs
// that apart.
void sync_folder(const char *folder);

// For write_at: the file's own position, as a pipe or a device is written.
constexpr uint64_t AT_POSITION = UINT64_MAX;
// write_at writes all of content at offset, or fails; read_at reads at most
// size bytes and says in *got how many, 0 at the end of the file.
int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got);
int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written);
int truncate_to(FileRef file, uint64_t length);
int sync_file(FileRef file);

// What the start reckons from where the system cannot be asked.
struct Space {
    uint64_t length;     // the file's bytes, 0 for a new one
    uint64_t kept;       // how far from its start it holds blocks, 0 for a new one
    uint64_t free;       // the room this process may still take
    uint64_t block;      // the unit in which files take room
    bool copy_on_write;  // every change goes to new blocks
    uint64_t size_limit; // the largest file this process may write
};
// Of file, or where it is NO_FILE, of the filesystem that folder is on.
int space_for(FileRef file, const char *folder, Space *space);
