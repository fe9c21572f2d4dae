#include "title.h"

#include "signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// Read and changed by the signal handlers, through restore_title.
volatile sig_atomic_t title_saved;

// xterm's controls: push the title on its stack, set it, pop it back.
const char SAVE_TITLE[] = "\033[22;0t";
const char GIVE_BACK_TITLE[] = "\033[23;0t";

// A VT of DEC's (vt100, vt220-8bit), not one of VTE's terminals (vte-256color).
bool is_vt(const char *term) {
    return strncmp(term, "vt", 2) == 0 && term[2] >= '0' && term[2] <= '9';
}

// Whether the terminal has a title: none without a name, nor on a dumb
// terminal (an editor's shell buffer), the Linux console or a VT.
bool has_title() {
    const char *term = getenv("TERM");
    return term != nullptr && *term != '\0' && strcmp(term, "dumb") != 0 &&
           strcmp(term, "linux") != 0 && !is_vt(term);
}

} // namespace

void show_title(const char *text) {
    if (!isatty(STDOUT_FILENO) || !has_title())
        return;
    char control[160];
    int length =
        snprintf(control, sizeof control, "%s\033]0;%s\007", title_saved ? "" : SAVE_TITLE, text);
    if (length < 0 || static_cast<size_t>(length) >= sizeof control)
        return;
    // A signal between the write and its record would leave the title.
    HeldSignals previous;
    hold_signals(&previous);
    if (write(STDOUT_FILENO, control, static_cast<size_t>(length)) == length)
        title_saved = 1;
    release_signals(&previous);
}

void restore_title() {
    if (!title_saved)
        return;
    title_saved = 0;
    ssize_t written = write(STDOUT_FILENO, GIVE_BACK_TITLE, strlen(GIVE_BACK_TITLE));
    (void)written;
}
