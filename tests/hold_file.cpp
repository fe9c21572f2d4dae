// Windows: holds a file open as another program would (FRIM, say), until
// its standard input ends, or for MS milliseconds. Says "held" once the
// file is held.
//   hold_file r+ NAME [MS]     as C's fopen "r+": others may read and write it
//   hold_file alone NAME [MS]  others may read it, not write it
//   hold_file lock NAME [MS]   as r+, with the whole file locked (LockFileEx)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <windows.h>

int main(int argc, char **argv) {
    if (argc != 3 && argc != 4)
        return 2;
    DWORD share =
        strcmp(argv[1], "alone") == 0 ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_WRITE;
    HANDLE file = CreateFileA(argv[2], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return 1;
    OVERLAPPED whole = {};
    if (strcmp(argv[1], "lock") == 0 &&
        !LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &whole))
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
