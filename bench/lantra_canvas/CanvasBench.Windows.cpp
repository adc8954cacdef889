// Time per frame of two page-like scenes painted off-screen by the Direct2D canvas, as a ratio to
// a peer run in the same process (the same scenes with every text measured afresh), and the
// text-width cache's hit rate. Layout measures each text before painting it, so each frame does.

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "Lantra.Borders.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Gradient.h"

using namespace lantra;

namespace {

// Seconds since an arbitrary origin, so a reading means something only as the difference of two.
// Both values become double before the division, which keeps the fraction of a second.
double NowSeconds()
{
    LARGE_INTEGER C, F;
    QueryPerformanceCounter(&C);
    QueryPerformanceFrequency(&F);
    return static_cast<double>(C.QuadPart) / static_cast<double>(F.QuadPart);
}

// The one point where the two runs differ: the drawing calls and texts are the same either way, so
// a ratio between the runs shows what the width lookup changes.
float Width(TLantraCanvas& C, const std::string& Text, TLantraFontHandle Font, bool Cached)
{
    return Cached ? C.TextWidth(Text, Font) : C.MeasureText(Text, Font);
}

// A message box: a card with a rounded border, a gradient header, a few paragraphs and buttons.
void MessageBox(TLantraCanvas& C, TLantraFontHandle Font, const TLantraFontMetrics& M, bool Cached)
{
    // One set of radii serves the card's fill and its border, so their corners follow the same
    // curve.
    TLantraCornerRadii R;
    R.TopLeftX = R.TopLeftY = R.TopRightX = R.TopRightY = R.BottomRightX = R.BottomRightY = R.BottomLeftX =
        R.BottomLeftY = 8;
    C.FillRect(0, 0, 800, 600, MakeWebColor(240, 240, 240));
    C.FillRoundRectRadii(100, 100, 600, 400, R, WebColorWhite());
    TLantraBorders B;
    B.SetAll(4, MakeWebColor(180, 180, 190), 1);
    B.Radii = R;
    C.DrawBorders(B, Position(100, 100, 600, 400), false);
    TLantraLinearGradientLayer G;
    G.Points = {MakeColorPoint(MakeWebColor(60, 110, 200), 0), MakeColorPoint(MakeWebColor(30, 70, 160), 1)};
    // Equal x values make the gradient vertical, and y from 100 to 140 spans exactly the 40-high
    // header filled below.
    G.StartPoint = {100, 100};
    G.EndPoint = {100, 140};
    C.FillLinearGradient(100, 100, 600, 40, TLantraCornerRadii(), &G);
    const char* Words[] = {"The", "traffic", "limit", "for", "this", "month", "was", "reached", "on", "the", "adapter"};
    for (int Line = 0; Line < 12; Line++) {
        float X = 120;
        for (int W = 0; W < 11; W++) {
            // Each line starts one word further on, yet the 12 × 11 = 132 words of a frame are
            // only 11 distinct strings. The space is part of the measured string, as X gets no
            // separate gap.
            const std::string Word = std::string(Words[(W + Line) % 11]) + " ";
            const float Advance = Width(C, Word, Font, Cached);
            C.DrawTextXY(Word, Font, MakeWebColor(30, 30, 30), X, 160 + Line * M.Height);
            X += Advance;
        }
    }
    for (int I = 0; I < 2; I++) {
        C.FillRoundRect(460 + I * 120, 440, 100, 32, 4, MakeWebColor(220, 225, 235));
        // The width is needed before drawing to centre the label: button 0 spans 460 to 560 with
        // its middle at 510, button 1 spans 580 to 680 with 630.
        const float W = Width(C, I ? "Cancel" : "OK", Font, Cached);
        C.DrawTextXY(I ? "Cancel" : "OK", Font, WebColorBlack(), 510 + I * 120 - W / 2, 446);
    }
}

// A table of 1000 rows and four columns, most of it below the visible area (clipped).
void Table(TLantraCanvas& C, TLantraFontHandle Font, const TLantraFontMetrics& M, bool Cached)
{
    C.FillRect(0, 0, 800, 600, WebColorWhite());
    C.PushClip(Position(0, 0, 800, 600), TLantraCornerRadii());
    // Rows are 22 high, so row 27 at y 594 is the last to reach into the 600-high clip. The
    // remaining 972 are still measured and submitted.
    for (int Row = 0; Row < 1000; Row++) {
        const float Y = Row * 22.0f;
        if (Row % 2) C.FillRect(0, Y, 800, 22, MakeWebColor(245, 247, 250));
        // 37 and 1000 share no factor, so the second column gives 1000 different numbers. With 7
        // adapters, 24 hours and 2 words, a frame asks for 4000 widths of 1033 distinct strings.
        const std::string Cells[] = {"Adapter " + std::to_string(Row % 7), std::to_string(Row * 37 % 1000) + " MB",
                                     std::to_string(Row % 24) + ":00", Row % 3 ? "received" : "sent"};
        for (int Col = 0; Col < 4; Col++) {
            const float W = Width(C, Cells[Col], Font, Cached);
            // Right-aligns the text 10 short of its 200-wide column's edge (190, 390, 590, 790)
            // and centres it in the row's height.
            C.DrawTextXY(Cells[Col], Font, MakeWebColor(20, 20, 20), Col * 200 + 190 - W, Y + (22 - M.Height) / 2);
        }
        C.DrawLine(0, Y + 22, 800, Y + 22, MakeWebColor(225, 225, 230), 1, 4);
    }
    C.PopClip();
}

// Mean seconds for a whole frame, capture and pixel read-back included. Frames must be above zero,
// as it is the divisor.
template <class F> double PerFrame(TLantraCanvas& C, int Frames, F Scene)
{
    const double Start = NowSeconds();
    for (int I = 0; I < Frames; I++) {
        C.BeginCapture(800, 600, WebColorWhite());
        Scene();
        void* Data;
        int32_t W, H, S;
        // The read-back belongs to the timed frame. Data is uninitialised until ReadPixels
        // succeeds, so it is freed only then.
        if (C.ReadPixels(Data, W, H, S)) C.FreePixels(Data);
        C.EndCapture();
    }
    return (NowSeconds() - Start) / Frames;
}

} // namespace

