// On Windows the new table is made beside frim.cpu only when the table is
// complete, and put in its place by ReplaceFileW, which keeps the old
// file's ACL; the old file's attributes are given again where it did not
// keep them. Where the new file cannot take its place, the table itself is
// written over through the rewrite every system shares, with the same
// sharing as the check at the start, so that a table another program holds
// open for writing is written at the end.
#include "replace.h"
#include "rewrite.h"

#include "console_win32.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr DWORD KEPT_ATTRIBUTES = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

DWORD last_error;
// For the console's stop, which removes a new file not yet in place.
wchar_t pending_temp[REPLACE_PATH_UNITS + 16];
volatile LONG temp_pending;
volatile LONG ctrl_c_held;

int fail_with(DWORD error) {
    last_error = error;
    return -1;
}

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
        return EACCES;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_FILE_TOO_LARGE:
        return EFBIG;
    default:
        return EIO;
    }
}

// Ctrl-C, Ctrl-Break and closing the console window end the program; the
// new file was opened to allow its deletion while still open.
BOOL WINAPI on_console_stop(DWORD) {
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileW(pending_temp);
    return FALSE;
}

// While the table is written over, the console's stop waits for its end.
BOOL WINAPI hold_console_stop(DWORD) {
    InterlockedExchange(&ctrl_c_held, 1);
    return TRUE;
}

HANDLE open_existing(const wchar_t *path, DWORD access) {
    return CreateFileW(path, access, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// For reading too where it may be, so that its old bytes can be kept.
HANDLE open_for_writing(const wchar_t *path, bool *readable) {
    HANDLE file = open_existing(path, GENERIC_READ | GENERIC_WRITE);
    *readable = file != INVALID_HANDLE_VALUE;
    if (!*readable && GetLastError() == ERROR_ACCESS_DENIED)
        file = open_existing(path, GENERIC_WRITE);
    return file;
}

// What the full path leads to: whether it exists, and whether it may be
// written as another program holding it lets it be.
bool look_at(Replacement *r) {
    bool readable;
    HANDLE file = open_for_writing(r->target, &readable);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            last_error = error;
            return false;
        }
        r->exists = false;
        return true;
    }
    CloseHandle(file);
    r->exists = true;
    r->attributes = GetFileAttributesW(r->target);
    return true;
}

// A file another program holds without letting it be deleted cannot be
// replaced; asked first, since a failed replacement may leave a file of its
// own behind (Wine's does).
bool may_be_replaced(const Replacement *r) {
    HANDLE file = open_existing(r->target, DELETE);
    if (file == INVALID_HANDLE_VALUE) {
        last_error = GetLastError();
        return false;
    }
    CloseHandle(file);
    return true;
}

