/*
 * Turns live process data and stored window rows into values a graph window can use directly. One
 * part merges per-process rates into a sorted list of programs and is rebuilt on each refresh. The
 * rest are free functions without shared state: pixel and colour decisions, opacity and zoom
 * steps, and reads and writes of a window's row in table ADAPTER. Values from the database are
 * range-checked when read, but a geometry still has to pass through CheckGraphGeometry before it
 * fits the current monitors.
 */
#include "GUI.Graph.h"

#include "Core.DB.h"
#include "Core.ProcessTrack.h"
#include "OSUtil.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace tallyra {

void TProcessRateList::Refresh(TProcessTrack& Track)
{
    // Destroys the previous items, so a pointer or reference obtained from Items() or operator[]
    // must not be kept across a refresh.
    FItems.clear();
    TProcessTableLock Lock(Track);
    std::unordered_map<std::string, TProcessRateItem*> ByKey;
    for (const auto& [Number, Process] : Lock.Processes()) {
        if (Process.Excluded) continue;
        uint64_t Recv = 0, Send = 0;
        Process.GetRates(Recv, Send);
        if (Recv == 0 && Send == 0) continue;
        // A reference into the map: a new key starts as null, and assigning Item below also fills
        // the map entry. The raw pointers stay valid while FItems grows, because each item has its
        // own heap allocation.
        TProcessRateItem*& Item = ByKey[Process.FileName + "|" + Process.Description];
        if (!Item) {
            FItems.push_back(std::make_unique<TProcessRateItem>());
            Item = FItems.back().get();
            Item->FileName = Process.FileName;
            Item->Description = Process.Description;
        }
        Item->Recv += Recv;
        Item->Send += Send;
        Item->Pids.push_back(Process.ProcessId);
    }
    // Sums as long doubles: two rates near 2^64 must not wrap into a small total.
    std::stable_sort(FItems.begin(), FItems.end(), [](const auto& A, const auto& B) {
        return static_cast<long double>(A->Recv) + A->Send > static_cast<long double>(B->Recv) + B->Send;
    });
}

std::string JoinPids(const std::vector<uint32_t>& Pids)
{
    std::string Text;
    for (const uint32_t Pid : Pids) {
        if (!Text.empty()) Text += ", ";
        Text += std::to_string(Pid);
    }
    return Text;
}

TGraphGeometry CheckGraphGeometry(const TGraphGeometry& S, const platform::TRect& Desktop,
                                  const platform::TRect& Primary)
{
    // In 64 bits: a stored left near 2^31 plus a width must not wrap into the box.
    const int64_t BL = int64_t(Desktop.Left) - 50, BT = int64_t(Desktop.Top) - 50;
    const int64_t BR = int64_t(Desktop.Right) + 50, BB = int64_t(Desktop.Bottom) + 50;
    const int64_t L = S.Left, T = S.Top, W = S.Width, H = S.Height;
    // GraphUnset in any field fails these tests on an ordinary desktop, so a row never written
    // gets the default place. With a desktop 0 to 1920 wide, BR is 1970: left 1670 and width 300
    // just fit, left 1671 does not.
    if (W >= 1 && W <= BR - BL && H >= 1 && H <= BB - BT && L >= BL && L <= BR && T >= BT && T <= BB && L + W <= BR &&
        T + H <= BB)
        return S;
    TGraphGeometry G;
    // At least 1 pixel, even for an empty primary rectangle. A 1920 x 1080 primary at 0, 0 gives
    // 960 x 270 at 480, 405.
    G.Width = std::max(Primary.Width() / 2, 1);
    G.Height = std::max(Primary.Height() / 4, 1);
    G.Left = Primary.Left + (Primary.Width() - G.Width) / 2;
    G.Top = Primary.Top + (Primary.Height() - G.Height) / 2;
    return G;
}

TGraphHit EdgeHitTest(int32_t X, int32_t Y, int32_t W, int32_t H)
{
    constexpr int32_t M = 10;
    // Corners come before the edges, since a point such as 2, 2 also satisfies the plain left and
    // top tests.
    if (X < M && Y < M) return ghTopLeft;
    if (Y < M && X > W - M) return ghTopRight;
    if (X < M && Y > H - M) return ghBottomLeft;
    if (X > W - M && Y > H - M) return ghBottomRight;
    if (X < M) return ghLeft;
    if (X > W - M) return ghRight;
    if (Y < M) return ghTop;
    if (Y > H - M) return ghBottom;
    return ghClient;
}

uint32_t GraphToolbarInk(uint32_t Background)
{
    // Swaps red and blue, as the inks are 0xRRGGBB: 0x0000C8 becomes 0xC80000. On equal contrast
    // the dark ink is chosen.
    const uint32_t Rgb = (Background & 0xFF) << 16 | (Background & 0xFF00) | (Background >> 16 & 0xFF);
    return ContrastRatio(GraphToolbarLightInk, Rgb) > ContrastRatio(GraphToolbarDarkInk, Rgb) ? GraphToolbarLightInk
                                                                                              : GraphToolbarDarkInk;
}

