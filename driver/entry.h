#pragma once

// The program: the dialogue with no argument, the calibration with FRIM.
int kruv_main(int argc, char **argv);

// Ends the program with status, or with 1 after saying so on standard error
// when what it printed could not all be written to standard output.
[[noreturn]] void end_program(int status);
