#include "table_copy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <windows.h>

namespace {

namespace fs = std::filesystem;

// The folder under VirtualStore that Windows keeps for folder (C:\...).
fs::path store_of(const std::wstring &folder) {
    const wchar_t *local = _wgetenv(L"LOCALAPPDATA");
    return fs::path(local != nullptr ? local : L"") / L"VirtualStore" / folder.substr(3);
}

// A copy is found where Windows keeps copies for old programs, Program
// Files, Program Files (x86), the Windows folder and ProgramData, letter
// case aside, and nowhere else: not in a folder whose name only begins
// like one of them, nor where its path cannot be spelt in the code page
// the program's files are opened in. A folder named frim.cpu in its place
// is found too: it is what FRIM would be given, and its write fails.
TEST(TableCopy, IsFoundUnderTheFoldersWindowsKeepsCopiesOf) {
    const struct {
        const wchar_t *base;    // the current folder's parent, as typed
        const wchar_t *made_as; // the parent, where it differs in case
        const wchar_t *leaf;
        bool copy_is_a_folder;
        bool found;
    } cases[] = {
        {L"C:\\ProgramData", nullptr, L"KRUV prova", false, true},
        {L"C:\\Program Files", nullptr, L"KRUV prova", false, true},
        {L"C:\\Program Files (x86)", nullptr, L"KRUV prova", false, true},
        {L"C:\\windows", nullptr, L"KRUV prova", false, true},
        {L"C:\\PROGRAMDATA", L"C:\\ProgramData", L"KRUV prova", false, true},
        {L"C:\\ProgramData", nullptr, L"KRUV cartella", true, true},
        {L"C:\\ProgramDataX", nullptr, L"KRUV prova", false, false},
        {L"C:\\", nullptr, L"KRUV prova", false, false},
        // Not in the ANSI code page, and close to a letter that is.
        {L"C:\\ProgramData", nullptr, L"KRUV \u0142\u0141", false, false},
    };
    // Its own folders: the 32-bit and the 64-bit tests may share a Windows.
    const std::wstring own = L" " + std::to_wstring(GetCurrentProcessId());
    wchar_t previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    for (const auto &c : cases) {
        const std::wstring typed = (fs::path(c.base) / (c.leaf + own)).wstring();
        SCOPED_TRACE(fs::path(typed).string());
        const fs::path base = c.made_as != nullptr ? c.made_as : c.base;
        if (c.found && !fs::exists(base))
            continue; // Program Files (x86) in a 32-bit Windows
        const fs::path folder = base / (std::wstring(c.leaf) + own);
        const fs::path copy = store_of(folder.wstring()) / L"frim.cpu";
        fs::create_directories(folder);
        fs::create_directories(copy.parent_path());
        if (c.copy_is_a_folder)
            fs::create_directory(copy);
        else
            std::ofstream(copy) << "FRIM's old copy\r\n";
        ASSERT_TRUE(SetCurrentDirectoryW(typed.c_str()));
        char found[TABLE_COPY_ROOM] = "";
        bool is_found = old_programs_copy("frim.cpu", found, sizeof found);
        SetCurrentDirectoryW(previous);
        EXPECT_EQ(is_found, c.found) << found;
        if (c.found) {
            EXPECT_EQ(_stricmp(found, copy.string().c_str()), 0) << found;
        }
        fs::remove_all(store_of(folder.wstring()));
        fs::remove_all(folder);
        std::error_code not_empty;
        fs::remove(base, not_empty); // C:\ProgramDataX
    }
}

// Without a copy under VirtualStore, there is nothing to write beside the
// table.
TEST(TableCopy, NoCopyIsNoCopy) {
    const fs::path folder =
        L"C:\\ProgramData\\KRUV senza copia " + std::to_wstring(GetCurrentProcessId());
    fs::create_directories(folder);
    wchar_t previous[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, previous), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    char found[TABLE_COPY_ROOM] = "";
    EXPECT_FALSE(old_programs_copy("frim.cpu", found, sizeof found));
    SetCurrentDirectoryW(previous);
    fs::remove_all(folder);
}

} // namespace
