// What the program does when it is ended, stopped or continued. The ending
// signals are those that end a program by default and can be caught, and on
// Windows the console's Ctrl-C, Ctrl-Break and close; the stop is SIGTSTP,
// from the terminal's Ctrl-Z, and the continuation SIGCONT. Their handlers
// are installed once, at start. An ending signal runs the registered
// cleanups, then ends the program as it would have; a stop runs the
// registered steps before it. This module knows nothing of what they clean
// up. A signal that the program was started with ignored stays ignored.
#pragma once

#ifdef _WIN32
struct HeldSignals {
    int unused;
};
#else
#include <csignal>
#include <cstdint>
// Also what a wait that the ending signals must interrupt passes to ppoll.
using HeldSignals = sigset_t;
#endif

void install_signal_handlers();

// Keeps the ending signals and the stop from arriving between a change and
// its record, or while a file is being written; one that came meanwhile
// takes effect at the release.
void hold_ending_signals(HeldSignals *previous);
void release_ending_signals(const HeldSignals *previous);

#ifdef _WIN32
// Ends the program as the console's Ctrl-C does, for a Ctrl-C read as a key.
[[noreturn]] void end_as_console_ctrl_c();
#else
// Called from a signal handler: async-signal-safe, and harmless when there
// is nothing to do. Registered with the ending signals held, before what it
// cleans up exists; false when no more can be registered.
using SignalStep = void (*)();
[[nodiscard]] bool add_ending_cleanup(SignalStep cleanup);
[[nodiscard]] bool add_stop_step(SignalStep before_stop);

// How many times the program has been continued since it started.
uint32_t continuation_count();
#endif