int main()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        // The inner block destroys the canvas before CoUninitialize runs; COM objects must be
        // released while COM is still initialised on the thread.
        std::unique_ptr<TLantraCanvas> C = CreateD2DCanvas();
        TLantraFontDescription D;
        D.Init();
        D.Family = "sans-serif";
        D.Size = 14;
        TLantraFontMetrics M;
        const TLantraFontHandle Font = C->GetSharedFont(D, M);
        const int Frames = 20;
        for (bool Cached : {false, true}) // warm up both paths
            PerFrame(*C, 2, [&] { MessageBox(*C, Font, M, Cached); });
        const double MsgPeer = PerFrame(*C, Frames, [&] { MessageBox(*C, Font, M, false); });
        const double Msg = PerFrame(*C, Frames, [&] { MessageBox(*C, Font, M, true); });
        // 20 / 4 = 5 frames, since a table frame measures 4000 texts against 134 in the message
        // box.
        const double TablePeer = PerFrame(*C, Frames / 4, [&] { Table(*C, Font, M, false); });
        const double TableTime = PerFrame(*C, Frames / 4, [&] { Table(*C, Font, M, true); });
        std::printf("message-box page: %.2f ms/frame (uncached widths %.2f ms, ratio %.2f)\n", Msg * 1000,
                    MsgPeer * 1000, Msg / MsgPeer);
        std::printf("1000-row table page: %.2f ms/frame (uncached widths %.2f ms, ratio %.2f)\n", TableTime * 1000,
                    TablePeer * 1000, TableTime / TablePeer);
        // Nothing here resets the counters between scenes, so the rate covers the canvas's whole
        // life, warm-up included.
        const double Hits = 1.0 - static_cast<double>(C->WidthMisses()) / static_cast<double>(C->WidthLookups());
        std::printf("text-width cache: %llu lookups, %llu misses, hit rate %.4f\n",
                    static_cast<unsigned long long>(C->WidthLookups()),
                    static_cast<unsigned long long>(C->WidthMisses()), Hits);
    }
    CoUninitialize();
    return 0;
}
