// The taskbar widget's paint of each second (Windows build, under Wine): the rates alone, the rates
// with the graph, and the graph with its labels, at 96 and 192 dpi sizes, in a window of this
// process standing in for the taskbar. Prints the mean time of one paint (surface, texts, graph,
// hand-over to the system) beside the floor of the same window handed a blank bitmap:
//   scripts/wine-test build/windows/bench/tallyra_shell/taskbar_repaint_bench.exe
#include "Core.Settings.h"
#include "Forms.Forms.h"
#include "GUI.Adapters.h"
#include "GUI.Windows.Taskbar.Form.h"
#include "Testkit.DibSection.h"

#include <windows.h>

#include <algorithm>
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

double Microseconds(std::chrono::steady_clock::time_point Start, int Paints)
{
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - Start).count() / Paints;
}

// The floor: the same window handed a blank bitmap of its size each time, as the widget's paint
// hands its surface (a section cleared to the widget's fill, then UpdateLayeredWindow).
double FloorMicroseconds(HWND Window, int Width, int Height, int Paints)
{
    testkit::TDibSection Section(Width, Height);
    SIZE Size{Width, Height};
    POINT Source{0, 0};
    BLENDFUNCTION Blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const auto Start = std::chrono::steady_clock::now();
    for (int I = 0; I < Paints; ++I) {
        std::fill(Section.Bits, Section.Bits + size_t(Width) * size_t(Height), 0x01000000u);
        UpdateLayeredWindow(Window, nullptr, nullptr, &Size, Section.DC, &Source, 0, &Blend, ULW_ALPHA);
    }
    return Microseconds(Start, Paints);
}

struct TTimes {
    double Paint = 0, Floor = 0;
};

// The best of several blocks of each, interleaved: the machine is shared, and a block another
// program's burst slowed says nothing about the paint.
TTimes MeanPaintMicroseconds(HWND Taskbar, const TCase& C, int Paints)
{
    TSettings& S = GetSettings();
    S.TaskShowGraph = C.Graph;
    S.TaskShowLabels = C.Labels;
    std::unique_ptr<TfmTaskbar> Form(TfmTaskbar::CreateForTaskbar(false, Taskbar, {}));
    Form->SetBounds(0, 0, C.Width, C.Height);
    Form->Show();
    Form->ApplySettings();
    Form->UpdateData(); // the graph takes the histories once it has room
    TTimes Best{1e300, 1e300};
    for (int Block = 0; Block < 5; ++Block) {
        const auto Start = std::chrono::steady_clock::now();
        for (int I = 0; I < Paints; ++I) Form->UpdateData();
        Best.Paint = std::min(Best.Paint, Microseconds(Start, Paints));
        Best.Floor = std::min(Best.Floor, FloorMicroseconds(Form->Handle(), C.Width, C.Height, Paints));
    }
    return Best;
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
    for (const TCase& C : Cases) {
        const TTimes T = MeanPaintMicroseconds(Taskbar, C, 40);
        std::printf("%-28s %4dx%-3d %8.1f us a paint, floor %7.1f us, %5.2f x\n", C.Name, C.Width, C.Height, T.Paint,
                    T.Floor, T.Floor > 0 ? T.Paint / T.Floor : 0.0);
    }
    DestroyWindow(Taskbar);
    return 0;
}
