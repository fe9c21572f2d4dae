// The writer's calls on Windows. New and existing tables are opened with
// every sharing, so that a table another program holds open for writing,
// as FRIM may, is written at the end, and one it holds without letting
// others write is told as held; the lock says who writes it.
#include "file_calls.h"
#include "table_file.h"

#include <cstdio>
#include <windows.h>

// Held is told by a file open without sharing, locked or mapped: all three
// as the first, whose text says that another program uses the file.
const int NOT_FOUND = ERROR_FILE_NOT_FOUND, ALREADY_THERE = ERROR_FILE_EXISTS,
          FILE_TOO_LARGE = ERROR_FILE_TOO_LARGE, NO_ROOM = ERROR_DISK_FULL,
          HELD = ERROR_SHARING_VIOLATION, NOT_ASKED = ERROR_NOT_SUPPORTED;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handle_of(FileRef file) {
    return reinterpret_cast<HANDLE>(file);
}

int last_error() {
    DWORD error = GetLastError();
    return error == ERROR_LOCK_VIOLATION || error == ERROR_USER_MAPPED_FILE
               ? HELD
               : static_cast<int>(error);
}

} // namespace

int open_existing(const char *name, FileRef *file, bool *readable, bool *stream) {
    HANDLE opened = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    *readable = opened != INVALID_HANDLE_VALUE;
    if (!*readable && GetLastError() == ERROR_ACCESS_DENIED)
        opened = CreateFileA(name, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE)
        return last_error();
    *stream = GetFileType(opened) != FILE_TYPE_DISK;
    *file = reinterpret_cast<FileRef>(opened);
    return 0;
}

// A drive's root keeps its backslash, so that it names the folder.
void folder_of(const char *path, char *folder, size_t room) {
    const char *end = nullptr;
    for (const char *c = path; *c != '\0'; ++c)
        if (*c == '\\' || *c == '/' || *c == ':')
            end = c;
    if (end == nullptr) {
        snprintf(folder, room, ".");
        return;
    }
    if (*end == ':' || end == path || end[-1] == ':')
        ++end;
    snprintf(folder, room, "%.*s", static_cast<int>(end - path), path);
}

// The system follows a link as it makes the file.
int new_file_path(const char *name, char *path, size_t room) {
    return snprintf(path, room, "%s", name) < static_cast<int>(room) ? 0
                                                                     : ERROR_FILENAME_EXCED_RANGE;
}

// The room beyond what the file holds is reckoned from its allocation size.
int reserve_room(FileRef, uint64_t, uint64_t) {
    return NOT_ASKED;
}

// DELETE, for the removal of a table that failed through its own handle.
int create_new(const char *path, FileRef *file) {
    HANDLE made = CreateFileA(path, GENERIC_READ | GENERIC_WRITE | DELETE, SHARE_ALL, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE)
        return last_error();
    *file = reinterpret_cast<FileRef>(made);
    return 0;
}

int try_lock(FileRef file) {
    OVERLAPPED whole = {};
    if (LockFileEx(handle_of(file), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   MAXDWORD, MAXDWORD, &whole))
        return 0;
    return last_error() == HELD ? HELD : 0;
}

// A lock is let go before the handle, which may outlive the close a while.
int close_file(FileRef file) {
    OVERLAPPED whole = {};
    UnlockFileEx(handle_of(file), 0, MAXDWORD, MAXDWORD, &whole);
    return CloseHandle(handle_of(file)) ? 0 : last_error();
}

// Deleted as its handle closes, whatever name it has by then.
int remove_file(FileRef file, const char *) {
    FILE_DISPOSITION_INFO remove = {TRUE};
    return SetFileInformationByHandle(handle_of(file), FileDispositionInfo, &remove, sizeof remove)
               ? 0
               : last_error();
}

void sync_folder(const char *) {}

int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(handle_of(file), buffer, static_cast<DWORD>(size), &read, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
        return last_error();
    *got = read;
    return 0;
}

int write_at(FileRef file, const char *content, size_t size, uint64_t offset, size_t *written) {
    size_t done = 0;
    while (done < size) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(offset + done);
        at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
        DWORD n = 0;
        if (!WriteFile(handle_of(file), content + done, static_cast<DWORD>(size - done), &n,
                       offset == AT_POSITION ? nullptr : &at) ||
            n == 0) {
            *written = done;
            return GetLastError() != 0 ? last_error() : ERROR_WRITE_FAULT;
        }
        done += n;
    }
    *written = done;
    return 0;
}

int truncate_to(FileRef file, uint64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    if (!SetFilePointerEx(handle_of(file), at, nullptr, FILE_BEGIN) ||
        !SetEndOfFile(handle_of(file)))
        return last_error();
    return 0;
}

int sync_file(FileRef file) {
    return FlushFileBuffers(handle_of(file)) ? 0 : last_error();
}

// The room of the drive the folder is on, as much as this user's quota
// leaves. The room a file has is a whole number of clusters, so what the
// table needs beyond it is counted in bytes.
int space_for(FileRef file, const char *folder, Space *space) {
    *space = {0, 0, UINT64_MAX, 1, false, UINT64_MAX};
    if (file != NO_FILE) {
        FILE_STANDARD_INFO info;
        if (!GetFileInformationByHandleEx(handle_of(file), FileStandardInfo, &info, sizeof info))
            return last_error();
        space->length = static_cast<uint64_t>(info.EndOfFile.QuadPart);
        space->kept = static_cast<uint64_t>(info.AllocationSize.QuadPart);
    }
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr))
        return last_error();
    space->free = available.QuadPart;
    return 0;
}
