#pragma once

// Makes sure that standard input, output and error are open, on the null
// device where the program was started with one closed, so that no file the
// program opens takes their place. A closed standard output counts as a
// failure of it.
void open_standard_descriptors();
