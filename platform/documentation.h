#pragma once

#include <cstddef>

// Where the documentation installed with the program lies, for a folder
// that has no KRUV.DOC of its own. False when the program cannot tell.
bool installed_documentation(char *path, size_t size);
