#include "signals.h"

// The console's stops are handled where they matter, by the replacement of
// frim.cpu and the key wait.
void install_signal_handlers() {}
