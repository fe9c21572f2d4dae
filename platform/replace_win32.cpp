#include "replace.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

char target_name[MAX_PATH];
char temp_name[MAX_PATH + 8];
volatile LONG temp_pending;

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

} // namespace

FILE *replacement_begin(const char *name) {
    if (strlen(name) >= sizeof target_name) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    HANDLE existing = CreateFileA(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        CloseHandle(existing);
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
        fail_with(GetLastError());
        return nullptr;
    }
    strcpy(target_name, name);

    SetConsoleCtrlHandler(on_console_stop, TRUE);
    HANDLE temp = INVALID_HANDLE_VALUE;
    for (unsigned attempt = 0; attempt < 100 && temp == INVALID_HANDLE_VALUE; ++attempt) {
        snprintf(temp_name, sizeof temp_name, "%s.%lu%02u", name, GetCurrentProcessId() % 100000,
                 attempt);
        temp = CreateFileA(temp_name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (temp == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (temp == INVALID_HANDLE_VALUE) {
        fail_with(GetLastError());
        SetConsoleCtrlHandler(on_console_stop, FALSE);
        return nullptr;
    }
    InterlockedExchange(&temp_pending, 1);

    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(temp), _O_WRONLY | _O_BINARY);
    FILE *file = fd < 0 ? nullptr : _fdopen(fd, "wb");
    if (file == nullptr) {
        int saved = errno;
        if (fd >= 0)
            _close(fd);
        else
            CloseHandle(temp);
        discard();
        errno = saved;
    }
    return file;
}

int replacement_commit(FILE *file) {
    errno = 0;
    bool failed = fflush(file) != 0 || ferror(file) != 0 || _commit(_fileno(file)) != 0;
    int saved = errno != 0 ? errno : EIO;
    if (fclose(file) != 0 && !failed) {
        failed = true;
        saved = errno;
    }
    if (!failed) {
        if (MoveFileExA(temp_name, target_name,
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            InterlockedExchange(&temp_pending, 0);
        } else {
            failed = true;
            saved = errno_of(GetLastError());
        }
    }
    discard();
    if (failed) {
        errno = saved;
        return -1;
    }
    return 0;
}
