/*
 * Keeps the first error of standard output: flushing and closing both report through
 * console_failed, so a later failure does not replace the one close_console returns. Separately,
 * utf8_text converts DOS text for display.
 */
#include "console.h"
#include "console_calls.h"

#include <cstdio>
#include <cstring>

namespace {
int first_output_error;
constexpr char DOS_E_GRAVE = '\x8a';
} // namespace

void console_failed(int error) {
    if (first_output_error == 0)
        first_output_error = error;
}

void flush_console() {
    if (fflush(stdout) != 0)
        console_failed(last_output_error());
}

int close_console() {
    // Read before fclose, after which the stream may not be used.
    bool failed_before = ferror(stdout) != 0;
    if (fclose(stdout) != 0)
        console_failed(last_output_error());
    if (failed_before)
        console_failed(OUTPUT_FAILED); // a write that failed outside a flush
    return first_output_error;
}

const char *utf8_text(const char *dos_text) {
    static char shown[512];
    if (strchr(dos_text, DOS_E_GRAVE) == nullptr)
        return dos_text;
    size_t at = 0;
    for (const char *p = dos_text; *p != '\0'; ++p) {
        // Room for a two-byte letter and the zero: at 509 it goes on, at 510 it gives up.
        if (at + 3 > sizeof shown)
            return dos_text; // longer than any of the program's messages
        if (*p == DOS_E_GRAVE) {
            shown[at++] = '\xc3';
            shown[at++] = '\xa8';
        } else {
            shown[at++] = *p;
        }
    }
    shown[at] = '\0';
    return shown;
}
