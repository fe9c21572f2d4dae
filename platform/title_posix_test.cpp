#include "title.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <unistd.h>

namespace {

// Standard output on a terminal of its own, for as long as it lives; what
// the program wrote there is read back.
class OutputOnATerminal {
  public:
    OutputOnATerminal() {
        EXPECT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0);
        fflush(stdout);
        saved_ = dup(STDOUT_FILENO);
        dup2(slave_, STDOUT_FILENO);
    }
    ~OutputOnATerminal() {
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
        close(slave_);
        close(master_);
    }
    std::string written() {
        std::string seen;
        pollfd ready = {master_, POLLIN, 0};
        char buffer[256];
        while (poll(&ready, 1, 50) == 1) {
            ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0)
                break;
            seen.append(buffer, static_cast<size_t>(n));
        }
        return seen;
    }

  private:
    int master_ = -1, slave_ = -1, saved_ = -1;
};

class Term {
  public:
    explicit Term(const char *value) {
        const char *before = getenv("TERM");
        had_ = before != nullptr;
        if (had_)
            before_ = before;
        if (value != nullptr)
            setenv("TERM", value, 1);
        else
            unsetenv("TERM");
    }
    ~Term() {
        if (had_)
            setenv("TERM", before_.c_str(), 1);
        else
            unsetenv("TERM");
    }

  private:
    bool had_ = false;
    std::string before_;
};

TEST(Title, OnlyATerminalThatHasATitleGetsOne) {
    const struct {
        const char *term; // nullptr: unset
        bool titled;
    } cases[] = {
        {"xterm-256color", true}, {"vte", true},
        {"vte-256color", true},   {"screen", true},
        {"vt100", false},         {"vt220", false},
        {"vt220-8bit", false},    {"dumb", false},
        {"linux", false},         {"", false},
        {nullptr, false},         {"vs100", true}, // xterm's old name: not a VT
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.term != nullptr ? c.term : "TERM unset");
        Term term(c.term);
        OutputOnATerminal output;
        show_title("KRUV: taratura 1 di 16");
        restore_title();
        std::string written = output.written();
        if (c.titled)
            EXPECT_EQ(written, "\033[22;0t\033]0;KRUV: taratura 1 di 16\007\033[23;0t");
        else
            EXPECT_EQ(written, "");
    }
}

// Leaves what was on the stack below its caller: a value never set there
// would be these bytes.
[[gnu::noinline]] void fill_stack() {
    volatile unsigned char below[16384];
    for (auto &byte : below)
        byte = 0xff;
}

// The title's write holds the signals and gives the mask back as it found
// it, whatever lay on the stack.
TEST(Title, TheSignalMaskIsLeftAsItWas) {
    Term term("xterm");
    OutputOnATerminal output;
    sigset_t blocked, before, after;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR1);
    sigprocmask(SIG_SETMASK, &blocked, &before);
    fill_stack();
    show_title("KRUV: taratura 1 di 16");
    sigprocmask(SIG_SETMASK, &before, &after);
    restore_title();
    for (int sig = 1; sig < NSIG; ++sig)
        EXPECT_EQ(sigismember(&after, sig), sig == SIGUSR1) << "signal " << sig;
}

} // namespace
