// A key wait for tests: returns at once and counts the waits, writing a
// mark into standard output so that a test sees where each wait came.
#pragma once

constexpr char KEY_MARK[] = "<key>";

int key_waits();
void reset_key_waits();
