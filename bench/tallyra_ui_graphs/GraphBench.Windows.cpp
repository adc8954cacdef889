// Time per frame of the speed graph with a full hour (3,600 samples) in each line type, as a ratio
// to an empty frame of the same size on the same canvas (in a bitmap kept across frames, and in
// one made for each frame); and the applications list's refresh with 200 programs, as a ratio to
// a plain sorted copy of the same rows.

#include <windows.h>

#include <objbase.h>

#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "GUI.Graph.h"
#include "GUI.Histogram.h"
#include "Lantra.Bitmap.h"
#include "Lantra.Canvas.D2D.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

double NowSeconds()
{
    LARGE_INTEGER C, F;
    QueryPerformanceCounter(&C);
    QueryPerformanceFrequency(&F);
    return static_cast<double>(C.QuadPart) / static_cast<double>(F.QuadPart);
}

// User and kernel time of the whole process, the renderer's threads included: on the loaded
// machine steadier than the wall clock.
double CpuSeconds()
{
    FILETIME Created, Exited, Kernel, User;
    GetProcessTimes(GetCurrentProcess(), &Created, &Exited, &Kernel, &User);
    auto Ticks = [](const FILETIME& T) { return (uint64_t(T.dwHighDateTime) << 32) | T.dwLowDateTime; };
    return double(Ticks(Kernel) + Ticks(User)) * 1e-7;
}

struct TTime {
    double Wall = 0, Cpu = 0;
};

template <class F> double PerRun(int Runs, F Body)
{
    Body(); // warm up
    const double Start = NowSeconds();
    for (int I = 0; I < Runs; ++I) Body();
    return (NowSeconds() - Start) / Runs;
}

// The best of several short blocks, for the wall clock and the CPU each: the machine is shared,
// and a block another program's burst slowed says nothing about the frame.
template <class F> TTime BestPerRun(int Blocks, int Runs, F Body)
{
    TTime Best{1e300, 1e300};
    Body(); // warm up
    for (int B = 0; B < Blocks; ++B) {
        const double Wall = NowSeconds(), Cpu = CpuSeconds();
        for (int I = 0; I < Runs; ++I) Body();
        Best.Wall = std::min(Best.Wall, (NowSeconds() - Wall) / Runs);
        Best.Cpu = std::min(Best.Cpu, (CpuSeconds() - Cpu) / Runs);
    }
    return Best;
}

TTime Min(const TTime& A, const TTime& B)
{
    return {std::min(A.Wall, B.Wall), std::min(A.Cpu, B.Cpu)};
}

constexpr int32_t FrameWidth = 1200, FrameHeight = 300;

// Into Kept, one bitmap kept from frame to frame as the control's back buffer and the taskbar
// widget's picture are; or, with Kept null, into a bitmap made for the frame. As the control's
// back buffer, the bitmap is not cleared before the graph, which clears it unless it covers it;
// the empty frame is that clear alone.
TTime Frame(lantra::TLantraCanvas& Canvas, lantra::TLantraBitmap* Kept, THistogram* Graph)
{
    const lantra::TLantraWebColor Ground = lantra::WebColorWhite();
    return BestPerRun(5, 8, [&] {
        lantra::TLantraBitmap Made(&Canvas);
        lantra::TLantraBitmap& Bitmap = Kept ? *Kept : Made;
        if (lantra::TLantraDrawingCanvas* D = Bitmap.BeginDrawSized(FrameWidth, FrameHeight, 1)) {
            if (Graph)
                Graph->Paint(*D, FrameWidth, FrameHeight, 1, &Ground);
            else
                Canvas.Clear(Ground);
        }
        Bitmap.EndDraw();
    });
}

struct TRow {
    std::string File, Description;
    uint64_t Recv = 0, Send = 0;
};

} // namespace

