#include "console.h"
#include "console_calls.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace {
constexpr UINT DOS_CODE_PAGE = 850;
}

const int OUTPUT_FAILED = ERROR_WRITE_FAULT;

// The C library keeps the system's own error of its last failed call.
int last_output_error() {
    return _doserrno != 0 ? static_cast<int>(_doserrno) : OUTPUT_FAILED;
}

// Of code_page, as UTF-16 in wide (at most size units, the terminating
// zero included). Returns the units written without the zero, or -1 when
// it does not fit.
int code_page_to_wide(const char *text, UINT code_page, wchar_t *wide, int size) {
    int units = MultiByteToWideChar(code_page, 0, text, -1, wide, size);
    return units > 0 ? units - 1 : -1;
}

bool console_is_file(const char *name) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    HANDLE file = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    bool same = GetFileType(out) == FILE_TYPE_DISK && GetFileInformationByHandle(out, &a) &&
                GetFileInformationByHandle(file, &b) &&
                a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
                a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(file);
    return same;
}

void discard_console() {
    fflush(stdout);
    (void)freopen("NUL", "w", stdout);
}

namespace {

// A console shows the text through its Unicode output, so that a letter
// is that letter whatever the console's code page; a file or a pipe gets
// the bytes as they are.
void print_in_code_page(const char *text, UINT code_page) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    static wchar_t wide[4096];
    int units = -1;
    if (GetConsoleMode(output, &mode) != 0)
        units = code_page_to_wide(text, code_page, wide, sizeof wide / sizeof wide[0]);
    if (units < 0) {
        printf("%s", text);
        return;
    }
    // What stdio holds goes out first, so that nothing changes order.
    fflush(stdout);
    DWORD written;
    WriteConsoleW(output, wide, static_cast<DWORD>(units), &written, nullptr);
}

} // namespace

void print_dos_text(const char *dos_text) {
    print_in_code_page(dos_text, DOS_CODE_PAGE);
}

void print_path(const char *path) {
    print_in_code_page(path, CP_ACP);
}

namespace {

void print_error_text(const char *name, const wchar_t *text) {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode;
    fflush(stderr);
    if (GetConsoleMode(error, &mode) != 0) {
        static wchar_t wide_name[4096], line[5120];
        if (code_page_to_wide(name, CP_ACP, wide_name, sizeof wide_name / sizeof wide_name[0]) < 0)
            wide_name[0] = L'\0';
        int units =
            _snwprintf(line, sizeof line / sizeof line[0], L"%ls: %ls\r\n", wide_name, text);
        if (units > 0) {
            DWORD written;
            WriteConsoleW(error, line, static_cast<DWORD>(units), &written, nullptr);
            return;
        }
    }
    static char ansi[1024];
    if (WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr) == 0)
        ansi[0] = '\0';
    fprintf(stderr, "%s: %s\n", name, ansi);
}

} // namespace

void print_system_error(const char *name, int error) {
    static wchar_t message[512];
    DWORD units = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), 0, message,
                                 sizeof message / sizeof message[0], nullptr);
    while (units > 0 && (message[units - 1] == L'\n' || message[units - 1] == L'\r' ||
                         message[units - 1] == L' '))
        message[--units] = L'\0';
    if (units == 0)
        _snwprintf(message, sizeof message / sizeof message[0], L"error %d", error);
    print_error_text(name, message);
}
