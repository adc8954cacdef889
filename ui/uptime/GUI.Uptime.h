#pragma once
// The connection monitor window: the monitor's switch, its live state in a status strip, one row
// per recorded day with downtime, pings and a rating, the day's detail window, the exports of the
// raw records and the clearing of the log. The portable half holds what the window reads, shows
// and writes; the Windows half is the form.

#include "Rtl.DateTime.h"

#include <cstdint>
#include <string>
#include <vector>

#ifdef _WIN32
#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "GUI.CommonTree.h"
#include "GUI.LantraDraw.h"
#include "GUI.ProgramEvents.h"
#include "Ramulo.Control.h"
#endif

namespace tallyra {

using platform::TDateTime;
class TTallyraDB;

struct TUptimeItem {
    TDateTime Day = 0;
    int32_t BestPing = 0;
    int32_t AveragePing = 0;
    int32_t Downtime = 0; // seconds
};

enum TUptimeColumn : int32_t { ucDate = 0, ucDowntime = 1, ucBestPing = 2, ucAveragePing = 3, ucRating = 4 };

// Days with UPTIME rows, newest first, with the sum of their downtime (under the database lock).
std::vector<TUptimeItem> LoadUptimeDays(TTallyraDB& DB);
// 1 to 5: the smaller of the ping and downtime scores.
int32_t UptimeRating(int32_t AveragePing, int32_t Downtime);
// Text types: 0 display, 2 human-readable, 3 machine-readable.
std::string UptimeCellText(const TUptimeItem& Item, TUptimeColumn Column, int TextType);
std::string UptimeColumnCaption(TUptimeColumn Column);
int32_t CompareUptimeItems(const TUptimeItem& A, const TUptimeItem& B, TUptimeColumn Column);
// Empties UPTIME and DOWNTIME in one transaction.
void ClearUptimeLog(TTallyraDB& DB);

// Writes the raw records (Downtime: DOWNTIME, else UPTIME) to FileName in the format its extension
// names, with Caption as the table's and the HTML page's title. The file is replaced whole or left
// as it was; a failure raises with the reason.
void ExportUptimeRecords(TTallyraDB& DB, const std::string& FileName, const std::string& Caption, bool Downtime);
// The save dialog's filter of the exports.
std::string UptimeExportFilter();

// What the status strip shows.
struct TUptimeStatus {
    std::string Image; // empty: no picture
    std::string Upper, Lower; // empty: no text
};
// State: 0 no cycle finished yet, 1 online, 2 offline; Seconds since it last changed.
TUptimeStatus UptimeStatus(bool Active, uint8_t State, int32_t BestPing, int32_t Seconds);

#ifdef _WIN32

class TfmUptime;

// The status strip: the state's picture and two lines of text in the graph colours.
class TUptimeStatusBox : public lantra::TDevicePaintBox {
public:
    TUptimeStatusBox(platform::TComponent* AOwner, TfmUptime& Form) : TDevicePaintBox(AOwner), FForm(Form) {}

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;

private:
    TfmUptime& FForm;
};

class TfmUptime : public platform::TForm {
public:
    explicit TfmUptime(platform::TComponent* AOwner);
    ~TfmUptime() override;

    platform::TPanel* pnTop;
    platform::TCheckBox* cbEnableUptime;
    TUptimeStatusBox* pbStatus;
    ramulo::TRamuloTreeControl* stUptimeControl;
    TRamuloStringTree* stUptime;
    platform::TPopupMenu* pmUptime;
    platform::TActionList* alMain;
    platform::TAction *acDetails, *acClearLog, *acExportPingData, *acExportDowntimeData;

    const std::vector<TUptimeItem>& Items() const { return FItems; }
    const TUptimeItem* RowItem(ramulo::PRamuloNode Node) const;
    // Reads the days again; the same number of days keeps the list's selection and scroll place.
    void LoadRows();
    // The status strip's content now.
    TUptimeStatus CurrentStatus() const;
    // The detail window of the focused row's day (modal).
    void ShowDetails();

protected:
    void DoShow() override;

private:
    void BuildActions();
    void BuildTree();
    void Export(bool Downtime);

    std::vector<TUptimeItem> FItems;
    // Last: its end ends the window's subscriptions first.
    TWindowLife Life{this};
};

void RegisterUptimeWindow();

#endif

} // namespace tallyra
