#include "console.h"

#include <gtest/gtest.h>

#include <string>
#include <windows.h>

// The console's own conversion, of a code page to UTF-16.
int code_page_to_wide(const char *text, UINT code_page, wchar_t *wide, int size);

namespace {

TEST(DosToWide, TheDosEGraveBecomesUnicode) {
    const struct {
        const char *dos;
        const wchar_t *wide;
    } cases[] = {
        {"velocita' del tuo computer", L"velocita' del tuo computer"},
        {"\x8a", L"\u00e8"},
        {"\nLa soluzione per questa elaborazione \x8a ISTANTANEA !!",
         L"\nLa soluzione per questa elaborazione \u00e8 ISTANTANEA !!"},
    };
    for (const auto &c : cases) {
        wchar_t wide[128];
        int units = code_page_to_wide(c.dos, 850, wide, 128);
        EXPECT_EQ(std::wstring(wide), c.wide);
        EXPECT_EQ(units, static_cast<int>(std::wstring(c.wide).size()));
    }
    wchar_t small[4];
    EXPECT_EQ(code_page_to_wide("too long", 850, small, 4), -1);
}

// A path in the ANSI code page, 1252 as an Italian Windows's (and Wine's
// here), is shown as its letters, not as the console's code page would
// read its bytes.
TEST(DosToWide, APathOfTheAnsiCodePageBecomesUnicode) {
    ASSERT_EQ(GetACP(), 1252u);
    wchar_t wide[128];
    EXPECT_EQ(code_page_to_wide("C:\\Users\\Niccol\xf2", CP_ACP, wide, 128), 16);
    EXPECT_EQ(std::wstring(wide), L"C:\\Users\\Niccol\u00f2");
}

} // namespace

namespace {

std::string reported(int error) {
    testing::internal::CaptureStderr();
    print_system_error("frim.cpu", error);
    return testing::internal::GetCapturedStderr();
}

// The text comes from the system's own code, in its words: two codes that
// the C library would both call "Permission denied" read differently.
TEST(SystemError, IsTheSystemsTextForItsOwnCode) {
    std::string sharing = reported(ERROR_SHARING_VIOLATION);
    std::string lock = reported(ERROR_LOCK_VIOLATION);
    for (std::string text : {sharing, lock}) {
        std::erase(text, '\r');
        EXPECT_EQ(text.rfind("frim.cpu: ", 0), 0u) << text;
        EXPECT_GT(text.size(), std::string("frim.cpu: \n").size()) << text;
        // One line: the system's own line end is not kept.
        EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
        EXPECT_EQ(text.find("Permission denied"), std::string::npos) << text;
    }
    EXPECT_NE(sharing, lock);
}

} // namespace
