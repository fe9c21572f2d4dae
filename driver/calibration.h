#pragma once

void print_usage();

// Measures all sixteen cases and puts the table that FRIM reads in frim.cpu.
// Ends the process with status 1 when frim.cpu cannot be written.
void write_calibration_table();
