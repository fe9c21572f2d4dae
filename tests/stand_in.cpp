// Windows: a stand-in for kruv.exe in the command file's tests. Ends at once
// with the status KRUV_STAND_IN_STATUS gives, as a real run ends after
// Ctrl-C (-1073741510, STATUS_CONTROL_C_EXIT) or a crash, which Wine does
// not give; with KRUV_STAND_IN_TITLE, it leaves that title on the console,
// as kruv.exe ended by End task does.
#include <cstdlib>
#include <windows.h>

int main() {
    if (const char *title = getenv("KRUV_STAND_IN_TITLE"))
        SetConsoleTitleA(title);
    const char *status = getenv("KRUV_STAND_IN_STATUS");
    ExitProcess(static_cast<UINT>(status != nullptr ? strtol(status, nullptr, 10) : 0));
}
