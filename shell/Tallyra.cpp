// Entry point of tallyra.exe: the driver-service switches or the tray program.

#include "Core.DriverService.h"
#include "GUI.AppStart.h"
#include "NetUtil.h"

#include <windows.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return tallyra::RunMainProgram({tallyra::InstallDriverService, tallyra::UninstallDriverService});
}

// For the tour only: its hook, loaded into the program, gives the connections window a sample
// table through this (under Wine no socket has an owner, and the window shows no unowned row).
// Installs Platform and answers the one in use before; the program never calls it.
extern "C" __declspec(dllexport) tallyra::TNetUtilPlatform* TallyraSwapNetUtilPlatform(
    tallyra::TNetUtilPlatform* Platform)
{
    tallyra::TNetUtilPlatform& Before = tallyra::NetUtilPlatform();
    tallyra::SetNetUtilPlatform(Platform);
    return &Before;
}
