#pragma once

// Measures all sixteen cases and puts the table that FRIM reads in frim.cpu.
// Returns the exit status: 0, or 1 when frim.cpu cannot be written, after
// saying so on standard error.
int write_calibration_table();
