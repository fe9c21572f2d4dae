#include "console.h"

#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <unistd.h>

namespace {

const char *const locale_variables[] = {"LC_ALL", "LC_CTYPE", "LANG"};

bool utf8_terminal() {
    if (!isatty(STDOUT_FILENO))
        return false;
    const char *locale = nullptr;
    for (const char *name : locale_variables) {
        locale = getenv(name);
        if (locale != nullptr && *locale != '\0')
            break;
    }
    if (locale == nullptr)
        return false;
    const char *codeset = strchr(locale, '.');
    if (codeset == nullptr)
        return false;
    ++codeset;
    size_t length = strcspn(codeset, "@");
    return (length == 5 && strncasecmp(codeset, "utf-8", 5) == 0) ||
           (length == 4 && strncasecmp(codeset, "utf8", 4) == 0);
}

constexpr char DOS_E_GRAVE = '\x8a';

} // namespace

const char *console_text(const char *dos_text) {
    static char shown[512];
    if (strchr(dos_text, DOS_E_GRAVE) == nullptr || !utf8_terminal())
        return dos_text;
    size_t at = 0;
    for (const char *p = dos_text; *p != '\0'; ++p) {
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
