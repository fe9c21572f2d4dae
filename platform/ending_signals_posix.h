// The ending signals are those that end a program by default and can be
// caught; the stop is SIGTSTP, from the terminal's Ctrl-Z, and the
// continuation SIGCONT. Their handlers are installed once, at start. An
// ending signal runs the registered cleanups, then ends the program by the
// same signal; a stop runs the registered steps before it, and every
// continuation those after it. This module knows nothing of what they clean
// up. A signal that the program was started with ignored stays ignored.
#pragma once

#include <csignal>
#include <cstdint>

// Called from a signal handler: async-signal-safe, and harmless when there
// is nothing to do. Registered once, before what it cleans up exists.
using SignalStep = void (*)();

void add_ending_cleanup(SignalStep cleanup);
void add_stop_steps(SignalStep before_stop, SignalStep after_continue);

// How many times the program has been continued since it started.
uint32_t continuation_count();

// Keeps the ending signals and the stop from arriving between a change and
// its record, or while a file is being rewritten; a wait that must be
// interrupted by them passes *previous to ppoll.
void hold_ending_signals(sigset_t *previous);
void release_ending_signals(const sigset_t *previous);
