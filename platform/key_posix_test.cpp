#include "key.h"

#include "tests/scripted_terminal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <pty.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

volatile sig_atomic_t stops;

// A stop that arrives between the key wait's look at the terminal and its
// wait must interrupt the wait, so that the terminal is looked at again:
// otherwise the wait sleeps on, with the terminal as the stop left it.
TEST(KeyWait, AStopJustAfterTheCheckInterruptsTheWait) {
    int master;
    pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct sigaction counted = {};
        counted.sa_handler = [](int) { stops = stops + 1; };
        sigaction(SIGTSTP, &counted, nullptr);
        wait_key(); // the terminal is the child's own: nobody types at it
        _exit(stops == 1 && terminal_looks == 2 ? 0 : 1);
    }
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            FAIL() << "the wait slept on after the stop";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    close(master);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

} // namespace
