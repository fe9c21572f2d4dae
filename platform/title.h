// The window's title, which shows how far a calibration is: the console's
// on Windows; on POSIX systems the terminal's, where standard output is a
// terminal, with the xterm controls that save and give back the title.
// Where standard output is not a terminal or a console nothing is written.
#pragma once

// Sets the title, the first time after saving the one the window had.
void show_title(const char *text);

// Gives back the title saved by show_title, if any. Called by the ending
// signals and the stop too: async-signal-safe on POSIX systems.
void restore_title();
