/*
 * Converts the DOS e grave to its two UTF-8 bytes in a static buffer, or returns the caller's own
 * pointer.
 */
#include "console_text.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr char DOS_E_GRAVE = '\x8a';
}

const char *utf8_text(const char *dos_text) {
    static char shown[512];
    if (strchr(dos_text, DOS_E_GRAVE) == nullptr)
        return dos_text;
    size_t at = 0;
    for (const char *p = dos_text; *p != '\0'; ++p) {
        // Checked before each character, so both bytes and the final zero fit in the 512.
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
