// On Windows the new table is made beside frim.cpu and put in its place by
// ReplaceFileW, which gives it the old file's ACL and attributes, or by
// MoveFileExW where there was none. Where the folder takes no new file, or
// the replacement fails, the table itself is written over, its old bytes
// kept to be put back.
#include "replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

// A table is sixteen short lines. A larger file that would have to be
// overwritten is not one the program wrote, and is left alone.
constexpr DWORD MAX_IN_PLACE_SIZE = 65536;

struct Replacement {
    wchar_t target[MAX_PATH];
    wchar_t temp[MAX_PATH + 16];
    bool exists;
    HANDLE temp_file;
    bool in_place;
};

Replacement current;
volatile LONG temp_pending;
volatile LONG ctrl_c_held;
char old_bytes[MAX_IN_PLACE_SIZE];

int errno_of(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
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
    default:
        return EIO;
    }
}

int fail_with(DWORD error) {
    errno = errno_of(error);
    return -1;
}

// Ctrl-C, Ctrl-Break and closing the console window end the program; the
// temporary file was opened to allow this deletion while still open.
BOOL WINAPI on_console_stop(DWORD) {
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileW(current.temp);
    return FALSE;
}

// While the table is written over, the console's stop waits for its end.
BOOL WINAPI hold_console_stop(DWORD) {
    InterlockedExchange(&ctrl_c_held, 1);
    return TRUE;
}

void discard_temp() {
    if (current.temp_file != INVALID_HANDLE_VALUE)
        CloseHandle(current.temp_file);
    current.temp_file = INVALID_HANDLE_VALUE;
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileW(current.temp);
    SetConsoleCtrlHandler(on_console_stop, FALSE);
}

DWORD write_fully(HANDLE file, const char *content, DWORD size) {
    DWORD done = 0;
    while (done < size) {
        DWORD written = 0;
        if (!WriteFile(file, content + done, size - done, &written, nullptr) || written == 0)
            break;
        done += written;
    }
    return done;
}

bool seek_to(HANDLE file, DWORD offset) {
    return SetFilePointer(file, static_cast<LONG>(offset), nullptr, FILE_BEGIN) !=
           INVALID_SET_FILE_POINTER;
}

bool read_old_bytes(HANDLE file, DWORD *size) {
    DWORD have = 0, got = 0;
    while (have < MAX_IN_PLACE_SIZE &&
           ReadFile(file, old_bytes + have, MAX_IN_PLACE_SIZE - have, &got, nullptr) && got > 0)
        have += got;
    char more;
    if (have == MAX_IN_PLACE_SIZE && ReadFile(file, &more, 1, &got, nullptr) && got != 0) {
        SetLastError(ERROR_FILE_TOO_LARGE);
        return false;
    }
    *size = have;
    return true;
}

// Written over from the start and only then cut to the new length, so that
// a failure leaves no more to put back than was overwritten.
int write_in_place(const char *content, DWORD size) {
    HANDLE file = CreateFileW(current.target, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail_with(GetLastError());
    DWORD old_size = 0;
    if (!read_old_bytes(file, &old_size)) {
        DWORD error = GetLastError();
        CloseHandle(file);
        return error == ERROR_FILE_TOO_LARGE ? (errno = EFBIG, -1) : fail_with(error);
    }
    DWORD written = seek_to(file, 0) ? write_fully(file, content, size) : 0;
    DWORD changed = written < old_size ? written : old_size;
    bool length_changed = written > old_size;
    bool done = written == size && FlushFileBuffers(file);
    if (done && size < old_size) {
        changed = old_size;
        length_changed = true;
        done = seek_to(file, size) && SetEndOfFile(file) && FlushFileBuffers(file);
    }
    DWORD error = done ? 0 : GetLastError();
    if (!done) {
        if (seek_to(file, 0))
            write_fully(file, old_bytes, changed);
        if (length_changed && seek_to(file, old_size))
            SetEndOfFile(file);
        FlushFileBuffers(file);
    }
    CloseHandle(file);
    return done ? 0 : fail_with(error);
}

int commit_in_place(const char *content, DWORD size) {
    InterlockedExchange(&ctrl_c_held, 0);
    SetConsoleCtrlHandler(hold_console_stop, TRUE);
    int result = write_in_place(content, size);
    SetConsoleCtrlHandler(hold_console_stop, FALSE);
    if (InterlockedExchange(&ctrl_c_held, 0) == 1)
        ExitProcess(STATUS_CONTROL_C_EXIT); // as the console's stop would have
    return result;
}

bool put_new_file_in_place() {
    if (current.exists)
        return ReplaceFileW(current.target, current.temp, nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                            nullptr, nullptr) != 0;
    return MoveFileExW(current.temp, current.target,
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace

int replacement_begin(const char *name) {
    current = {};
    current.temp_file = INVALID_HANDLE_VALUE;
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, current.target, MAX_PATH) == 0)
        return fail_with(GetLastError());
    HANDLE existing = CreateFileW(current.target, GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    current.exists = existing != INVALID_HANDLE_VALUE;
    LARGE_INTEGER size = {};
    if (current.exists) {
        GetFileSizeEx(existing, &size);
        CloseHandle(existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        return fail_with(GetLastError());
    }

    SetConsoleCtrlHandler(on_console_stop, TRUE);
    DWORD error = 0;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        _snwprintf(current.temp, sizeof current.temp / sizeof current.temp[0], L"%ls.%lu%02u",
                   current.target, GetCurrentProcessId() % 100000, attempt);
        current.temp_file =
            CreateFileW(current.temp, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (current.temp_file != INVALID_HANDLE_VALUE)
            break;
        error = GetLastError();
        if (error != ERROR_FILE_EXISTS)
            break;
    }
    if (current.temp_file != INVALID_HANDLE_VALUE) {
        InterlockedExchange(&temp_pending, 1);
        return 0;
    }
    SetConsoleCtrlHandler(on_console_stop, FALSE);
    if (!current.exists)
        return fail_with(error);
    // A folder that takes no new file: the table itself may still be written.
    if (size.QuadPart > MAX_IN_PLACE_SIZE) {
        errno = EFBIG;
        return -1;
    }
    current.in_place = true;
    return 0;
}

int replacement_commit(const char *content, size_t size) {
    DWORD length = static_cast<DWORD>(size);
    if (current.in_place)
        return commit_in_place(content, length);
    bool complete = write_fully(current.temp_file, content, length) == length &&
                    FlushFileBuffers(current.temp_file);
    DWORD error = complete ? 0 : GetLastError();
    complete = CloseHandle(current.temp_file) && complete;
    current.temp_file = INVALID_HANDLE_VALUE;
    if (complete && put_new_file_in_place()) {
        InterlockedExchange(&temp_pending, 0);
        SetConsoleCtrlHandler(on_console_stop, FALSE);
        return 0;
    }
    if (error == 0)
        error = GetLastError();
    discard_temp();
    // No room for a new file, or a replacement the system refused: the
    // table itself can still take the content.
    if (current.exists)
        return commit_in_place(content, length);
    return fail_with(error);
}
