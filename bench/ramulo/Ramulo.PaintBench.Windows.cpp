// Time per frame of painting a 50-row visible window of a 100,000-row list with three columns
// through the Direct2D canvas into a memory device context, at the top and after each page of
// scrolling, beside a floor run in the same process: the same frame of an empty list (surface,
// background, header and the copy to the device, no rows).
//   scripts/wine-test build/windows/bench/ramulo/ramulo_paint_bench.exe

#include <windows.h>
#include <objbase.h>

#include "Ramulo.Header.h"
#include "Ramulo.StringTree.h"
#include "Rtl.Threads.h"

#include <cstdio>
#include <string>

using namespace ramulo;

namespace {

double NowSeconds()
{
    LARGE_INTEGER c, f;
    QueryPerformanceCounter(&c);
    QueryPerformanceFrequency(&f);
    return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

// A window of fixed size that scrolls nothing itself: every frame is painted whole. The worker's
// state changes reach the tree through the main thread's queue.
class TBenchWindow : public TTreeWindow {
public:
    TBenchWindow(TRamuloBaseTree& Tree, int32_t W, int32_t H) : FTree(Tree), FW(W), FH(H) {}
    int32_t ClientWidth() const override { return FW; }
    int32_t ClientHeight() const override { return FH; }
    void Invalidate() override {}
    void InvalidateRect(const TRect&) override {}
    void ScrollContent(int32_t, int32_t, const TRect&) override {}
    void SetScrollBar(TScrollBarKind, const TScrollBarInfo&, bool) override {}
    int32_t TrackPosition(TScrollBarKind) override { return 0; }
    bool StartTimer(uint32_t, uint32_t) override { return true; }
    bool StopTimer(uint32_t) override { return true; }
    void SendWorkerState(uint32_t Enter, uint32_t Leave) override
    {
        platform::TThread::Synchronize(this, [this, Enter, Leave] { FTree.HandleWorkerState(Enter, Leave); });
    }
    void ServiceWorkerMessages() override { platform::CheckSynchronize(0); }

private:
    TRamuloBaseTree& FTree;
    int32_t FW, FH;
};

struct TList {
    TRamuloStringTree Tree;
    TBenchWindow Window;
    TList(uint32_t Rows, int32_t W, int32_t H) : Window(Tree, W, H)
    {
        for (const char* caption : {"Application", "Received", "Sent"}) {
            TRamuloColumn& c = Tree.Header().Columns().Add();
            c.SetText(caption);
            c.SetWidth(caption[0] == 'A' ? 260 : 120);
        }
        Tree.Header().SetOptions(Tree.Header().Options() + TRamuloHeaderOptions{hoVisible, hoShowSortGlyphs});
        Tree.Header().SetSortColumn(1);
        Tree.Header().SetMainColumn(0);
        auto paint = Tree.TreeOptions().PaintOptions();
        paint += {toShowHorzGridLines, toShowVertGridLines};
        Tree.TreeOptions().SetPaintOptions(paint);
        Tree.Colors.OddRowColor = 0xF7F3EE;
        Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode N, TColumnIndex C, TRamuloStringTextType,
                            std::string& S) {
            S = C == 0 ? "process-" + std::to_string(N->Index) + ".exe"
                       : std::to_string(N->Index * (C == 1 ? 1531u : 77u)) + " KB";
        };
        Tree.SetWindow(&Window);
        Tree.SetRootNodeCount(Rows);
        // Deep rows are found through the position cache, as in the program.
        while (RamuloWorkerBusyWith(&Tree)) platform::CheckSynchronize(5);
        platform::CheckSynchronize(0);
    }
};

double TimeFrames(TList& L, HDC DC, int Frames, bool Scroll)
{
    const TRect all{0, 0, L.Window.ClientWidth(), L.Window.ClientHeight()};
    L.Tree.Paint(DC, all); // fonts and the surface made once, outside the timing
    const int32_t page = L.Tree.ClientHeightOf();
    const double start = NowSeconds();
    for (int i = 0; i < Frames; ++i) {
        if (Scroll) L.Tree.SetOffsetY(L.Tree.OffsetY() - page);
        L.Tree.Paint(DC, all);
    }
    return (NowSeconds() - start) / Frames;
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const int32_t w = 520, rows = 50, h = 25 * rows;
    HDC screen = GetDC(nullptr);
    HDC mem = CreateCompatibleDC(screen);
    HBITMAP bmp = CreateCompatibleBitmap(screen, w, h + 30);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(mem, bmp);
    {
        TList list(100000, w, h + 25);
        TList empty(0, w, h + 25);
        const int frames = 20; // Wine's software Direct2D takes most of a second a frame
        const double floor = TimeFrames(empty, mem, frames, false);
        const double top = TimeFrames(list, mem, frames, false);
        list.Tree.Work() = {};
        const double scrolled = TimeFrames(list, mem, frames, true);
        std::printf("empty frame (floor)     %8.3f ms\n", floor * 1000);
        std::printf("50 rows at the top      %8.3f ms  %5.2f x floor\n", top * 1000, top / floor);
        std::printf("50 rows, a page further %8.3f ms  %5.2f x floor  (%llu rows painted in %d frames)\n",
                    scrolled * 1000, scrolled / floor, static_cast<unsigned long long>(list.Tree.Work().PaintedRows),
                    frames);
        list.Tree.SetWindow(nullptr);
        empty.Tree.SetWindow(nullptr);
    }
    SelectObject(mem, old);
    DeleteObject(bmp);
    DeleteDC(mem);
    CoUninitialize();
    return 0;
}
