#include "table_copy.h"

#include <cwchar>
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <windows.h>

namespace {

constexpr size_t WIDE_ROOM = 32768;

// The system's own path of a known folder.
bool known_folder(REFKNOWNFOLDERID id, wchar_t *path) {
    PWSTR found = nullptr;
    bool known =
        SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &found)) && wcslen(found) < WIDE_ROOM;
    if (known)
        wcscpy(path, found);
    CoTaskMemFree(found);
    return known;
}

// Whether folder is base or lies inside it, letter case aside.
bool inside(const wchar_t *folder, const wchar_t *base) {
    size_t length = wcslen(base);
    while (length > 0 && base[length - 1] == L'\\')
        --length;
    return length > 0 && _wcsnicmp(folder, base, length) == 0 &&
           (folder[length] == L'\0' || folder[length] == L'\\');
}

// The folders Windows keeps copies of. A 32-bit program is told Program
// Files (x86) for Program Files; the other is in ProgramW6432, which the
// system sets for it.
bool virtualized(const wchar_t *folder) {
    static const KNOWNFOLDERID *const kept[] = {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86,
                                                &FOLDERID_Windows, &FOLDERID_ProgramData};
    static wchar_t base[WIDE_ROOM];
    for (const KNOWNFOLDERID *id : kept)
        if (known_folder(*id, base) && inside(folder, base))
            return true;
    DWORD length = GetEnvironmentVariableW(L"ProgramW6432", base, WIDE_ROOM);
    return length > 0 && length < WIDE_ROOM && inside(folder, base);
}

} // namespace

// The copy of C:\Programmi\FRIM\frim.cpu is
// %LOCALAPPDATA%\VirtualStore\Programmi\FRIM\frim.cpu. Its path is given
// in the ANSI code page, as the program's files are opened; one that code
// page cannot spell is no copy an old program could have.
bool old_programs_copy(const char *name, char *copy, size_t room) {
    static wchar_t here[WIDE_ROOM], local[WIDE_ROOM], path[WIDE_ROOM];
    DWORD length = GetCurrentDirectoryW(WIDE_ROOM, here);
    if (length < 3 || length >= WIDE_ROOM || here[1] != L':' || !virtualized(here) ||
        !known_folder(FOLDERID_LocalAppData, local))
        return false;
    const wchar_t *without_drive = here[3] != L'\0' ? here + 3 : L"";
    int made = swprintf(path, WIDE_ROOM, L"%ls\\VirtualStore\\%ls%ls%hs", local, without_drive,
                        *without_drive != L'\0' ? L"\\" : L"", name);
    if (made < 0 || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES)
        return false;
    BOOL lossy = FALSE;
    int written = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, path, -1, copy,
                                      static_cast<int>(room), nullptr, &lossy);
    return written > 0 && !lossy;
}
