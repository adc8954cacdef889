// Entry point of tallyra.exe: the driver-service switches or the tray program.

#include "Core.AutoStart.h"
#include "Core.DriverService.h"
#include "Forms.Controls.h"
#include "GUI.AppStart.h"
#include "GUI.Windows.Taskbar.Form.h"
#include "NetUtil.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

namespace {

// The uninstaller's call: the driver service and the start-with-Windows value go; the database
// stays, as the user's history.
int Uninstall()
{
    const int Status = tallyra::UninstallDriverService();
    return tallyra::RemoveAutoStartValue() ? Status : tallyra::dsFailed;
}

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int)
{
    return tallyra::RunMainProgram({tallyra::InstallDriverService, Uninstall});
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

// For the tour only: under Wine a layered child window in another process's taskbar never reaches
// the screen, so the tour's hook asks here what the widget Widget shows over an opaque Backdrop
// (0xRRGGBB) and lays it over its picture of the taskbar. Writes the words (0xFFRRGGBB, row by
// row) when at most Capacity, and answers their count (0: no widget, or too large).
extern "C" __declspec(dllexport) size_t TallyraWidgetPicture(HWND Widget, uint32_t Backdrop, int32_t* Width,
                                                             int32_t* Height, uint32_t* Out, size_t Capacity)
{
    *Width = *Height = 0;
    const auto* Form = dynamic_cast<const tallyra::TfmTaskbar*>(platform::TWinControl::FromHandle(Widget));
    if (!Form) return 0;
    int W = 0, H = 0;
    const std::vector<uint32_t> Words = Form->Picture(Backdrop, W, H);
    if (Words.size() > Capacity) return 0;
    std::copy(Words.begin(), Words.end(), Out);
    *Width = W;
    *Height = H;
    return Words.size();
}
