#include "clock.h"

// A Windows console program is not stopped and continued by signals.
uint32_t process_continuations() {
    return 0;
}
