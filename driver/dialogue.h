#pragma once

// The interactive estimate; returns when the user answers 0, or when
// standard input ends.
void run_dialogue();
