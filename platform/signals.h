// What the program does when it is ended, stopped or continued. The ending
// signals are the ten that a terminal, a shell or another program sends to
// end a program: SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGUSR1,
// SIGUSR2, SIGALRM, SIGVTALRM and SIGPROF (SIGXFSZ is ignored, so that a
// write beyond the file size limit fails instead; the others keep their
// default); and on Windows the console's Ctrl-C, Ctrl-Break, a closed
// window, a logoff and a shutdown. The stop is SIGTSTP, from the
// terminal's Ctrl-Z, and the continuation SIGCONT. A signal the program
// was started with ignored stays ignored.
#pragma once

#include <cstdint>

#ifdef _WIN32
struct HeldSignals {
    int unused;
};
#else
#include <csignal>
// Also what a wait that these signals must interrupt passes to ppoll.
using HeldSignals = sigset_t;
#endif

// Installs the handlers, once at start: an ending signal gives the terminal
// back and then ends the program as it would have; a stop gives the
// terminal back first; a continuation is counted.
void install_signal_handlers();

// Keeps the ending signals, the stop and the continuation from arriving
// between a change and its record, or while a file is written; one that
// came meanwhile takes effect at the release.
// Holds nest: only the outermost release lets them take effect.
void hold_signals(HeldSignals *previous);
void release_signals(const HeldSignals *previous);
// While they are held: whether an ending signal came meanwhile (Ctrl-C, on
// Windows), taken so that the release does not end the program.
bool take_held_signal();

// How many times the program has been continued after a stop since it
// started; always 0 on Windows, where nothing stops a console program.
uint32_t process_continuations();
