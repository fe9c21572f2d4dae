#include "documentation.h"

#include <cstddef>
#include <cwchar>
#include <windows.h>

// The Windows package keeps KRUV.DOC beside kruv.exe, in a folder whose name
// may hold any character: the path stays in UTF-16 throughout.
FILE *open_installed_documentation() {
    static wchar_t path[32768];
    DWORD length = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    if (length == 0 || length >= sizeof path / sizeof path[0])
        return nullptr;
    wchar_t *slash = wcsrchr(path, L'\\');
    size_t room = sizeof path / sizeof path[0];
    if (slash == nullptr ||
        static_cast<size_t>(slash - path) + sizeof DOCUMENTATION_NAME + 1 >= room)
        return nullptr;
    // The name is ASCII: each of its letters is one UTF-16 unit.
    for (size_t i = 0; i < sizeof DOCUMENTATION_NAME; ++i)
        slash[1 + i] = static_cast<wchar_t>(DOCUMENTATION_NAME[i]);
    return _wfopen(path, L"rb");
}
