#pragma once
// The floating graph window of one monitored source. The portable half: the applications list's
// merged rates, the geometry checks, the edge hit test, the opacity and zoom steps and the window's
// row of table ADAPTER. The window itself (TfmGraph, with its bars and list) is Windows only and
// opened through the adapter list's factory (RegisterGraphWindows).

#include "Forms.Layout.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

class TProcessTrack;
class TTallyraDB;

// ---- the applications list's rates ----------------------------------------------------------

struct TProcessRateItem {
    uint64_t Recv = 0, Send = 0; // bytes per second
    std::string FileName;
    std::string Description;
    std::vector<uint32_t> Pids;
};

class TProcessRateList {
public:
    // The programs moving data now, one item per path and description (not excluded, not both
    // rates 0), the busiest first; the table is read under its lock.
    void Refresh(TProcessTrack& Track);
    const std::vector<std::unique_ptr<TProcessRateItem>>& Items() const { return FItems; }
    size_t Count() const { return FItems.size(); }
    const TProcessRateItem& operator[](size_t Index) const { return *FItems.at(Index); }

private:
    std::vector<std::unique_ptr<TProcessRateItem>> FItems;
};

// "1, 2, 3".
std::string JoinPids(const std::vector<uint32_t>& Pids);

// ---- geometry, hit test and steps ------------------------------------------------------------

// What a column holds that was never written.
constexpr int32_t GraphUnset = 0x7FFFFFFF;

struct TGraphGeometry {
    int32_t Left = GraphUnset, Top = GraphUnset, Width = GraphUnset, Height = GraphUnset;
    bool operator==(const TGraphGeometry&) const = default;
};

// The stored place when it lies within the desktop grown by 50 pixels on every side, else half
// the primary monitor's width and a quarter of its height, centred on it.
TGraphGeometry CheckGraphGeometry(const TGraphGeometry& Stored, const platform::TRect& Desktop,
                                  const platform::TRect& Primary);

// The system's hit-test codes the window answers.
enum TGraphHit : int32_t {
    ghClient = 1,
    ghLeft = 10,
    ghRight = 11,
    ghTop = 12,
    ghTopLeft = 13,
    ghTopRight = 14,
    ghBottom = 15,
    ghBottomLeft = 16,
    ghBottomRight = 17,
};
// A 10-pixel frame of a borderless, unlocked window resizes it; anywhere else is the client.
TGraphHit EdgeHitTest(int32_t X, int32_t Y, int32_t ClientWidth, int32_t ClientHeight);

uint8_t GraphAlphaPlus(uint8_t Alpha);
uint8_t GraphAlphaMinus(uint8_t Alpha);
// The opacity option (percent) as the window's alpha, halves to even.
uint8_t GraphOpacityAlpha(int32_t Percent);
// The font factor after one step (+0.2 or -0.2), within 0.4 .. 5.4.
double GraphZoomStep(double Zoom, double Step);

// ---- the window's row of table ADAPTER -------------------------------------------------------

struct TGraphRow {
    TGraphGeometry Geometry;
    double Font = 1.0;
    bool Pinned = false, Locked = false;
    uint8_t Dock = 0; // 0 floating, 1 top, 2 bottom
};

// No row: the defaults. A dock value outside 0 .. 2 reads as floating, a font factor outside the
// zoom's range as 1.
TGraphRow ReadGraphRow(TTallyraDB& DB, const std::string& AdapterName);
void SaveGraphGeometry(TTallyraDB& DB, const std::string& AdapterName, const TGraphGeometry& Geometry);
void SaveGraphState(TTallyraDB& DB, const std::string& AdapterName, double Font, bool Pinned, uint8_t Dock,
                    bool Locked);

} // namespace tallyra
