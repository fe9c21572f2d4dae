#pragma once

#include <cstdio>

constexpr int DOC_PAGES = 7;
constexpr int DOC_PAGE_LINES = 22;
constexpr int DOC_LINE_SIZE = 180;

// Shows KRUV.DOC page by page, a key after each page and one at the end:
// the one in the current folder, or else the one installed with the program.
// Returns 1 when the file cannot be opened, 0 after a complete paging.
int show_documentation();

// Reads a line of a DOS text file as fgets would: at most size - 1
// characters, ending after a line feed, which is kept. Carriage returns are
// dropped; a Ctrl-Z ends this read as the end of the file would, and the
// next read goes on after it. Returns false when nothing was read.
bool read_doc_line(char *buffer, int size, FILE *file);
