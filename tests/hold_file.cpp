// Windows: holds a file open as another program would (FRIM, say), until
// its standard input ends, or for MS milliseconds. Says "held" once the
// file is open.
//   hold_file r+ NAME [MS]     as C's fopen "r+": others may read and write it
//   hold_file alone NAME [MS]  others may read it, not write it
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4)
        return 2;
    DWORD share = strcmp(argv[1], "r+") == 0 ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    printf("held\n");
    fflush(stdout);
    char c;
    if (argc == 4)
        Sleep(static_cast<DWORD>(atoi(argv[3])));
    else
        while (fread(&c, 1, 1, stdin) == 1) {
        }
    CloseHandle(file);
    return 0;
}
