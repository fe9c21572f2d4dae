#pragma once

// The program: the dialogue with no argument, the calibration with FRIM.
// Does not return: it alone ends the program.
[[noreturn]] void kruv_main(int argc, char **argv);