uint8_t GraphAlphaPlus(uint8_t Alpha)
{
    // Computed as int, so the sum cannot wrap at 255. The last step snaps to opaque: 205 gives
    // 230, while 206 gives 231 and so 255.
    const int V = std::min(Alpha + 25, 255);
    return static_cast<uint8_t>(V > 230 ? 255 : V);
}

uint8_t GraphAlphaMinus(uint8_t Alpha)
{
    // The floor of 25 keeps the window from vanishing entirely. Anything under 50 drops to it: 55
    // gives 30 and so 25, and 25 stays 25.
    const int V = std::max(Alpha - 25, 25);
    return static_cast<uint8_t>(V < 50 ? 25 : V);
}

uint8_t GraphOpacityAlpha(int32_t Percent)
{
    // With the default rounding mode, 50 percent is 127.5 and becomes 128, while 30 percent is
    // 76.5 and becomes 76.
    const double V = std::nearbyint(std::clamp(Percent, 0, 100) * 255.0 / 100.0);
    return static_cast<uint8_t>(V);
}

double GraphZoomStep(double Zoom, double Step)
{
    // Whole tenths, so that steps up and down come back to the same factor.
    return std::clamp(std::round((Zoom + Step) * 10) / 10, 0.4, 5.4);
}

TGraphRow ReadGraphRow(TTallyraDB& DB, const std::string& AdapterName)
{
    TGraphRow Row;
    TDBLock Guard(DB);
    DB.Prepare("SELECT GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT, GRAPH_FONT, GRAPH_PINNED, GRAPH_LOCKED,"
               " GRAPH_DOCK FROM ADAPTER WHERE NAME = :NAME");
    // Declared after the guard, so it is destroyed first, while the database lock is still held.
    TQueryCloser Closer(DB);
    DB.BindTextByName("NAME", AdapterName);
    if (!DB.Step()) return Row;
    // The order must match the first four columns of the SELECT, which are read by index.
    int32_t* Fields[] = {&Row.Geometry.Left, &Row.Geometry.Top, &Row.Geometry.Width, &Row.Geometry.Height};
    for (int I = 0; I < 4; ++I) {
        // Read in 64 bits so that a value too large for int32_t becomes GraphUnset instead of
        // being cut to a plausible number.
        const int64_t V = DB.ColumnIsNull(I) ? GraphUnset : DB.ColumnInt64(I);
        *Fields[I] = V < INT32_MIN || V > INT32_MAX ? GraphUnset : static_cast<int32_t>(V);
    }
    const double Font = DB.ColumnIsNull(4) ? 1.0 : DB.ColumnDouble(4);
    Row.Font = std::isfinite(Font) && Font >= 0.4 && Font <= 5.4 ? Font : 1.0;
    Row.Pinned = !DB.ColumnIsNull(5) && DB.ColumnInt(5) != 0;
    Row.Locked = !DB.ColumnIsNull(6) && DB.ColumnInt(6) != 0;
    const int32_t Dock = DB.ColumnIsNull(7) ? 0 : DB.ColumnInt(7);
    Row.Dock = Dock >= 0 && Dock <= 2 ? static_cast<uint8_t>(Dock) : 0;
    return Row;
}

// Updates an existing row only; for an unknown name nothing is stored. The state columns are left
// alone, so geometry and state can be saved independently.
void SaveGraphGeometry(TTallyraDB& DB, const std::string& AdapterName, const TGraphGeometry& G)
{
    TDBLock Guard(DB);
    DB.Prepare("UPDATE ADAPTER SET GRAPH_WIDTH = :W, GRAPH_HEIGHT = :H, GRAPH_LEFT = :L, GRAPH_TOP = :T"
               " WHERE NAME = :NAME");
    TQueryCloser Closer(DB);
    DB.BindIntByName("W", G.Width);
    DB.BindIntByName("H", G.Height);
    DB.BindIntByName("L", G.Left);
    DB.BindIntByName("T", G.Top);
    DB.BindTextByName("NAME", AdapterName);
    DB.ExecuteStatement();
}

// Font and Dock are written as given; ReadGraphRow replaces values out of range when it loads
// them.
void SaveGraphState(TTallyraDB& DB, const std::string& AdapterName, double Font, bool Pinned, uint8_t Dock, bool Locked)
{
    TDBLock Guard(DB);
    DB.Prepare("UPDATE ADAPTER SET GRAPH_PINNED = :P, GRAPH_FONT = :F, GRAPH_DOCK = :D, GRAPH_LOCKED = :K"
               " WHERE NAME = :NAME");
    TQueryCloser Closer(DB);
    DB.BindBoolByName("P", Pinned);
    DB.BindDoubleByName("F", Font);
    DB.BindIntByName("D", Dock);
    DB.BindBoolByName("K", Locked);
    DB.BindTextByName("NAME", AdapterName);
    DB.ExecuteStatement();
}

} // namespace tallyra
