#include "clock.h"

#include "signals.h"

// Counted from the start by the continuation's handler.
uint32_t process_continuations() {
    return continuation_count();
}
