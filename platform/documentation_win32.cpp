#include "documentation.h"

#include <cstdio>
#include <cstring>
#include <windows.h>

// The Windows package keeps KRUV.DOC beside kruv.exe.
bool installed_documentation(char *path, size_t size) {
    char program[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program)
        return false;
    char *slash = strrchr(program, '\\');
    if (slash == nullptr)
        return false;
    *slash = '\0';
    int written = snprintf(path, size, "%s\\KRUV.DOC", program);
    return written > 0 && static_cast<size_t>(written) < size;
}
