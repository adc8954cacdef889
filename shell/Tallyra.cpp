// Entry point of tallyra.exe. The start-up sequence (switches, single instance, main view) comes
// with the shell; until then the program starts and exits cleanly.

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return 0;
}