int commit_in_place(const Replacement *r, const char *content, DWORD size) {
    bool readable;
    HANDLE file = open_for_writing(r->target, &readable);
    if (file == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    InterlockedExchange(&ctrl_c_held, 0);
    SetConsoleCtrlHandler(hold_console_stop, TRUE);
    int error = rewrite_in_place(reinterpret_cast<FileRef>(file), readable, content, size,
                                 ERROR_FILE_TOO_LARGE);
    CloseHandle(file);
    SetConsoleCtrlHandler(hold_console_stop, FALSE);
    if (InterlockedExchange(&ctrl_c_held, 0) == 1)
        ExitProcess(STATUS_CONTROL_C_EXIT); // as the console's stop would have
    return error == 0 ? 0 : fail_with(static_cast<DWORD>(error));
}

void drop_temp(HANDLE file) {
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileW(pending_temp);
    SetConsoleCtrlHandler(on_console_stop, FALSE);
}

// The complete table in a new file beside the target, which then takes the
// target's place; only now does the new file exist, its removal armed first.
bool commit_new_file(const Replacement *r, const char *content, DWORD size) {
    wchar_t folder[REPLACE_PATH_UNITS];
    wcscpy(folder, r->target);
    wchar_t *slash = wcsrchr(folder, L'\\');
    if (slash == nullptr) {
        last_error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    *slash = L'\0';
    SetConsoleCtrlHandler(on_console_stop, TRUE);
    HANDLE file = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        _snwprintf(pending_temp, sizeof pending_temp / sizeof pending_temp[0],
                   L"%ls\\frim.cpu.%06lu", folder,
                   (GetCurrentProcessId() * 100 + attempt) % 1000000);
        InterlockedExchange(&temp_pending, 1);
        file = CreateFileW(pending_temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        last_error = GetLastError();
        if (file == INVALID_HANDLE_VALUE) {
            InterlockedExchange(&temp_pending, 0);
            if (last_error != ERROR_FILE_EXISTS)
                break;
        }
    }
    if (file == INVALID_HANDLE_VALUE) {
        SetConsoleCtrlHandler(on_console_stop, FALSE);
        return false;
    }
    size_t written = 0;
    int error = write_at(reinterpret_cast<FileRef>(file), content, size, 0, &written);
    if (error == 0 && !FlushFileBuffers(file))
        error = static_cast<int>(GetLastError());
    if (error != 0) {
        last_error = static_cast<DWORD>(error);
        drop_temp(file);
        return false;
    }
    CloseHandle(file);
    bool placed = r->exists ? ReplaceFileW(r->target, pending_temp, nullptr,
                                           REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0
                            : MoveFileExW(pending_temp, r->target, MOVEFILE_WRITE_THROUGH) != 0;
    if (!placed) {
        last_error = GetLastError();
        drop_temp(INVALID_HANDLE_VALUE);
        return false;
    }
    InterlockedExchange(&temp_pending, 0);
    SetConsoleCtrlHandler(on_console_stop, FALSE);
    if (r->exists) {
        DWORD now = GetFileAttributesW(r->target);
        DWORD wanted = (now & ~KEPT_ATTRIBUTES) | (r->attributes & KEPT_ATTRIBUTES);
        if (now != INVALID_FILE_ATTRIBUTES && now != wanted)
            SetFileAttributesW(r->target, wanted);
    }
    return true;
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
                       static_cast<DWORD>(size - done), &n, &at) ||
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

int replacement_begin(const char *name, Replacement *r) {
    *r = {};
    wchar_t wide[REPLACE_PATH_UNITS];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, REPLACE_PATH_UNITS) == 0)
        return fail_with(GetLastError());
    // A relative name is not what ReplaceFileW takes everywhere.
    DWORD length = GetFullPathNameW(wide, REPLACE_PATH_UNITS, r->target, nullptr);
    if (length == 0 || length >= REPLACE_PATH_UNITS)
        return fail_with(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    return look_at(r) ? 0 : -1;
}

int replacement_commit(Replacement *r, const char *content, size_t size) {
    DWORD length = static_cast<DWORD>(size);
    // Removed or made during the run: the table goes where the name leads now.
    if (!look_at(r))
        return -1;
    if ((!r->exists || may_be_replaced(r)) && commit_new_file(r, content, length))
        return 0;
    // A folder that takes no new file, or a replacement the system refused
    // (another program holding the table without delete sharing): the table
    // itself can still take the content.
    if (r->exists)
        return commit_in_place(r, content, length);
    return -1;
}

void report_replacement_error(const char *name) {
    // A table held by another program: the system's own words, in the
    // user's language, point to the program to close.
    if (last_error == ERROR_SHARING_VIOLATION || last_error == ERROR_LOCK_VIOLATION) {
        wchar_t message[512];
        DWORD units =
            FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                           last_error, 0, message, sizeof message / sizeof message[0], nullptr);
        while (units > 0 && (message[units - 1] == L'\n' || message[units - 1] == L'\r' ||
                             message[units - 1] == L' '))
            message[--units] = L'\0';
        if (units > 0) {
            print_error_text(name, message);
            return;
        }
    }
    errno = errno_of(last_error);
    perror(name);
}
