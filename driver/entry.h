#pragma once

// The program: the dialogue with no argument, the calibration with FRIM.
int kruv_main(int argc, char **argv);
