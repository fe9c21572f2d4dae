#include "console.h"
#include "console_calls.h"

#include <cerrno>
#include <clocale>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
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

} // namespace

bool console_is_file(const char *name) {
    struct stat out, file;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(name, &file) == 0 && S_ISREG(file.st_mode) &&
           out.st_dev == file.st_dev && out.st_ino == file.st_ino;
}

// The C library's stdout is a variable of its own: the stream is set aside
// and its descriptor left as it is, so that a name that leads to standard
// output (/dev/stdout) still leads to the file.
void discard_console() {
    fflush(stdout);
    if (FILE *nowhere = fopen("/dev/null", "w"))
        stdout = nowhere;
}

void print_dos_text(const char *dos_text) {
    printf("%s", utf8_terminal() ? utf8_text(dos_text) : dos_text);
}

void print_path(const char *path) {
    printf("%s", path);
}

const int OUTPUT_FAILED = EIO;

int last_output_error() {
    return errno;
}

// The C library's text in the user's language, as the environment names
// it; only the messages and their character set, and only now, since
// nothing else the program prints may change with the locale.
void print_system_error(const char *name, int error) {
    setlocale(LC_MESSAGES, "");
    setlocale(LC_CTYPE, "");
    fprintf(stderr, "%s: %s\n", name, strerror(error));
}
