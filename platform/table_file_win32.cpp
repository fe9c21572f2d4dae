// On Windows an existing table is written over through the in-place write
// every system shares, locked and with the console's events held meanwhile,
// and with the sharing of the look at the start, so that a table another
// program holds open for writing is written at the end; one held without
// write sharing is tried again. A new table is made under
// a name of its own, deleted by the system when its handle closes however
// the program ends, and given the name frim.cpu as a second link, which
// never replaces another file.
#include "table_file.h"

#include "console.h"
#include "signals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

const int FILE_TOO_LARGE = ERROR_FILE_TOO_LARGE;

namespace {

constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Long enough for the paths of a FRIM folder, in UTF-16 units, with
// ".123456" after the name.
constexpr int PATH_UNITS = 1024;
constexpr int NAME_UNITS = PATH_UNITS - 8;
// A table held by another program is tried again every second, five
// minutes long.
constexpr DWORD HELD_RETRY_MS = 1000;
constexpr int HELD_RETRIES = 300;

#ifdef KRUV_END_AT_STEP
// The tests' build: ends the program as End task does, right after the
// step of a new table that KRUV_END_AT_STEP names; "wait" waits 5 s before
// the table is written, for another program to take it meanwhile.
void step_done(int step) {
    char wanted[8];
    if (GetEnvironmentVariableA("KRUV_END_AT_STEP", wanted, sizeof wanted) == 0)
        return;
    if (step == 0 && strcmp(wanted, "wait") == 0)
        Sleep(5000);
    else if (step != 0 && atoi(wanted) == step)
        TerminateProcess(GetCurrentProcess(), 9);
}
#else
void step_done(int) {}
#endif

DWORD wide_name(const char *name, wchar_t *wide) {
    return MultiByteToWideChar(CP_ACP, 0, name, -1, wide, NAME_UNITS) != 0 ? 0 : GetLastError();
}

// Opened for reading too where it may be, so that its old bytes can be
// kept.
HANDLE open_existing(const wchar_t *name, bool *readable) {
    HANDLE file = CreateFileW(name, GENERIC_READ | GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    *readable = file != INVALID_HANDLE_VALUE;
    if (!*readable && GetLastError() == ERROR_ACCESS_DENIED)
        file = CreateFileW(name, GENERIC_WRITE, SHARE_ALL, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    return file;
}

bool is_stream(HANDLE file) {
    return GetFileType(file) != FILE_TYPE_DISK;
}

// A new file beside the table under a name of its own, which the system
// deletes when its handle closes, by the program or by its end.
HANDLE open_nameless(const wchar_t *name, wchar_t *temp) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        _snwprintf(temp, PATH_UNITS, L"%ls.%06lu", name,
                   (GetCurrentProcessId() * 100 + attempt) % 1000000);
        HANDLE file =
            CreateFileW(temp, GENERIC_WRITE | DELETE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                        CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

DWORD write_whole(HANDLE file, const char *content, size_t size) {
    return static_cast<DWORD>(write_and_sync(reinterpret_cast<FileRef>(file), content, size));
}

// Where the filesystem has no hard links (FAT): made at its own name, the
// console's events held; End task or a power cut inside the write may
// leave part of it.
DWORD write_at_own_name(const wchar_t *name, const char *content, size_t size) {
    HeldSignals previous;
    hold_signals(&previous);
    HANDLE file =
        CreateFileW(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD error = file == INVALID_HANDLE_VALUE ? GetLastError() : write_whole(file, content, size);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        if (error != 0)
            DeleteFileW(name);
    }
    release_signals(&previous);
    return error;
}

bool no_hard_links(DWORD error) {
    return error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION;
}

// ERROR_ALREADY_EXISTS when another program took the name meanwhile.
DWORD write_new(const wchar_t *name, const char *content, size_t size) {
    wchar_t temp[PATH_UNITS];
    HANDLE file = open_nameless(name, temp);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError();
    step_done(1);
    DWORD error = write_whole(file, content, size);
    step_done(2);
    if (error == 0 && !CreateHardLinkW(name, temp, nullptr))
        error = GetLastError();
    step_done(3);
    CloseHandle(file);
    step_done(4);
    return no_hard_links(error) ? write_at_own_name(name, content, size) : error;
}

// Another program writing the table waits for this write to end, and this
// one for its; a reader is kept out only during the write.
DWORD write_over(HANDLE file, bool readable, const char *content, size_t size) {
    OVERLAPPED whole = {};
    bool locked = LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole) != 0;
    HeldSignals previous;
    hold_signals(&previous);
    int error = rewrite_in_place(reinterpret_cast<FileRef>(file), readable, content, size);
    release_signals(&previous);
    if (locked)
        UnlockFileEx(file, 0, MAXDWORD, MAXDWORD, &whole);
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

// Removed or made during the run: the table goes where the name leads now.
DWORD write_where_name_leads(const wchar_t *name, const char *content, size_t size) {
    bool readable;
    HANDLE file = open_existing(name, &readable);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND ? write_new(name, content, size) : error;
    }
    if (is_stream(file))
        return write_stream(file, content, size);
    DWORD error = write_over(file, readable, content, size);
    CloseHandle(file);
    return error;
}

bool held_by_another_program(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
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
    *table = {name, NO_FILE};
    wchar_t wide[NAME_UNITS];
    if (DWORD error = wide_name(name, wide); error != 0)
        return static_cast<int>(error);
    bool readable;
    HANDLE file = open_existing(wide, &readable);
    if (file != INVALID_HANDLE_VALUE) {
        if (is_stream(file)) {
            table->stream = reinterpret_cast<FileRef>(file);
            return 0;
        }
        LARGE_INTEGER length;
        DWORD error = !GetFileSizeEx(file, &length) ? GetLastError()
                      : static_cast<uint64_t>(length.QuadPart) > MAX_IN_PLACE_SIZE
                          ? ERROR_FILE_TOO_LARGE
                          : 0;
        CloseHandle(file);
        return static_cast<int>(error);
    }
    if (GetLastError() != ERROR_FILE_NOT_FOUND)
        return static_cast<int>(GetLastError());
    // What the end will do, room for the table included, and then nothing
    // is left.
    wchar_t temp[PATH_UNITS];
    HANDLE probe = open_nameless(wide, temp);
    if (probe == INVALID_HANDLE_VALUE)
        return static_cast<int>(GetLastError());
    int error = write_room(reinterpret_cast<FileRef>(probe), size);
    CloseHandle(probe);
    return error;
}

int write_table_file(TableFile *table, const char *content, size_t size) {
    if (table->stream != NO_FILE) {
        HANDLE stream = reinterpret_cast<HANDLE>(table->stream);
        table->stream = NO_FILE;
        return static_cast<int>(write_stream(stream, content, size));
    }
    wchar_t wide[NAME_UNITS];
    if (DWORD error = wide_name(table->name, wide); error != 0)
        return static_cast<int>(error);
    step_done(0);
    for (int tries = 0;; ++tries) {
        DWORD error = write_where_name_leads(wide, content, size);
        if (error == ERROR_ALREADY_EXISTS)
            error = write_where_name_leads(wide, content, size);
        // FRIM, started meanwhile, may hold the table for a moment.
        if (!held_by_another_program(error) || tries == HELD_RETRIES)
            return static_cast<int>(error);
        if (tries == 0) {
            printf("\n%s e' aperto in un altro programma: chiudilo, e la tabella sara' scritta.\n"
                   "Riprovo ogni secondo per 5 minuti (Ctrl-C per rinunciare) ...\n",
                   table->name);
            flush_console();
        }
        Sleep(HELD_RETRY_MS);
    }
}
