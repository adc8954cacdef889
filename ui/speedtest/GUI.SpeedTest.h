#pragma once
// The speed-test window: a view over the program's one speed test with the history of its results.
// The portable half holds what the window shows and does to the database (the rating, the history
// with its maxima, the cell texts of every text type, the sort order and the service's HTML); the
// Windows half is the form: closing it leaves a running test running, and a later window takes the
// engine's state over.

#include "Core.SpeedTest.Auto.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#ifdef _WIN32
#include "GUI.CommonTree.h"
#include "GUI.FormHtmlView.h"
#include "GUI.ProgramEvents.h"
#include "GUI.SegmentedSwitch.h"
#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Forms.ToolBar.h"
#include "GUI.LantraDraw.h"
#include "Ramulo.Control.h"
#endif

namespace tallyra {

class TTallyraDB;

// 1 to 5: the smallest of the ping, download and upload scores. A result without a ping (0) is
// rated by its transfers alone.
int32_t SpeedRating(int32_t Ping, uint64_t Down, uint64_t Up);
// Rates in megabits per second, rounded to the nearest integer with ties to even.
uint64_t RateToMegabits(uint64_t BytesPerSec);

enum TSpeedColumn : int32_t { scTime = 0, scPing = 1, scDownload = 2, scUpload = 3, scRating = 4 };
enum TSpeedType : int32_t { stAverage = 0, stMaximum = 1 };

// The results of SPEEDTEST, newest first, with the largest of each rate.
class TSpeedHistory {
public:
    std::vector<std::unique_ptr<TSpeedTestItem>> Records;
    uint64_t MaxAvgIn = 0, MaxAvgOut = 0, MaxMaxIn = 0, MaxMaxOut = 0;

    void Clear();
    // Under the database lock.
    void Load(TTallyraDB& DB);

    uint64_t DownValue(const TSpeedTestItem& Item, TSpeedType Type) const;
    uint64_t UpValue(const TSpeedTestItem& Item, TSpeedType Type) const;
    uint64_t DownMaximum(TSpeedType Type) const { return Type == stAverage ? MaxAvgIn : MaxMaxIn; }
    uint64_t UpMaximum(TSpeedType Type) const { return Type == stAverage ? MaxAvgOut : MaxMaxOut; }
    int32_t Rating(const TSpeedTestItem& Item, TSpeedType Type) const;
};

// "DELETE FROM SPEEDTEST" under the database lock.
void ClearSpeedHistory(TTallyraDB& DB);

// The text types of the list: 0 display, 2 human-readable export, 3 machine-readable export.
std::string SpeedCellText(const TSpeedHistory& History, const TSpeedTestItem& Item, TSpeedColumn Column, int TextType,
                          TSpeedType Type);
// The header of a column; machine-readable exports name the fixed unit of their numbers.
std::string SpeedColumnCaption(TSpeedColumn Column, bool MachineReadable);
// Ascending order of two results by the column.
int32_t CompareSpeedItems(const TSpeedHistory& History, const TSpeedTestItem& A, const TSpeedTestItem& B,
                          TSpeedColumn Column, TSpeedType Type);

// The service's address, provider, nearest server and country as the window's top area shows it.
std::string ConnInfoHtml(const std::string& ClientIp, const std::string& IspName, const std::string& Location,
                         const std::string& CountryCode);
std::string ConnErrorHtml(const std::string& ErrorText);
// The window's own rules after the shared style sheet.
const char* SpeedTestCss();

// The gauge's text for a phase (empty when idle) and its progress bar's place; lengths in device
// pixels.
std::string GaugeText(TSpeedTestPhase Phase, uint64_t Rate, uint32_t DotCount);
struct TGaugeBar {
    bool Shown = false;
    int32_t Left = 0, Width = 0, Top = 0, Bottom = 0;
};
TGaugeBar GaugeBarPlace(int32_t BoxLeft, int32_t BoxRight, int32_t BoxTop, int32_t BoxBottom, int32_t R,
                        int32_t TextWidth, uint32_t ElapsedSeconds);

#ifdef _WIN32

class TfmSpeedTest;

// The gauge: the running phase's text and progress in device pixels.
class TSpeedGauge : public lantra::TDevicePaintBox {
public:
    TSpeedGauge(platform::TComponent* AOwner, TfmSpeedTest& Form) : TDevicePaintBox(AOwner), FForm(Form) {}

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;

private:
    TfmSpeedTest& FForm;
};

class TfmSpeedTest : public platform::TForm {
public:
    explicit TfmSpeedTest(platform::TComponent* AOwner);
    ~TfmSpeedTest() override;

    TFormHtmlView* hvConnInfo;
    TFormHtmlView* hvIntro;
    platform::TPanel* pnTools;
    platform::TToolBar* ToolBar;
    platform::TToolButton *tbStart, *tbSchedule, *tbSave, *tsRefresh;
    TSpeedGauge* pbGauge;
    platform::TPanel* pnSpeedType;
    ramulo::TRamuloTreeControl* stControl;
    TRamuloStringTree* stSpeedTest;
    platform::TPopupMenu* pmRecords;
    platform::TTimer* tmState;
    platform::TActionList* alMain;
    platform::TImageList* ilToolbar;
    platform::TAction *acStart, *acSchedule, *acSave, *acRefresh, *acClear;
    TLantraSegmentedSwitch* SpeedType;

    uint32_t DotCount = 0;
    platform::TDateTime OpenedAt = 0;

    const TSpeedHistory& History() const { return FHistory; }
    TSpeedType CurrentType() const;
    // The result a row shows.
    const TSpeedTestItem* RowItem(ramulo::PRamuloNode Node) const;
    void LoadHistory();
    // What the connection area shows now (tests read it).
    const std::string& ConnHtml() const { return FConnHtml; }

protected:
    void DoShow() override;

private:
    void BuildActions();
    void BuildTree();
    void FillToolbarImages();
    void Listen();
    void TakeOverEngine();
    void ShowConnInfo(const std::string& Html);
    void SetStartAction(bool Running);

    void acStartExecute();
    void acRefreshExecute();
    void acClearExecute();

    void EngineReady(TAutoSpeedTest& Engine);
    void EngineStarted(TAutoSpeedTest& Engine);
    void EngineFailed(TAutoSpeedTest& Engine);
    void EngineFinished(TAutoSpeedTest& Engine);

    TSpeedHistory FHistory;
    std::string FConnHtml;
    TWindowLife FLife{this};
};

#endif

} // namespace tallyra
