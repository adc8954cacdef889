// The taskbar widget's paint of each second (Windows build, under Wine): the rates alone, the rates
// with the graph, and the graph with its labels, at 96 and 192 dpi sizes, in a window of this
// process standing in for the taskbar. Prints the mean time of one paint (surface, texts, graph,
// hand-over to the system):
//   scripts/wine-test build/windows/bench/tallyra_shell/taskbar_repaint_bench.exe
#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "GUI.Adapters.h"
#include "GUI.Windows.Taskbar.Form.h"

#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace tallyra;

namespace {

struct TCase {
    const char* Name;
    int Width, Height;
    bool Graph, Labels;
};

double MeanPaintMicroseconds(HWND Taskbar, const TCase& C, int Paints)
{
    TSettings& S = GetSettings();
    S.TaskShowGraph = C.Graph;
    S.TaskShowLabels = C.Labels;
    std::unique_ptr<TfmTaskbar> Form(TfmTaskbar::CreateForTaskbar(false, Taskbar, {}));
    Form->SetBounds(0, 0, C.Width, C.Height);
    Form->Show();
    Form->ApplySettings();
    Form->UpdateData(); // the graph takes the histories once it has room
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Paints; ++I) Form->UpdateData();
    const auto End = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(End - Start).count() / Paints;
}

} // namespace

int main()
{
    platform::Application().Initialize();
    TSettings& S = GetSettings();
    if (const TColorScheme* Scheme = ColorSchemes().Find("Citrus")) {
        S.BackColor = Scheme->BackColor;
        S.RecvColor = Scheme->RecvColor;
        S.SendColor = Scheme->SendColor;
        S.TextColor = Scheme->TextColor;
    }
    S.FontName = "default";
    S.Transparent = true;
    S.TaskShowRates = true;
    S.TaskAnchor = 2;
    S.LineType = 0;
    S.TrayHover = 0;
    TAdapterListEx& List = AdapterList();
    for (int32_t I = 0; I < TTrafficHistory::Capacity; ++I) {
        List.InHistory.Push(static_cast<uint64_t>(4e6 + 3e6 * std::sin(I / 7.0)));
        List.OutHistory.Push(static_cast<uint64_t>(1e6 + 8e5 * std::cos(I / 5.0)));
    }
    const HWND Taskbar = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"taskbar", WS_POPUP | WS_VISIBLE, 0, 0, 1280, 80,
                                         nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!Taskbar) return 1;
    const TCase Cases[] = {
        {"rates, 96 dpi", 180, 40, false, false},           {"rates and graph, 96 dpi", 180, 40, true, false},
        {"graph with labels, 96 dpi", 320, 40, true, true}, {"rates, 192 dpi", 360, 80, false, false},
        {"rates and graph, 192 dpi", 360, 80, true, false}, {"graph with labels, 192 dpi", 640, 80, true, true},
    };
    for (const TCase& C : Cases)
        std::printf("%-28s %4dx%-3d %8.1f us a paint\n", C.Name, C.Width, C.Height,
                    MeanPaintMicroseconds(Taskbar, C, 100));
    DestroyWindow(Taskbar);
    return 0;
}
