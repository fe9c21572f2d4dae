#include <gtest/gtest.h>

#include <string>

// The console's own conversion, of the DOS code page 850 to UTF-16.
int dos_to_wide(const char *dos_text, wchar_t *wide, int size);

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
        int units = dos_to_wide(c.dos, wide, 128);
        EXPECT_EQ(std::wstring(wide), c.wide);
        EXPECT_EQ(units, static_cast<int>(std::wstring(c.wide).size()));
    }
    wchar_t small[4];
    EXPECT_EQ(dos_to_wide("too long", small, 4), -1);
}

} // namespace
