#pragma once

// Measures all sixteen cases and puts the table that FRIM reads in frim.cpu,
// and in the copy Windows keeps of it for FRIM where there is one.
// Returns the exit status: 0; 1 when frim.cpu cannot be written, after
// saying so on standard error; COPY_NOT_WRITTEN when frim.cpu is written
// and that copy is not, after saying so.
constexpr int COPY_NOT_WRITTEN = 2;
int write_calibration_table();
