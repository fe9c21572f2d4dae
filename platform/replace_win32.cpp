// On Windows an existing table is written over through the rewrite every
// system shares, with Ctrl-C held back meanwhile and with the same sharing
// as the look at the start, so that a table another program holds open for
// writing is written at the end. A new table is made under a name of its
// own, marked for deletion so that the system removes it should the program
// end before it is complete, and renamed to frim.cpu by its handle, never
// over another file.
#include "replace.h"
#include "rewrite.h"

#include "console_win32.h"
#include "signals.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <windows.h>

const int FILE_TOO_LARGE = ERROR_FILE_TOO_LARGE;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ".123456" after the target's name.
constexpr int NEW_FILE_PATH_UNITS = REPLACE_PATH_UNITS + 8;

DWORD last_error;

int fail_with(DWORD error) {
    last_error = error;
    return -1;
}

// The C library's words for the errors it knows; the others in the
// system's own.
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
        return 0;
    }
}

HANDLE open_existing(const wchar_t *path, DWORD access) {
    return CreateFileW(path, access, SHARE_ALL, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// What the target leads to at one moment, with what it holds open.
struct Target {
    FileFacts facts;
    HANDLE file;
    bool readable; // opened for reading too, so that its old bytes can be kept
};

bool set_disposition(HANDLE file, bool delete_on_close) {
    FILE_DISPOSITION_INFO disposition = {};
    disposition.DeleteFile = delete_on_close;
    return SetFileInformationByHandle(file, FileDispositionInfo, &disposition,
                                      sizeof disposition) != 0;
}

// A new file beside the target under a name of its own, which the system
// deletes when its handle is closed, by the program or by its end.
HANDLE open_new_file(const wchar_t *target) {
    wchar_t path[NEW_FILE_PATH_UNITS];
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        _snwprintf(path, NEW_FILE_PATH_UNITS, L"%ls.%06lu", target,
                   (GetCurrentProcessId() * 100 + attempt) % 1000000);
        HANDLE file = CreateFileW(path, GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            last_error = GetLastError();
            if (last_error == ERROR_FILE_EXISTS)
                continue;
            return file;
        }
        if (set_disposition(file, true))
            return file;
        last_error = GetLastError();
        CloseHandle(file);
        DeleteFileW(path);
        return INVALID_HANDLE_VALUE;
    }
    return INVALID_HANDLE_VALUE;
}

// What the target leads to now. An existing file is opened for writing as
// another program holding it lets it be, so that what cannot be written is
// known before any work; where there is none, a new file is made and
// dropped, to know that the folder takes one.
void gather(const wchar_t *target, Target *t) {
    *t = {};
    t->file = open_existing(target, GENERIC_READ | GENERIC_WRITE);
    t->readable = t->file != INVALID_HANDLE_VALUE;
    if (!t->readable && GetLastError() == ERROR_ACCESS_DENIED)
        t->file = open_existing(target, GENERIC_WRITE);
    if (t->file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND) {
            t->facts.error = static_cast<int>(error);
            return;
        }
        HANDLE probe = open_new_file(target);
        if (probe == INVALID_HANDLE_VALUE)
            t->facts.error = static_cast<int>(last_error);
        else
            CloseHandle(probe);
        return;
    }
    t->facts.exists = true;
    t->facts.stream = GetFileType(t->file) != FILE_TYPE_DISK;
    LARGE_INTEGER size;
    if (!t->facts.stream && GetFileSizeEx(t->file, &size))
        t->facts.size = static_cast<uint64_t>(size.QuadPart);
}

void release(Target *t) {
    if (t->file != INVALID_HANDLE_VALUE)
        CloseHandle(t->file);
    t->file = INVALID_HANDLE_VALUE;
}

// The new file takes the target's name, and only where no file has it.
bool rename_without_replacing(HANDLE file, const wchar_t *target) {
    static union {
        FILE_RENAME_INFO info;
        char room[sizeof(FILE_RENAME_INFO) + REPLACE_PATH_UNITS * sizeof(wchar_t)];
    } rename;
    size_t units = wcslen(target);
    rename.info = {};
    rename.info.ReplaceIfExists = FALSE;
    rename.info.FileNameLength = static_cast<DWORD>(units * sizeof(wchar_t));
    memcpy(rename.info.FileName, target, (units + 1) * sizeof(wchar_t));
    return SetFileInformationByHandle(file, FileRenameInfo, &rename, sizeof rename) != 0;
}

