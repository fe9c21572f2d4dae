// On Windows the table is opened with every sharing, so that a table another
// program holds open for writing, as FRIM may, is written at the end; it is
// written through the in-place write both systems share, locked and with the
// console's events held meanwhile. A new table is made at its own name, only
// where no file has it, with the events held, and removed if a step fails;
// End task or a power cut inside that write may leave part of it.
#include "table_file.h"

#include "in_place.h"
#include "signals.h"

#include <cstdio>
#include <windows.h>

const int FILE_TOO_LARGE = ERROR_FILE_TOO_LARGE;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opened for reading too where it may be, so that its old bytes can be
// kept.
HANDLE open_existing(const char *name, bool *readable) {
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    *readable = file != INVALID_HANDLE_VALUE;
    if (!*readable && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileA(name, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

bool is_stream(HANDLE file) {
    return GetFileType(file) != FILE_TYPE_DISK;
}

DWORD write_stream(HANDLE stream, const char *content, size_t size) {
    size_t written = 0;
    DWORD error = static_cast<DWORD>(
        write_at(reinterpret_cast<FileRef>(stream), content, size, AT_POSITION, &written));
    if (!CloseHandle(stream) && error == 0)
        error = GetLastError();
    return error;
}

// Room on the table's disk for its bytes.
DWORD check_room(size_t size) {
    ULARGE_INTEGER available;
    if (!GetDiskFreeSpaceExA(".", &available, nullptr, nullptr))
        return GetLastError();
    return available.QuadPart < size ? ERROR_DISK_FULL : 0;
}

// Whether the folder takes a new file, learnt from one made beside the
// table under a name of its own, which the system deletes as it closes.
DWORD check_new_file(const char *name) {
    char probe_name[MAX_PATH];
    snprintf(probe_name, sizeof probe_name, "%s.%lu", name, GetCurrentProcessId());
    HANDLE probe = CreateFileA(probe_name, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_EXISTS ? 0 : GetLastError();
    CloseHandle(probe);
    return 0;
}

// A range another program locked is the caller's to wait for.
DWORD write_table(HANDLE file, bool created, bool readable, const char *name, const char *content,
                  size_t size) {
    OVERLAPPED whole = {};
    bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                             MAXDWORD, &whole) != 0;
    DWORD error = !locked && GetLastError() == ERROR_LOCK_VIOLATION ? ERROR_LOCK_VIOLATION : 0;
    if (error == 0)
        error = static_cast<DWORD>(
            rewrite_in_place(reinterpret_cast<FileRef>(file), readable, content, size));
    if (locked)
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
    CloseHandle(file);
    // Another program that holds the lock opened the new file too, and
    // writes it.
    if (created && error != 0 && !table_file_held(static_cast<int>(error)))
        DeleteFileA(name);
    return error;
}

// Removed or made during the run: the table goes where the name leads now.
// ERROR_FILE_EXISTS when another program made it meanwhile.
DWORD write_where_name_leads(const char *name, const char *content, size_t size) {
    bool readable, created = false;
    HANDLE file = open_existing(name, &readable);
    if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_NOT_FOUND)
        return GetLastError();
    if (file != INVALID_HANDLE_VALUE && is_stream(file))
        return write_stream(file, content, size);
    HeldSignals previous;
    hold_signals(&previous);
    if (file == INVALID_HANDLE_VALUE) {
        file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        created = readable = file != INVALID_HANDLE_VALUE;
    }
    DWORD error = file == INVALID_HANDLE_VALUE
                      ? GetLastError()
                      : write_table(file, created, readable, name, content, size);
    release_signals(&previous);
    return error;
}

} // namespace

int read_at(FileRef file, char *buffer, size_t size, uint64_t offset, size_t *got) {
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &read, &at) &&
        GetLastError() != ERROR_HANDLE_EOF)
        return static_cast<int>(GetLastError());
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
        if (!WriteFile(reinterpret_cast<HANDLE>(file), content + done,
                       static_cast<DWORD>(size - done), &n,
                       offset == AT_POSITION ? nullptr : &at) ||
            n == 0) {
            *written = done;
            DWORD error = GetLastError();
            return static_cast<int>(error != 0 ? error : ERROR_WRITE_FAULT);
        }
        done += n;
    }
    *written = done;
    return 0;
}

int truncate_to(FileRef file, uint64_t length) {
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(length);
    HANDLE handle = reinterpret_cast<HANDLE>(file);
    if (!SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) || !SetEndOfFile(handle))
        return static_cast<int>(GetLastError());
    return 0;
}

int sync_file(FileRef file) {
    return FlushFileBuffers(reinterpret_cast<HANDLE>(file)) ? 0 : static_cast<int>(GetLastError());
}

int open_table_file(const char *name, size_t size, TableFile *table) {
    *table = {name, -1};
    bool readable;
    HANDLE file = open_existing(name, &readable);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            error = check_new_file(name);
        return static_cast<int>(error != 0 ? error : check_room(size));
    }
    if (is_stream(file)) {
        table->stream = reinterpret_cast<intptr_t>(file);
        return 0;
    }
    LARGE_INTEGER length;
    DWORD error = !GetFileSizeEx(file, &length) ? GetLastError()
                  : static_cast<uint64_t>(length.QuadPart) > MAX_IN_PLACE_SIZE
                      ? ERROR_FILE_TOO_LARGE
                      : check_room(size);
    CloseHandle(file);
    return static_cast<int>(error);
}

int write_table_file(TableFile *table, const char *content, size_t size) {
    if (table->stream != -1) {
        HANDLE stream = reinterpret_cast<HANDLE>(table->stream);
        table->stream = -1;
        return static_cast<int>(write_stream(stream, content, size));
    }
    DWORD error = write_where_name_leads(table->name, content, size);
    if (error == ERROR_FILE_EXISTS)
        error = write_where_name_leads(table->name, content, size);
    return static_cast<int>(error);
}

bool table_file_held(int error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ||
           error == ERROR_USER_MAPPED_FILE;
}
