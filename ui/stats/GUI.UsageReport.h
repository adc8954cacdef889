#pragma once
// The "Usage Report" window: a side bar of eight pages (overview, per day, week, month, year,
// custom range, applications, computers) and the users, a header naming the page and its
// filters, the display menu (chart, tariff hours, connection), the list's export, and the backup,
// restore and reset of the statistics. The texts and choices it derives are portable; the window
// itself is Windows only.

#include "GUI.UsageData.h"
#include "GUI.UsageFrame.h"

#ifdef _WIN32
#include "Forms.Forms.h"
#endif

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

enum : int {
    PageGeneral = 0,
    PageDay = 1,
    PageWeek = 2,
    PageMonth = 3,
    PageYear = 4,
    PageCustom = 5,
    PageApps = 6,
    PageComputers = 7,
    PageCount = 8
};

struct TUsagePageInfo {
    const char* Icon;
    const char* Caption;
};
extern const TUsagePageInfo UsagePages[PageCount];

// "" for no start; one day's relative text; or the two joined by an en dash.
std::string DayRangeText(TDateTime Start, TDateTime End);
// The header's description: the range alone on the computers page, else the range (when any),
// the hours, the connection and the user joined by " · ".
std::string UsageHeaderText(int Page, const std::string& RangeText, const std::string& HoursText,
                            const std::string& AdapterText, const std::string& UserText);
// Why the applications or computers page cannot show its list; empty when it can.
std::string UsageOffNoticeText(int Page, bool AppMonitoringAvailable, int TrackMode, bool EnablePeerSync);
// The users section's links: none for fewer than two users; all users and every user up to six,
// else five and "More users".
struct TUserLink {
    std::string Caption, Href;
    bool All = false;
};
std::vector<TUserLink> UserLinks(const std::vector<std::string>& Users);

// The overview's cards, by the summary-card builder the tray pop-up uses too (style: CardsStyle):
// today, this week, this month and since the first day; then this month's top applications beside
// this month against the previous one. Notice: why there are no applications (empty when
// application monitoring works); Href: the link to the applications page.
std::string OverviewTotalsHtml(const TOverviewFigures& Figures);
std::string OverviewMonthHtml(const TOverviewFigures& Figures, const std::string& Notice, const std::string& Href);

#ifdef _WIN32
}
namespace platform {
class TButton;
class TComboBox;
class TControl;
class TDateEdit;
class TMenuItem;
class TNotebook;
class TPage;
class TPanel;
class TPopupMenu;
class TTimer;
} // namespace platform
namespace tallyra {

class TFormHtmlView;
class TUsagePane;
class TUsageChartBox;

class TfmUsageReport : public platform::TForm {
public:
    explicit TfmUsageReport(platform::TComponent* AOwner);
    ~TfmUsageReport() override;

    void ApplySettings();
    TUsageFilter GetFilter() const;
    void SelectPage(int Index);
    void RefreshPage();
    void SelectUser(int N);
    int PageIndex() const;
    // The "⋯" menu's commands, each behind the password check.
    void Backup();
    void Restore();
    void Reset();
    const std::vector<std::string>& UserNames() const { return Users; }
    // What the header says below the page's title, and a page's list pane (none for the overview).
    const std::string& HeaderText() const { return FHeaderText; }
    TUsageFrame* PageFrame(int Page) const;
    // The text shown in the place of a page's rows (an off notice, or why the page failed); empty
    // when the rows show.
    std::string PageNotice(int Page) const;
    bool DisplayEnabled() const;
    const TOverviewFigures& OverviewFigures() const { return Overview.Figures(); }
    // Refreshes of the overview so far (the timer's and the forced ones).
    int OverviewRefreshes() const { return FOverviewRefreshes; }
    TUsageChartBox* OverviewChartBox() const { return OverviewChart; }
    // The applications page's commands on its selected application row; nothing without one.
    void acPropertiesExecute();
    void acOpenLocationExecute();
    void acSearchWebExecute();

protected:
    void DoShow() override;
    void DoClose(platform::TCloseAction& Action) override;
    void KeyDown(uint16_t& Key, platform::TShiftState Shift) override;

private:
    void BuildNavigation(bool AllSelected);
    void UpdateHeader();
    void ShowOffNotice(int Page);
    // Text in the place of the page's controls (none: the controls again).
    void ShowPageNotice(int Page, const std::string& Text, bool SettingsLink);
    std::string OffNoticeText(int Page) const;
    void RefreshOverview(bool Forced);
    void FillPeriod(int Page);
    void FillApplications();
    void FillComputers();
    void ApplyProcessPeriod();
    void ShowApplicationsFor(TDateTime Lo, TDateTime Hi);
    TUsagePane* CurrentPane() const;
    TProcessData* SelectedApp() const;
    bool OnPages(const platform::TControl* Control) const;
    void MovePageFocus();
    std::string HoursText() const;
    void ShowUsersMenu();
    TUsagePane* NewPane(platform::TPage* Page, std::unique_ptr<TUsageFrame> Frame, const std::string& Title);
    platform::TPanel* NewDatePanel(platform::TPage* Page);
    void ShowChart(bool Visible);

    TFormHtmlView* hvNav;
    platform::TPanel* pnTop;
    TFormHtmlView* hvHeader;
    platform::TButton *btDisplay, *btExport, *btMore;
    platform::TNotebook* nbPages;
    TFormHtmlView *hvTotals, *hvBottom, *hvProcessOff, *hvComputerOff;
    platform::TPanel *pnChart, *pnProcessDates, *pnComputerPeriod, *pnCustomDates;
    TUsageChartBox* OverviewChart;
    TUsagePane* Panes[PageCount] = {};
    platform::TDateEdit *deCustomDateLo, *deCustomDateHi, *deProcessDateLo, *deProcessDateHi;
    platform::TComboBox *cmbProcessPeriod, *cmbComputerPeriod;
    platform::TPopupMenu *pmDisplay, *pmUsers, *pmMore;
    platform::TMenuItem *pmiShowChart, *pmiAllHours, *pmiOnPeak, *pmiOffPeak, *pmiAllAdapters;
    platform::TTimer* tmGeneral;

    std::string UserName, UserText, AdapterName, AdapterText, RangeText;
    std::vector<std::string> Users;
    int UserIndex = 0;
    int HourStatus = sfNotIgnored;
    bool AppMonitoringAvailable = false;
    bool Shown = false;
    TOverviewCache Overview;
    std::string TotalsHtml, BottomHtml;
    std::string FHeaderText;
    std::map<int, std::string> FPageNotices;
    int FOverviewRefreshes = 0;
};

#endif

class TAdapterListEx;
class TProcessTrack;
// A reset's starting amount: pending bytes of the first active source, saved by the next save.
// When that source is "Applications", whose stored usage is the sum of its applications, the
// amount is also the program's own traffic (process key all bits set, connection 0; made with
// OwnFileName, the description "Tallyra" and OwnProcessId when missing).
void BookStartingAmount(TAdapterListEx& List, TProcessTrack& Track, uint64_t In, uint64_t Out,
                        const std::string& OwnFileName, uint32_t OwnProcessId);

#ifdef _WIN32
// Whether a new window finds application monitoring available (by default: the driver answers);
// tests put in their own answer. Returns the previous probe.
using TAppMonitoringProbe = bool (*)();
TAppMonitoringProbe SetAppMonitoringProbe(TAppMonitoringProbe Probe);
#endif

// Start-up: the tray menu's "Usage Report" and its hot key open the window (Windows only).
void RegisterUsageReportWindow();

} // namespace tallyra
