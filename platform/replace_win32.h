// The replacement of a file on Windows, from its beginning to its commit.
#pragma once

// Long enough for the paths of a FRIM folder, in UTF-16 units.
constexpr int REPLACE_PATH_UNITS = 1024;

struct Replacement {
    wchar_t target[REPLACE_PATH_UNITS]; // full path, as a rename by handle takes it
    void *stream;                       // a pipe or a device opened at the beginning, or null
};
