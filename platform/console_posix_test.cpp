/*
 * Checks which locale settings make print_dos_text write e grave as UTF-8. Each case sets the
 * three variables, then printed() points standard output at a pseudo-terminal or a pipe and reads
 * the bytes from the other end.
 */
#include "console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

// A null variable is unset, an empty one is set to nothing; utf8 tells whether the letter should
// be converted.
struct LocaleCase {
    const char *lc_all, *lc_ctype, *lang;
    bool terminal;
    bool utf8;
};

// The first variable that is set and not empty decides: an empty LC_ALL gives way to LC_CTYPE, but
// LC_ALL=C wins over a UTF-8 LANG.
const LocaleCase locale_cases[] = {
    {nullptr, nullptr, "it_IT.UTF-8", true, true},
    {nullptr, nullptr, "C.utf8", true, true},
    {nullptr, nullptr, "it_IT.UTF-8@euro", true, true},
    {nullptr, nullptr, "sr_RS.utf8@latin", true, true},
    {nullptr, nullptr, "zh_TW.BIG5", true, false},
    {nullptr, nullptr, "ja_JP.eucJP", true, false},
    {"", "en_US.UTF-8", "C", true, true},
    {"C", nullptr, "it_IT.UTF-8", true, false},
    {nullptr, nullptr, "it_IT.ISO-8859-1", true, false},
    {nullptr, nullptr, "it_IT", true, false},
    {nullptr, nullptr, nullptr, true, false},
    {nullptr, nullptr, "it_IT.UTF-8", false, false},
};

void set_or_unset(const char *name, const char *value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

// What print_dos_text puts on standard output, a terminal or a pipe.
std::string printed(const char *dos_text, bool terminal) {
    int master, slave;
    EXPECT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int pipe_ends[2];
    EXPECT_EQ(pipe(pipe_ends), 0);
    int saved_stdout = dup(STDOUT_FILENO);
    // Text buffered earlier goes to the real output, not into the bytes under test.
    fflush(stdout);
    dup2(terminal ? slave : pipe_ends[1], STDOUT_FILENO);
    print_dos_text(dos_text);
    // Must come before standard output is put back, or the text would go there.
    fflush(stdout);
    dup2(saved_stdout, STDOUT_FILENO);
    char buffer[256];
    // A single read, since the write ends are still open here and reading on for an end of file
    // would block.
    ssize_t n = read(terminal ? master : pipe_ends[0], buffer, sizeof buffer);
    for (int fd : {master, slave, pipe_ends[0], pipe_ends[1], saved_stdout})
        close(fd);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

TEST(ConsoleText, EGraveBecomesUtf8OnlyOnAUtf8Terminal) {
    for (const auto &c : locale_cases) {
        SCOPED_TRACE(testing::Message() << "LC_ALL=" << (c.lc_all ? c.lc_all : "(unset)")
                                        << " LC_CTYPE=" << (c.lc_ctype ? c.lc_ctype : "(unset)")
                                        << " LANG=" << (c.lang ? c.lang : "(unset)")
                                        << (c.terminal ? " terminal" : " pipe"));
        set_or_unset("LC_ALL", c.lc_all);
        set_or_unset("LC_CTYPE", c.lc_ctype);
        set_or_unset("LANG", c.lang);
        EXPECT_EQ(printed("elaborazione \x8a ISTANTANEA !!", c.terminal),
                  c.utf8 ? "elaborazione \xc3\xa8 ISTANTANEA !!"
                         : "elaborazione \x8a ISTANTANEA !!");
        EXPECT_EQ(printed("velocita' del tuo computer", c.terminal), "velocita' del tuo computer");
    }
}

} // namespace
