#include "documentation.h"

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
    if (slash == nullptr || static_cast<size_t>(slash - path) + 10 >= sizeof path / sizeof path[0])
        return nullptr;
    wcscpy(slash + 1, L"KRUV.DOC");
    return _wfopen(path, L"rb");
}