// Arguments: the line types to measure (0 bars .. 5 mirrored areas), all when none.
int main(int argc, char** argv)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    {
        std::unique_ptr<lantra::TLantraCanvas> Canvas = lantra::CreateD2DCanvas();
        lantra::TLantraBitmap Bitmap(Canvas.get());
        TTrafficHistory Recv, Sent;
        for (int32_t I = TTrafficHistory::Capacity - 1; I >= 0; --I) {
            const double V = 6e6 + 3e6 * std::sin(I / 9.0) * std::cos(I / 31.0);
            Recv.Push(static_cast<uint64_t>(V));
            Sent.Push(static_cast<uint64_t>(V / 4));
        }
        const char* Names[] = {"bars", "lines", "numbers", "averaged bars", "areas", "mirrored areas"};
        struct TResult {
            const char* Name;
            bool Log;
            TTime Frame, Bare, Made, MadeBare;
        };
        std::vector<TResult> Results;
        struct TParts {
            const char* Name;
            TTime All, NoLabels, NoStrip, Neither;
        };
        std::vector<TParts> Parts;
        // The empty frames are measured beside each graph and their best times taken for the
        // floors: a burst of load elsewhere only ever makes a measurement slower.
        TTime Floor = Frame(*Canvas, &Bitmap, nullptr), MadeFloor = Frame(*Canvas, nullptr, nullptr);
        for (uint8_t Type = 0; Type <= 5; ++Type) {
            bool Wanted = argc < 2;
            for (int A = 1; A < argc; ++A) Wanted = Wanted || std::atoi(argv[A]) == Type;
            if (!Wanted) continue;
            for (bool Log : {false, true}) {
                THistogram Graph(nullptr);
                Graph.RecvColor = 0xC86400;
                Graph.SendColor = 0x50A050;
                Graph.BackColor = 0xFFFFFF;
                Graph.TextColor = 0x202020;
                Graph.LineType = Type;
                Graph.LogScale = Log;
                Graph.ControlFontHeight = -11;
                Floor = Min(Floor, Frame(*Canvas, &Bitmap, nullptr));
                MadeFloor = Min(MadeFloor, Frame(*Canvas, nullptr, nullptr));
                // Without samples: what the axis, the labels and the rates strip cost alone.
                TResult R{Names[Type], Log, {}, Frame(*Canvas, &Bitmap, &Graph), {}, Frame(*Canvas, nullptr, &Graph)};
                Graph.SetData(Recv, Sent);
                R.Frame = Frame(*Canvas, &Bitmap, &Graph);
                R.Made = Frame(*Canvas, nullptr, &Graph);
                Results.push_back(R);
                // What the texts cost: the same frame without the labels, the rates strip or both.
                if (!Log && Type != ltNumbers) {
                    TParts P{Names[Type], R.Frame, {}, {}, {}};
                    Graph.SetShowLabels(false);
                    P.NoLabels = Frame(*Canvas, &Bitmap, &Graph);
                    Graph.SetShowRatesStrip(false);
                    P.Neither = Frame(*Canvas, &Bitmap, &Graph);
                    Graph.SetShowLabels(true);
                    P.NoStrip = Frame(*Canvas, &Bitmap, &Graph);
                    Parts.push_back(P);
                }
            }
        }
        std::printf("empty %dx%d frame: %.3f ms (CPU %.3f) in the kept bitmap, %.3f ms (CPU %.3f) in one made "
                    "for it\n",
                    FrameWidth, FrameHeight, Floor.Wall * 1000, Floor.Cpu * 1000, MadeFloor.Wall * 1000,
                    MadeFloor.Cpu * 1000);
        for (const TResult& R : Results)
            std::printf("%-15s %-6s kept %.3f ms/frame, %.2f x the empty frame (%.2f x without samples), CPU "
                        "%.3f ms, %.2f x (%.2f x); made %.2f x (%.2f x)\n",
                        R.Name, R.Log ? "log" : "linear", R.Frame.Wall * 1000, R.Frame.Wall / Floor.Wall,
                        R.Bare.Wall / Floor.Wall, R.Frame.Cpu * 1000, R.Frame.Cpu / Floor.Cpu, R.Bare.Cpu / Floor.Cpu,
                        R.Made.Wall / MadeFloor.Wall, R.MadeBare.Wall / MadeFloor.Wall);
        for (const TParts& P : Parts)
            std::printf("%-15s linear CPU x the empty frame: %.2f whole, %.2f without labels, %.2f without the rates "
                        "strip, %.2f without either\n",
                        P.Name, P.All.Cpu / Floor.Cpu, P.NoLabels.Cpu / Floor.Cpu, P.NoStrip.Cpu / Floor.Cpu,
                        P.Neither.Cpu / Floor.Cpu);
        if (argc < 2) {
            // 200 programs, each with one connection and a completed second of traffic.
            TProcessTrack Track;
            std::vector<TRow> Rows;
            {
                TProcessTableLock Lock(Track);
                for (uint32_t I = 0; I < 200; ++I) {
                    TProcessItem Item;
                    Item.ProcessId = 1000 + I;
                    Item.FileName = "C:\\Programs\\app" + std::to_string(I) + ".exe";
                    Item.Description = "Application " + std::to_string(I);
                    const uint64_t R = (I * 7919u) % 100000 + 1, S = (I * 104729u) % 50000;
                    TConnectionItem Connection("tcp", TConnectionEndpoint{});
                    Connection.AddTraffic(R, S, 1000);
                    uint64_t CR = 0, CS = 0;
                    Connection.CloseSecond(CR, CS);
                    Item.Connections.insert_or_assign(I, std::move(Connection));
                    Lock.Processes().insert_or_assign(I, std::move(Item));
                    Rows.push_back(
                        {"C:\\Programs\\app" + std::to_string(I) + ".exe", "Application " + std::to_string(I), R, S});
                }
            }
            TProcessRateList List;
            const double Refresh = PerRun(2000, [&] { List.Refresh(Track); });
            const double Copy = PerRun(2000, [&] {
                std::vector<TRow> Sorted = Rows;
                std::sort(Sorted.begin(), Sorted.end(),
                          [](const TRow& A, const TRow& B) { return A.Recv + A.Send > B.Recv + B.Send; });
            });
            std::printf("applications list of %zu: refresh %.1f us, sorted copy %.1f us, %.2f x\n", List.Count(),
                        Refresh * 1e6, Copy * 1e6, Refresh / Copy);
        }
    }
    FreeLang();
    CoUninitialize();
    return 0;
}
