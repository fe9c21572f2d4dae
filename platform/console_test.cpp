#include "console_text.h"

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
    const std::string plain = "senza accenti";
    EXPECT_EQ(utf8_text(plain.c_str()), plain.c_str()) << "nothing to change, nothing copied";
}

} // namespace
