#pragma once
// The floating graph window of one monitored source. The portable half: the applications list's
// merged rates, the geometry checks, the edge hit test, the opacity and zoom steps and the window's
// row of table ADAPTER. The window itself (TfmGraph, with its bars and list) is Windows only and
// opened through the adapter list's factory (RegisterGraphWindows).

#include "Forms.Layout.h"

#ifdef _WIN32
#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Forms.ToolBar.h"
#include "GUI.Adapters.h"
#include "GUI.CommonTree.h"
#include "GUI.ProgramEvents.h"
#endif

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

class TProcessTrack;
class TSettings;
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

// The inks of the tool bar's pictures (0xRRGGBB): the dark one for light bars, the light one (the
// dark tool bars' glyph grey) for dark bars.
constexpr uint32_t GraphToolbarDarkInk = 0x555555, GraphToolbarLightInk = 0xD4D4D4;
// The ink that stands out more against the tool bar's background (the graph's colour, 0x00BBGGRR).
uint32_t GraphToolbarInk(uint32_t Background);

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

// Installs the adapter list's graph window factory (start-up); a program without it has no graph
// windows.
void RegisterGraphWindows();

#ifdef _WIN32

class THistogram;
class TProcessIconCache;
class TBarPanel;
}
namespace ramulo {
class TRamuloTreeControl;
}
namespace tallyra {

// The applications list of a graph window: one row per program moving data, refreshed each second.
class TProcesses : public TRamuloStringTree {
public:
    TProcesses();
    ~TProcesses() override;
    void SetIcons(TProcessIconCache* Icons);
    void Refresh();
    const TProcessRateList& Rates() const { return FRates; }
    // The item of the first selected row, or null.
    const TProcessRateItem* SelectedItem();
    platform::TColor RecvColor = 0x800000, SendColor = 0x008000;

private:
    TProcessRateList FRates;
    TProcessIconCache* FIcons = nullptr;
};

class TfmGraph : public platform::TForm, public IGraphWindow {
public:
    explicit TfmGraph(platform::TComponent* AOwner);
    ~TfmGraph() override;
    // A window for the ADAPTER row Name, without an owner.
    static TfmGraph* CreateForAdapter(const std::string& Name);

    // IGraphWindow
    void SetCaption(const std::string& Text) override { platform::TForm::SetCaption(Text); }
    void Show() override;
    void BringToFront() override;

    void UpdateData();
    void ApplySettings();
    void SetDock(uint8_t Value);
    int32_t EdgeHitTest(int32_t X, int32_t Y);

    std::string AdapterName;
    double Zoom = 1.0;
    uint8_t Dock = 0;
    uint8_t TrackApps = 0;
    bool Locked() const { return acLockMode->Checked(); }
    bool ProcessMode() const { return acModeProcess->Checked() && !acModeGraph->Checked(); }
    THistogram* Graph = nullptr;
    TBarPanel* Bars = nullptr; // the level meters at the right edge, while shown
    TProcesses* Processes = nullptr; // the list's model, or null
    ramulo::TRamuloTreeControl* ProcessControl = nullptr;
    TProcessIconCache* Icons = nullptr;
    platform::TToolBar* tbGraph = nullptr;
    platform::TImageList* ilToolbar = nullptr;
    platform::TActionList* alGraphControl = nullptr;
    platform::TPopupMenu* pmMain = nullptr;
    platform::TPopupMenu* pmProcessLookup = nullptr;
    platform::TTimer* tmDelaySave = nullptr;
    platform::TAction *acBackward, *acForward, *acFontPlus, *acFontMinus, *acFontReset, *acAlphaPlus, *acAlphaMinus;
    platform::TAction *acModeGraph, *acModeProcess, *acAutoOpen, *acDockAbove, *acDockBelow, *acDockFloat;
    platform::TAction *acClose, *acToolbar, *acLockMode, *acClear;
    platform::TAction *acOpenLocation, *acSearchWeb, *acProperties;
    uint8_t Alpha() const { return FAlpha; }
    const TGraphGeometry& LastBounds() const { return FLastBounds; }

    void WndProc(platform::TMessage& Message) override;

protected:
    void DoShow() override;
    void DoClose(platform::TCloseAction& Action) override;
    bool IsShortCut(uint16_t Key, platform::TShiftState Shift) override;

private:
    platform::TAction* AddAction(const char* Text, bool Hint, int Image, std::function<void()> Execute,
                                 std::function<bool()> Enabled);
    void CreateToolbar();
    void FillToolbarImages(uint32_t Ink);
    void CreateMenus();
    void CreateProcesses();
    void LoadGeometry();
    void LoadState();
    void SaveGeometry();
    void SaveState();
    void ApplyBars(const TSettings& S);
    void ApplyMode();
    void ApplyExStyles();
    void ApplyLock();
    void HookEdges(platform::TWinControl* Control);
    void ShowProperties();
    void MouseDownMove(platform::TMouseButton Button);
    void DelaySave();
    void SaveOnClose();

    uint8_t FAlpha = 255;
    bool FShownOnce = false;
    uint32_t FToolbarInk = 0xFFFFFFFF; // none drawn yet
    bool FClosing = false;
    bool FAppBar = false;
    TGraphGeometry FLastBounds;
    TWindowLife Life{this};
};

#endif

} // namespace tallyra
