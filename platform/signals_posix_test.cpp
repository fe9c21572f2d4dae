#include "signals.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// In a child of its own, which ends as the program would: its status.
int in_child(void (*work)()) {
    pid_t pid = fork();
    if (pid == 0) {
        install_signal_handlers();
        work();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

// An ending signal while held waits for the outermost release, which ends
// the program by it; taken meanwhile, it ends nothing, and is taken once.
TEST(Signals, AHeldSignalEndsTheProgramAtTheLastReleaseUnlessTaken) {
    int status = in_child([] {
        HeldSignals outer, inner;
        hold_signals(&outer);
        hold_signals(&inner);
        raise(SIGTERM);
        release_signals(&inner); // still held
        bool taken = take_held_signal();
        release_signals(&outer);
        _exit(taken ? 0 : 3);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    status = in_child([] {
        HeldSignals previous;
        hold_signals(&previous);
        raise(SIGINT);
        if (!take_held_signal() || take_held_signal())
            _exit(3);
        release_signals(&previous);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    status = in_child([] {
        HeldSignals outer, inner;
        hold_signals(&outer);
        hold_signals(&inner);
        raise(SIGTERM);
        release_signals(&inner);
        release_signals(&outer);
        _exit(3);
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
}

} // namespace
