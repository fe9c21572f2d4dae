#include "documentation.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

// KRUV_DATA_FROM_BIN is the folder of the installed KRUV.DOC relative to
// the folder of the installed program, so that the program finds it
// wherever the tree was installed.
FILE *open_installed_documentation() {
    char program[4096];
    ssize_t length = readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return nullptr;
    program[length] = '\0';
    char *slash = strrchr(program, '/');
    if (slash == nullptr)
        return nullptr;
    *slash = '\0';
    char path[4096 + sizeof KRUV_DATA_FROM_BIN + sizeof DOCUMENTATION_NAME + 2];
    int written =
        snprintf(path, sizeof path, "%s/%s/%s", program, KRUV_DATA_FROM_BIN, DOCUMENTATION_NAME);
    if (written <= 0 || static_cast<size_t>(written) >= sizeof path)
        return nullptr;
    return fopen(path, "rb");
}
