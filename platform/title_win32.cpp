#include "title.h"

#include <windows.h>

namespace {

char saved_title[1024];
volatile LONG title_saved;

// Ctrl-C, Ctrl-Break, a closed window: the title comes back before the
// event ends the program as it would have.
BOOL WINAPI give_back_on_event(DWORD) {
    restore_title();
    return FALSE;
}

} // namespace

void show_title(const char *text) {
    if (GetConsoleWindow() == nullptr)
        return;
    if (!title_saved) {
        SetLastError(0);
        if (GetConsoleTitleA(saved_title, sizeof saved_title) == 0 && GetLastError() != 0)
            return;
        InterlockedExchange(&title_saved, 1);
        SetConsoleCtrlHandler(give_back_on_event, TRUE);
    }
    SetConsoleTitleA(text);
}

void restore_title() {
    if (InterlockedExchange(&title_saved, 0) == 1)
        SetConsoleTitleA(saved_title);
}
