#pragma once

// Installs, once at start, what the program does when a signal ends,
// stops or continues it (nothing on a system without them).
void install_signal_handlers();
