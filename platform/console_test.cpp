#include "console.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Text, OnlyTheDosEGraveChanges) {
    const struct {
        const char *dos, *utf8;
    } cases[] = {
        {"\nLa soluzione per questa elaborazione \x8a ISTANTANEA !!",
         "\nLa soluzione per questa elaborazione \xc3\xa8 ISTANTANEA !!"},
        {"\x8a\x8a", "\xc3\xa8\xc3\xa8"},
        {"velocita' \x82\x85\x8d", "velocita' \x82\x85\x8d"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(std::string(utf8_text(c.dos)), c.utf8);
    // Longer than any of the program's messages: left as it is, not cut.
    const std::string long_text = std::string(600, 'x') + "\x8a";
    EXPECT_EQ(std::string(utf8_text(long_text.c_str())), long_text);
}

} // namespace
