#include "replace.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

namespace {

// A table is sixteen short lines; a larger file is something else and is
// not copied before it is overwritten.
constexpr DWORD BACKUP_SIZE = 8192;

char target_name[MAX_PATH];
char temp_name[MAX_PATH + 8];
volatile LONG temp_pending;
HANDLE temp = INVALID_HANDLE_VALUE;
bool in_place; // the folder takes no new file: written into the table itself
char backup[BACKUP_SIZE];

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

void fail_with(DWORD error) {
    errno = errno_of(error);
}

// Ctrl-C, Ctrl-Break and closing the console window end the program; the
// temporary file was opened to allow this deletion while still open.
BOOL WINAPI on_console_stop(DWORD) {
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileA(temp_name);
    return FALSE;
}

void discard() {
    if (InterlockedCompareExchange(&temp_pending, 0, 1) == 1)
        DeleteFileA(temp_name);
    SetConsoleCtrlHandler(on_console_stop, FALSE);
}

bool write_all(HANDLE file, const char *content, size_t size) {
    while (size > 0) {
        DWORD chunk = size > 65536 ? 65536 : static_cast<DWORD>(size);
        DWORD written = 0;
        if (!WriteFile(file, content, chunk, &written, nullptr) || written == 0)
            return false;
        content += written;
        size -= written;
    }
    return true;
}

bool rewrite(HANDLE file, const char *content, size_t size) {
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
           SetEndOfFile(file) && write_all(file, content, size) && FlushFileBuffers(file);
}

int commit_in_place(const char *content, size_t size) {
    HANDLE table = CreateFileA(target_name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (table == INVALID_HANDLE_VALUE) {
        fail_with(GetLastError());
        return -1;
    }
    DWORD kept = 0;
    char more;
    DWORD extra = 0;
    bool backed_up =
        ReadFile(table, backup, BACKUP_SIZE, &kept, nullptr) &&
        (kept < BACKUP_SIZE || (ReadFile(table, &more, 1, &extra, nullptr) && extra == 0));
    if (rewrite(table, content, size)) {
        CloseHandle(table);
        return 0;
    }
    DWORD error = GetLastError();
    if (backed_up)
        rewrite(table, backup, kept);
    CloseHandle(table);
    fail_with(error);
    return -1;
}

} // namespace

int replacement_begin(const char *name) {
    if (strlen(name) >= sizeof target_name) {
        errno = ENAMETOOLONG;
        return -1;
    }
    HANDLE existing = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool exists = existing != INVALID_HANDLE_VALUE;
    if (exists) {
        CloseHandle(existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        fail_with(GetLastError());
        return -1;
    }
    strcpy(target_name, name);

    SetConsoleCtrlHandler(on_console_stop, TRUE);
    temp = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && temp == INVALID_HANDLE_VALUE; ++attempt) {
        snprintf(temp_name, sizeof temp_name, "%s.%lu%02u", name, GetCurrentProcessId() % 100000,
                 attempt);
        temp = CreateFileA(temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (temp == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        SetConsoleCtrlHandler(on_console_stop, FALSE);
        if (exists && error == ERROR_ACCESS_DENIED) {
            in_place = true;
            return 0;
        }
        fail_with(error);
        return -1;
    }
    InterlockedExchange(&temp_pending, 1);
    in_place = false;
    return 0;
}

int replacement_commit(const char *content, size_t size) {
    if (in_place)
        return commit_in_place(content, size);
    bool failed = !write_all(temp, content, size) || !FlushFileBuffers(temp);
    DWORD error = failed ? GetLastError() : 0;
    if (!CloseHandle(temp) && !failed) {
        failed = true;
        error = GetLastError();
    }
    temp = INVALID_HANDLE_VALUE;
    if (!failed) {
        if (MoveFileExA(temp_name, target_name,
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            InterlockedExchange(&temp_pending, 0);
        } else {
            failed = true;
            error = GetLastError();
        }
    }
    discard();
    if (failed) {
        fail_with(error);
        return -1;
    }
    return 0;
}