// ERROR_ALREADY_EXISTS when another file took the name meanwhile.
DWORD write_new_file(const wchar_t *target, const char *content, size_t size) {
    HANDLE file = open_new_file(target);
    if (file == INVALID_HANDLE_VALUE)
        return last_error;
    size_t written = 0;
    FileRef ref = reinterpret_cast<FileRef>(file);
    DWORD error = static_cast<DWORD>(write_at(ref, content, size, 0, &written));
    if (error == 0)
        error = static_cast<DWORD>(sync_file(ref));
    // Named while still marked for deletion, so that nothing is left should
    // the program end in between; where the system renames no such file,
    // the mark goes first.
    if (error == 0 && !rename_without_replacing(file, target)) {
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && set_disposition(file, false)) {
            error = rename_without_replacing(file, target) ? 0 : GetLastError();
            if (error != 0)
                set_disposition(file, true);
        }
    }
    if (error == 0 && !set_disposition(file, false))
        error = GetLastError();
    CloseHandle(file);
    return error;
}

DWORD write_in_place(const Target *t, const char *content, size_t size) {
    // Nothing ends the program between the file's first changed byte and
    // its last.
    HeldSignals previous;
    hold_ending_signals(&previous);
    int error = rewrite_in_place(reinterpret_cast<FileRef>(t->file), t->readable, content, size);
    release_ending_signals(&previous);
    return static_cast<DWORD>(error);
}

DWORD write_stream(HANDLE stream, const char *content, size_t size) {
    size_t written = 0;
    DWORD error = static_cast<DWORD>(
        write_at(reinterpret_cast<FileRef>(stream), content, size, AT_POSITION, &written));
    if (!CloseHandle(stream) && error == 0)
        error = GetLastError();
    return error;
}

DWORD write_by_plan(const wchar_t *target, Target *t, const Plan &plan, const char *content,
                    size_t size) {
    switch (plan.road) {
    case ROAD_NEW_FILE:
        return write_new_file(target, content, size);
    case ROAD_IN_PLACE:
        return write_in_place(t, content, size);
    case ROAD_STREAM: {
        HANDLE stream = t->file;
        t->file = INVALID_HANDLE_VALUE;
        return write_stream(stream, content, size);
    }
    default:
        return static_cast<DWORD>(plan.error);
    }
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

int replacement_begin(const char *name, Replacement *r) {
    *r = {};
    wchar_t wide[REPLACE_PATH_UNITS];
    if (MultiByteToWideChar(CP_ACP, 0, name, -1, wide, REPLACE_PATH_UNITS) == 0)
        return fail_with(GetLastError());
    DWORD length = GetFullPathNameW(wide, REPLACE_PATH_UNITS, r->target, nullptr);
    if (length == 0 || length >= REPLACE_PATH_UNITS)
        return fail_with(length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
    Target t;
    gather(r->target, &t);
    Plan plan = choose_plan(t.facts);
    if (plan.road == ROAD_STREAM) {
        r->stream = t.file;
        t.file = INVALID_HANDLE_VALUE;
    }
    release(&t);
    return plan.road == ROAD_REFUSED ? fail_with(static_cast<DWORD>(plan.error)) : 0;
}

int replacement_commit(Replacement *r, const char *content, size_t size) {
    if (r->stream != nullptr) {
        HANDLE stream = r->stream;
        r->stream = nullptr;
        DWORD error = write_stream(stream, content, size);
        return error == 0 ? 0 : fail_with(error);
    }
    // Removed or made during the run: the table goes where the name leads
    // now. A new file whose name another took meanwhile writes that one over.
    for (int attempt = 0;; ++attempt) {
        Target t;
        gather(r->target, &t);
        Plan plan = choose_plan(t.facts);
        DWORD error = write_by_plan(r->target, &t, plan, content, size);
        release(&t);
        if (error == 0)
            return 0;
        if (error != ERROR_ALREADY_EXISTS || plan.road != ROAD_NEW_FILE || attempt > 0)
            return fail_with(error);
    }
}

void report_replacement_error(const char *name) {
    int error = errno_of(last_error);
    if (error != 0) {
        errno = error;
        perror(name);
        return;
    }
    // A table held by another program, a pipe whose reader has gone: the
    // system's own words, in the user's language.
    wchar_t message[512];
    DWORD units =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       last_error, 0, message, sizeof message / sizeof message[0], nullptr);
    while (units > 0 && (message[units - 1] == L'\n' || message[units - 1] == L'\r' ||
                         message[units - 1] == L' '))
        message[--units] = L'\0';
    if (units == 0) {
        errno = EIO;
        perror(name);
        return;
    }
    print_error_text(name, message);
}
