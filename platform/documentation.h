// Where the documentation file is.
#pragma once

#include <cstdio>

// The documentation's file name, in the current folder and where it was
// installed.
constexpr char DOCUMENTATION_NAME[] = "KRUV.DOC";

// The documentation installed with the program, opened for reading in
// binary, for a folder that has no KRUV.DOC of its own; null when there is
// none or the program cannot tell where it is.
FILE *open_installed_documentation();
