// Entry point of tallyra.exe: the driver-service switches or the tray program.

#include "Core.DriverService.h"
#include "GUI.AppStart.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return tallyra::RunMainProgram({tallyra::InstallDriverService, tallyra::UninstallDriverService});
}
