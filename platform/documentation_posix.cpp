#include "documentation.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// KRUV_DATA_FROM_BIN is the folder of the installed KRUV.DOC relative to
// the folder of the installed program, so that the program finds it
// wherever the tree was installed.
bool installed_documentation(char *path, size_t size) {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return false;
    program[length] = '\0';
    char *slash = strrchr(program, '/');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    int written = snprintf(path, size, "%s/%s/KRUV.DOC", program, KRUV_DATA_FROM_BIN);
    return written > 0 && static_cast<size_t>(written) < size;
}
