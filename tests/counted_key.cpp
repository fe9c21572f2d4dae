/*
 * Implements the key wait as a counter that tests read and reset.
 */
#include "counted_key.h"

#include "platform/key.h"

#include <cstdio>

namespace {
int waits;
}

void wait_key() {
    ++waits;
    printf("%s", KEY_MARK);
}

int key_waits() {
    return waits;
}

void reset_key_waits() {
    waits = 0;
}
