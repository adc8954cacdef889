/*
 * Builds and runs the usage statistics window: a side bar of pages and users, a header, and a
 * notebook holding the overview and the list-and-chart panes. The chosen hours, user and
 * connection are form state that GetFilter packs for the queries. Changing one of them leads to
 * RefreshPage, which fills the page in front and rewrites the header as it leaves. SelectPage is
 * the shared route for changing pages; the first show loads the connections and users before
 * calling it. Clicks on links that change the page are queued until the HTML view has finished its
 * own event, and the destructor removes calls still waiting.
 */
#include <windows.h>

#include "GUI.UsageReport.h"

#include "Core.Adapters.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "Forms.ActnList.h"
#include "Forms.EditButtons.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "GUI.Adapters.h"
#include "GUI.Common.h"
#include "GUI.ComputerUsageFrame.h"
#include "GUI.FormHtmlView.h"
#include "GUI.GeneralUsageFrame.h"
#include "GUI.HtmlError.h"
#include "GUI.PageNav.h"
#include "GUI.PassPrompt.h"
#include "GUI.ProcessIcon.h"
#include "GUI.ProcessLookup.h"
#include "GUI.ProcessProperties.h"
#include "GUI.ProcessUsageFrame.h"
#include "GUI.ResetInit.h"
#include "GUI.SharedStyle.h"
#include "GUI.Singletons.h"
#include "GUI.UsageOverview.h"
#include "GUI.UsageTimeChart.h"
#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallyra {

using namespace platform;

// A page's list and chart as controls: the chart on top, a splitter, the list below; the pane's
// portable part works on both.
class TUsagePane : public TPanel {
public:
    // The frame creates the chart but the chart box holds it; the frame later works on both chart
    // and tree through plain pointers that Setup hands over.
    TUsagePane(TComponent* AOwner, std::unique_ptr<TUsageFrame> Frame) : TPanel(AOwner), FFrame(std::move(Frame))
    {
        SetBevelOuter(bvNone);
        ChartPanel = new TPanel(this);
        ChartPanel->SetBevelOuter(bvNone);
        ChartPanel->SetAlign(alTop);
        ChartPanel->SetHeight(168);
        ChartPanel->Constraints.MinHeight = 50;
        ChartPanel->SetParent(this);
        ChartBox = new TUsageChartBox(ChartPanel, FFrame->CreateChart());
        ChartBox->SetAlign(alClient);
        ChartBox->SetParent(ChartPanel);
        Splitter = new TSplitter(this);
        Splitter->SetAlign(alTop);
        Splitter->SetHeight(12);
        // The chart panel and the splitter both align to the top, where position decides their
        // order; 200 lies below the chart's height of 168, so the splitter lands under it.
        Splitter->SetTop(200);
        Splitter->SetParent(this);
        List = new ramulo::TRamuloTreeControl(this, std::make_unique<TRamuloStringTree>());
        List->SetAlign(alClient);
        List->SetParent(this);
        Menu = new TPopupMenu(this);
    }
    // The frame keeps plain pointers to the tree and the chart, so it is released here, before the
    // base class destructor runs.
    ~TUsagePane() override { FFrame.reset(); }

    void Setup(const std::string& Title, TFilterProvider Filter)
    {
        FFrame->Setup(Tree(), ChartBox->Chart(), GetDatabase(), Title, std::move(Filter));
        Tree().OnGetPopupMenu = [this](ramulo::TRamuloBaseTree&, ramulo::PRamuloNode, ramulo::TColumnIndex,
                                       ramulo::TPoint, bool& AskParent, TPopupMenu*& Result) {
            // The pane supplies its own menu, so the request does not go on to the parent control.
            AskParent = false;
            Tree().AddPopupItems(Menu);
            // Runs each time the menu is about to open, which lets the page match its commands to
            // the current selection and settings.
            if (OnMenu) OnMenu();
            if (Tree().Actions() != nullptr) Tree().Actions()->UpdateActions();
            Result = Menu;
        };
    }
    TMenuItem* AddMenuItem(const std::string& Caption, std::function<void()> Click)
    {
        auto* Item = new TMenuItem(Menu);
        // The caption is translated here, so callers pass the untranslated text; the AddItem
        // helper in the form's constructor expects a translated one.
        Item->SetCaption(Translate(Caption));
        Item->OnClick = [Click = std::move(Click)](TObject*) { Click(); };
        Menu->Items()->Add(Item);
        return Item;
    }
    void SetChartVisible(bool Visible)
    {
        ChartPanel->SetVisible(Visible);
        Splitter->SetVisible(Visible);
        // A splitter that comes back could be aligned above the chart, so it is placed at the
        // chart's lower edge again.
        if (Visible) Splitter->SetTop(ChartPanel->Top() + ChartPanel->Height());
    }
    // The cast holds because the constructor gives the list control a TRamuloStringTree.
    TRamuloStringTree& Tree() { return static_cast<TRamuloStringTree&>(List->Tree()); }
    TUsageFrame& Frame() { return *FFrame; }

    TPanel* ChartPanel;
    TUsageChartBox* ChartBox;
    TSplitter* Splitter;
    ramulo::TRamuloTreeControl* List;
    TPopupMenu* Menu;
    std::function<void()> OnMenu;

private:
    std::unique_ptr<TUsageFrame> FFrame;
};

namespace {

bool DriverAnswers()
{
    return TProcessCollector::Available();
}

// The form asks through this pointer rather than calling DriverAnswers directly, so
// SetAppMonitoringProbe can put another answer in its place.
TAppMonitoringProbe AppMonitoringProbe = DriverAnswers;

TFormHtmlView* NewView(TWinControl* Parent, TAlign Align)
{
    auto* View = new TFormHtmlView(Parent);
    View->AutoHeight = false;
    View->SetBorderSingle(false);
    View->SetAlign(Align);
    View->SetParent(Parent);
    return View;
}

std::string Escaped(const std::string& Text)
{
    return HtmlEscape(Text);
}

} // namespace

// Creates the controls and their handlers first and applies the stored settings last, when the
// panes and menu items those settings touch exist. Date handlers test Visible(), so setting dates
// here reads nothing from the database; the first fill waits for DoShow.
TfmUsageReport::TfmUsageReport(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption(Translate("Usage Report"));
    SetClientSize(980, 640);
    Constraints.MinWidth = 800;
    Constraints.MinHeight = 480;
    Position = poScreenCenter;
    KeyPreview = true;
    // Asked once per window; OffNoticeText reuses this answer at later refreshes.
    AppMonitoringAvailable = AppMonitoringProbe();

    hvNav = NewView(this, alLeft);
    hvNav->SetWidth(170);
    hvNav->BorderSpacing.Around = 12;
    hvNav->BorderSpacing.Right = 0;
    hvNav->SetClickTrigger(lantra::lctMouseDown);
    hvNav->SetOnAnchorClick([this](TObject*, lantra::TLantraElement*, const std::string& Href) {
        const int Page = ParsePageLink(Href, PageCount);
        if (Page >= 0) {
            // SelectPage replaces the content of the very view that is reporting this click, so it
            // runs from the queue after the click is done. Passing the form as the second argument
            // lets the destructor find and remove the call.
            Application().QueueAsyncCall([this, Page] { SelectPage(Page); }, this);
            return;
        }
        if (Href == "user:more") {
            Application().QueueAsyncCall([this] { ShowUsersMenu(); }, this);
            return;
        }
        // Index 0 stands for all users and N for Users[N - 1], so with three names the indices run
        // from 0 to 3.
        const int User = ParseIndexedLink(Href, "user:", 0, static_cast<int>(Users.size()));
        if (User >= 0) Application().QueueAsyncCall([this, User] { SelectUser(User); }, this);
    });

    pnTop = new TPanel(this);
    pnTop->SetBevelOuter(bvNone);
    pnTop->SetAlign(alTop);
    pnTop->SetHeight(40);
    pnTop->BorderSpacing.Around = 12;
    pnTop->SetParent(this);
    auto NewButton = [this](const std::string& Caption, std::function<void()> Click) {
        auto* B = new TButton(pnTop);
        B->SetCaption(Caption);
        B->SetAlign(alRight);
        B->SetAutoSize(true);
        B->BorderSpacing.Left = 6;
        B->BorderSpacing.Top = 7;
        B->BorderSpacing.Bottom = 7;
        B->Constraints.MinHeight = 25;
        B->OnClick = [Click = std::move(Click)](TObject*) { Click(); };
        B->SetParent(pnTop);
        return B;
    };
    auto PopupBelow = [](TButton* B, TPopupMenu* M) {
        const TPoint P = B->ClientToScreen({0, B->Height()});
        M->SetPopupComponent(B);
        M->Popup(P.X, P.Y);
    };
    // The handler captures the form and not the button: btMore is assigned after NewButton
    // returns, and pmMore is created further down, so both are read at the click.
    btMore = NewButton("\xE2\x8B\xAF", [this, PopupBelow] { PopupBelow(btMore, pmMore); });
    btMore->Hint = Translate("Backup") + ", " + Translate("Restore") + ", " + Translate("Reset");
    btMore->ShowHint = true;
    btExport = NewButton(Translate("Export..."), [this] {
        // The overview has no pane, which gives null here, and a list without rows is not offered
        // for saving.
        if (TUsagePane* P = CurrentPane(); P != nullptr && P->Tree().RootNodeCount() > 0) P->Tree().SaveWithDialog();
    });
    btDisplay =
        NewButton(Translate("View") + " \xE2\x96\xBE", [this, PopupBelow] { PopupBelow(btDisplay, pmDisplay); });
    hvHeader = NewView(pnTop, alClient);

    nbPages = new TNotebook(this);
    nbPages->SetAlign(alClient);
    nbPages->BorderSpacing.Around = 12;
    nbPages->SetParent(this);
    // Pages are added in the order of UsagePages, so a page's index in the notebook is also its
    // index in that table.
    for (const TUsagePageInfo& P : UsagePages) nbPages->AddPage(Translate(P.Caption));

    // The overview: the cards, the last 30 days, this month's applications and its comparison.
    TPage* General = nbPages->Page(PageGeneral);
    hvTotals = NewView(General, alTop);
    hvTotals->SetHeight(144);
    hvTotals->BorderSpacing.Bottom = 6;
    hvBottom = NewView(General, alBottom);
    hvBottom->SetHeight(160);
    hvBottom->BorderSpacing.Top = 12;
    hvBottom->SetOnAnchorClick([this](TObject*, lantra::TLantraElement*, const std::string& Href) {
        if (Href != PageHref(PageApps)) return;
        // Index 3 is "This Month" in the period box, the span of the figures in this view. The
        // dates change while the overview is in front, so their handlers do nothing and the queued
        // SelectPage does the one fill.
        cmbProcessPeriod->SetItemIndex(3);
        ApplyProcessPeriod();
        Application().QueueAsyncCall([this] { SelectPage(PageApps); }, this);
    });
    pnChart = new TPanel(General);
    pnChart->SetBevelOuter(bvNone);
    pnChart->SetAlign(alClient);
    pnChart->Constraints.MinHeight = 62;
    pnChart->SetParent(General);
    OverviewChart = new TUsageChartBox(pnChart, std::make_unique<TUsageTimeChart>());
    static_cast<TUsageTimeChart&>(OverviewChart->Chart()).ShowTypeButton = false;
    OverviewChart->SetAlign(alClient);
    OverviewChart->SetParent(pnChart);

    // Indexed by page number; the empty first entry holds the place of the overview, which has no
    // pane.
    const char* Titles[] = {"", "Date", "Week", "Month", "Year", "Custom"};
    for (int Page = PageDay; Page <= PageYear; ++Page) {
        auto Frame = std::make_unique<TGeneralUsageFrame>();
        Frame->OnShowApplications = [this](TDateTime Lo, TDateTime Hi) { ShowApplicationsFor(Lo, Hi); };
        Panes[Page] = NewPane(nbPages->Page(Page), std::move(Frame), Translate(Titles[Page]));
    }

    // Custom: the two dates above the pane.
    TPage* Custom = nbPages->Page(PageCustom);
    pnCustomDates = NewDatePanel(Custom);
    auto NewLabel = [](TWinControl* Parent, const std::string& Caption) {
        auto* L = new TLabel(Parent);
        L->SetCaption(Translate(Caption));
        // The cell is as tall as the field beside it: the text stands on the field's line.
        L->Layout = tlCenter;
        L->SetParent(Parent);
        return L;
    };
    auto NewDate = [](TWinControl* Parent, int Width, std::function<void()> Change) {
        auto* D = new TDateEdit(Parent);
        // The grid sizes a cell to its control's preferred size, which is only the date's.
        D->Constraints.MinWidth = Width;
        D->SetWidth(Width);
        D->OnChange = [Change = std::move(Change)](TObject*) { Change(); };
        D->SetParent(Parent);
        return D;
    };
    auto CustomChange = [this] {
        // Setting a date from code while the window is hidden or another page is in front causes
        // no fill; that page reads its dates when it is selected.
        if (Visible() && PageIndex() == PageCustom) RefreshPage();
    };
    // The date panel fills column by column, so both labels come first and both fields after them;
    // creating them in another order would mix up the cells.
    NewLabel(pnCustomDates, "Date From");
    NewLabel(pnCustomDates, "Date To");
    deCustomDateLo = NewDate(pnCustomDates, 240, CustomChange);
    deCustomDateHi = NewDate(pnCustomDates, 240, CustomChange);
    {
        auto Frame = std::make_unique<TGeneralUsageFrame>();
        Frame->OnShowApplications = [this](TDateTime Lo, TDateTime Hi) { ShowApplicationsFor(Lo, Hi); };
        Panes[PageCustom] = NewPane(Custom, std::move(Frame), Translate("Custom"));
    }

    // Applications: the period, its dates, the pane; the notice in place of all of it.
    TPage* Apps = nbPages->Page(PageApps);
    pnProcessDates = NewDatePanel(Apps);
    // Three labels and then three fields, so a column has three cells here instead of the panel's
    // usual two.
    pnProcessDates->ChildSizing.ControlsPerLine = 3;
    NewLabel(pnProcessDates, "Period");
    NewLabel(pnProcessDates, "Date From");
    NewLabel(pnProcessDates, "Date To");
    cmbProcessPeriod = new TComboBox(pnProcessDates);
    cmbProcessPeriod->SetStyle(csDropDownList);
    for (const char* Item : {"Today", "Yesterday", "This Week", "This Month", "This Year", "Custom"})
        cmbProcessPeriod->Items.Add(Translate(Item));
    cmbProcessPeriod->SetItemIndex(0);
    cmbProcessPeriod->SetParent(pnProcessDates);
    auto ProcessDateChange = [this] {
        if (Visible() && PageIndex() == PageApps) RefreshPage();
    };
    cmbProcessPeriod->OnChange = [this, ProcessDateChange](TObject*) {
        // Runs before the refresh because FillApplications reads the two date fields and not the
        // period box.
        ApplyProcessPeriod();
        ProcessDateChange();
    };
    deProcessDateLo = NewDate(pnProcessDates, 160, ProcessDateChange);
    deProcessDateHi = NewDate(pnProcessDates, 160, ProcessDateChange);
    Panes[PageApps] = NewPane(Apps, std::make_unique<TProcessUsageFrame>(), Translate("Application"));
    {
        TUsagePane* P = Panes[PageApps];
        auto& Frame = static_cast<TProcessUsageFrame&>(P->Frame());
        // Owned by the pane, whose tree keeps a pointer to its images and whose frame calls it
        // through AppIcon, so it must live as long as they use it.
        auto* Icons = new TProcessIconCache(P);
        P->Tree().Images = &Icons->TreeImages();
        Frame.AppIcon = [Icons](const std::string& FileName) { return Icons->GetImageIndex(FileName); };
        const std::vector<TMenuItem*> AppCommands = {
            P->AddMenuItem("Properties", [this] { acPropertiesExecute(); }),
            P->AddMenuItem("Open File Location", [this] { acOpenLocationExecute(); }),
            P->AddMenuItem("Search the Web", [this] { acSearchWebExecute(); }),
        };
        TMenuItem* Exclude = P->AddMenuItem("Exclude Application", [this, &Frame] {
            if (TProcessData* App = Frame.SelectedApp()) Frame.SetExcluded(!App->Excluded);
            // Asks for a repaint of the list; this handler does not read the rows again.
            Panes[PageApps]->List->Invalidate();
        });
        P->OnMenu = [&Frame, AppCommands, Exclude] {
            // The selection is looked up when the menu opens. Without a selected application the
            // commands are greyed and the exclusion shows no check mark.
            TProcessData* App = Frame.SelectedApp();
            for (TMenuItem* Item : AppCommands) Item->SetEnabled(App != nullptr);
            Exclude->SetEnabled(App != nullptr);
            Exclude->SetChecked(App != nullptr && App->Excluded);
        };
    }
    hvProcessOff = NewView(Apps, alClient);
    // The notice fills the same area as the pane, so one of them has to be hidden; ShowPageNotice
    // switches between them.
    hvProcessOff->SetVisible(false);

    // Computers: the period and the pane.
    TPage* Computers = nbPages->Page(PageComputers);
    pnComputerPeriod = NewDatePanel(Computers);
    NewLabel(pnComputerPeriod, "Period");
    cmbComputerPeriod = new TComboBox(pnComputerPeriod);
    cmbComputerPeriod->SetStyle(csDropDownList);
    for (const char* Item : {"Today", "Yesterday", "This Week", "This Month", "This Year"})
        cmbComputerPeriod->Items.Add(Translate(Item));
    cmbComputerPeriod->SetItemIndex(0);
    // This handler has no visibility test, so it is attached after the first SetItemIndex, which
    // therefore cannot start a refresh.
    cmbComputerPeriod->OnChange = [this](TObject*) { RefreshPage(); };
    cmbComputerPeriod->SetParent(pnComputerPeriod);
    Panes[PageComputers] = NewPane(Computers, std::make_unique<TComputerUsageFrame>(), Translate("Computer"));
    hvComputerOff = NewView(Computers, alClient);
    hvComputerOff->SetVisible(false);
    for (TFormHtmlView* Off : {hvProcessOff, hvComputerOff})
        Off->SetOnAnchorClick([this](TObject*, lantra::TLantraElement*, const std::string& Href) {
            if (Href != "settings") return;
            // Both notices share this handler, so the page in front tells which option to open. It
            // is read now and copied into the queued call, because the page may have changed by
            // the time that runs.
            const bool Sync = PageIndex() == PageComputers;
            Application().QueueAsyncCall(
                [Sync] { ShowSettingsOption(Sync ? TSettingsOption::PeerSync : TSettingsOption::AppMonitoring); },
                this);
        });

    // The period frames' "Applications" command.
    for (int Page = PageDay; Page <= PageCustom; ++Page) {
        TUsagePane* P = Panes[Page];
        // The cast holds for the pages from PageDay to PageCustom, as each was given a
        // TGeneralUsageFrame above.
        auto& Frame = static_cast<TGeneralUsageFrame&>(P->Frame());
        TMenuItem* Item = P->AddMenuItem("Applications", [&Frame] { Frame.ProcessInfo(); });
        P->OnMenu = [&Frame, Item] {
            // Tested whenever the menu opens, so a tracking mode changed in the meantime is picked
            // up without rebuilding the menu.
            Item->SetVisible(GetSettings().TrackMode == 1);
            Item->SetEnabled(Frame.ProcessInfoEnabled());
        };
    }

    // The display menu: the chart, the hours, the connections (added at the first show).
    pmDisplay = new TPopupMenu(this);
    // Passes the clicked item to the handler so that it can set its own check mark. Separators
    // pass a null handler.
    auto AddItem = [](TPopupMenu* Menu, const std::string& Caption, std::function<void(TMenuItem*)> Click) {
        auto* Item = new TMenuItem(Menu);
        Item->SetCaption(Caption);
        Item->OnClick = [Item, Click = std::move(Click)](TObject*) { Click(Item); };
        Menu->Items()->Add(Item);
        return Item;
    };
    pmiShowChart = AddItem(pmDisplay, Translate("Show Graph"), [this](TMenuItem* Item) {
        Item->SetChecked(!Item->Checked());
        ShowChart(Item->Checked());
    });
    AddItem(pmDisplay, "-", nullptr);
    const std::pair<const char*, int> Hours[] = {
        {"All Hours", sfNotIgnored}, {"Peak Hours", sfOnPeak}, {"Off-peak Hours", sfOffPeak}};
    TMenuItem** HourItems[] = {&pmiAllHours, &pmiOnPeak, &pmiOffPeak};
    for (int I = 0; I < 3; ++I) {
        // A copy per turn of the loop, so each item keeps its own status after the loop has ended.
        const int Status = Hours[I].second;
        *HourItems[I] = AddItem(pmDisplay, Translate(Hours[I].first), [this, Status](TMenuItem* Item) {
            Item->SetChecked(true);
            HourStatus = Status;
            RefreshPage();
        });
        (*HourItems[I])->RadioItem = true;
        (*HourItems[I])->GroupIndex = 1;
    }
    // Hours use radio group 1 and connections group 2, so checking an item in one leaves the
    // choice in the other alone.
    pmiAllHours->SetChecked(true);
    AddItem(pmDisplay, "-", nullptr);
    pmiAllAdapters = AddItem(pmDisplay, Translate("All Connections"), [this](TMenuItem* Item) {
        Item->SetChecked(true);
        // An empty name stands for all connections in the filter; AdapterText carries the wording
        // for the header.
        AdapterName.clear();
        AdapterText = Item->Caption();
        RefreshPage();
    });
    pmiAllAdapters->RadioItem = true;
    pmiAllAdapters->GroupIndex = 2;
    pmiAllAdapters->SetChecked(true);

    pmUsers = new TPopupMenu(this);
    pmMore = new TPopupMenu(this);
    AddItem(pmMore, Translate("Backup"), [this](TMenuItem*) { Backup(); });
    AddItem(pmMore, Translate("Restore"), [this](TMenuItem*) { Restore(); });
    AddItem(pmMore, "-", nullptr);
    TMenuItem* ResetItem = AddItem(pmMore, Translate("Reset"), [this](TMenuItem*) { Reset(); });
    ResetItem->Hint = Translate("Reset usage data");
    // Set when the menu opens, because the page in front can change between two openings.
    pmMore->OnPopup = [this, ResetItem](TObject*) { ResetItem->SetEnabled(PageIndex() != PageComputers); };

    tmGeneral = new TTimer(this);
    tmGeneral->SetInterval(2000);
    tmGeneral->OnTimer = [this](TObject*) {
        if (!Visible() || PageIndex() != PageGeneral) return;
        // The counts are saved first so that the refresh, which reads the database, includes them.
        // The refresh is not forced, so views whose HTML is unchanged are left alone.
        AdapterList().SaveToDatabase();
        RefreshOverview(false);
    };

    for (int I = 0; I < PageCount; ++I) LoosenPageLayout(nbPages->Page(I));
    TSettings& S = GetSettings();
    pmiShowChart->SetChecked(S.ShowUsageChart);
    ShowChart(S.ShowUsageChart);
    // A stored date of 0 means that none was saved, and today is used instead.
    deCustomDateLo->SetDate(S.CustomDateFrom != 0 ? S.CustomDateFrom : platform::Date());
    deCustomDateHi->SetDate(S.CustomDateTo != 0 ? S.CustomDateTo : platform::Date());
    deProcessDateLo->SetDate(platform::Date());
    deProcessDateHi->SetDate(platform::Date());
    // With "Today" preselected this sets both dates and disables their fields, as a choice by the
    // user would.
    ApplyProcessPeriod();
    UserText = Translate("All Users Combined");
}

TfmUsageReport::~TfmUsageReport()
{
    // Queued link clicks capture this form, so those still waiting must go before it does.
    Application().RemoveAsyncCalls(this);
}

TUsagePane* TfmUsageReport::NewPane(TPage* Page, std::unique_ptr<TUsageFrame> Frame, const std::string& Title)
{
    auto* Pane = new TUsagePane(this, std::move(Frame));
    Pane->SetAlign(alClient);
    Pane->SetParent(Page);
    // The pane gets a function and not a finished filter, so rows expanded later are read with the
    // hours, user and connection chosen at that moment.
    Pane->Setup(Title, [this] { return GetFilter(); });
    return Pane;
}

TPanel* TfmUsageReport::NewDatePanel(TPage* Page)
{
    auto* P = new TPanel(this);
    P->SetBevelOuter(bvNone);
    P->SetAlign(alTop);
    P->SetAutoSize(true);
    P->BorderSpacing.Bottom = 12;
    P->ChildSizing.Layout = cclTopToBottomThenLeftToRight;
    // Cells are filled downwards first, so this is the number of cells in a column; the
    // applications page raises it to three.
    P->ChildSizing.ControlsPerLine = 2;
    P->ChildSizing.HorizontalSpacing = 12;
    P->ChildSizing.VerticalSpacing = 4;
    P->SetParent(Page);
    return P;
}

void TfmUsageReport::ShowChart(bool Visible)
{
    // The overview's chart is not among the panes and stays visible. Its slot in the array has no
    // pane, hence the null check.
    for (TUsagePane* P : Panes)
        if (P != nullptr) P->SetChartVisible(Visible);
}

TUsageFilter TfmUsageReport::GetFilter() const
{
    return {HourStatus, UserName, AdapterName};
}

std::string TfmUsageReport::HoursText() const
{
    return HourStatus == sfOnPeak    ? pmiOnPeak->Caption()
           : HourStatus == sfOffPeak ? pmiOffPeak->Caption()
                                     : pmiAllHours->Caption();
}

int TfmUsageReport::PageIndex() const
{
    return nbPages->PageIndex();
}

TUsageFrame* TfmUsageReport::PageFrame(int Page) const
{
    // The overview and any index outside the pages give null, so callers must check the result.
    return Page > PageGeneral && Page < PageCount ? &Panes[Page]->Frame() : nullptr;
}

bool TfmUsageReport::DisplayEnabled() const
{
    return btDisplay->Enabled();
}

TUsagePane* TfmUsageReport::CurrentPane() const
{
    const int I = PageIndex();
    return I > PageGeneral && I < PageCount ? Panes[I] : nullptr;
}

void TfmUsageReport::DoShow()
{
    TForm::DoShow();
    // The rest runs on the first show; repeating it would add the connections to the menu and the
    // names to Users a second time.
    if (Shown) return;
    Shown = true;
    // The design size at a high resolution can be larger than the screen.
    HWND Window = static_cast<HWND>(Handle());
    MONITORINFO Info{};
    Info.cbSize = sizeof Info;
    RECT R{};
    if (GetWindowRect(Window, &R) && GetMonitorInfoW(MonitorFromWindow(Window, MONITOR_DEFAULTTONEAREST), &Info)) {
        const RECT& W = Info.rcWork;
        // Shrinks what exceeds the work area and centres the result: a window of 1470 by 960 on a
        // work area of 1920 by 900 becomes 1470 by 900, placed 225 pixels from the left edge.
        const LONG Width = std::min(R.right - R.left, W.right - W.left);
        const LONG Height = std::min(R.bottom - R.top, W.bottom - W.top);
        if (Width != R.right - R.left || Height != R.bottom - R.top)
            SetWindowPos(Window, nullptr, W.left + (W.right - W.left - Width) / 2,
                         W.top + (W.bottom - W.top - Height) / 2, Width, Height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    AdapterName.clear();
    AdapterText = pmiAllAdapters->Caption();
    TAdapterListEx& List = AdapterList();
    for (size_t I = 0; I < List.Count(); ++I) {
        TAdapterItemEx& A = List[I];
        // Inactive connections and the akApplications entry get no menu item.
        if (!A.Active() || A.Kind == akApplications) continue;
        auto* Item = new TMenuItem(pmDisplay);
        Item->SetCaption(A.GetDisplayName());
        Item->RadioItem = true;
        Item->GroupIndex = 2;
        // Copied so that the handler does not depend on the list entry still being there at the
        // click.
        const std::string Name = A.Name, Text = A.GetDisplayName();
        Item->OnClick = [this, Item, Name, Text](TObject*) {
            Item->SetChecked(true);
            AdapterName = Name;
            AdapterText = Text;
            RefreshPage();
        };
        pmDisplay->Items()->Add(Item);
    }
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Prepare("SELECT NAME FROM USER ORDER BY NAME");
        // Declared after the lock guard and so destroyed before it: the query is closed while the
        // database is still locked.
        TQueryCloser Closer(DB);
        while (DB.Step()) Users.push_back(DB.ColumnText(0));
    }
    // All page links are drawn as selected for this measurement, so the bar is wide enough
    // whichever page is chosen. SelectPage then draws the real selection.
    BuildNavigation(true);
    hvNav->SetWidth(std::max(hvNav->Width(), hvNav->PreferredContentWidth()));
    SelectPage(PageGeneral);
}

void TfmUsageReport::DoClose(TCloseAction& Action)
{
    TForm::DoClose(Action);
    TSettings& S = GetSettings();
    S.ShowUsageChart = pmiShowChart->Checked();
    S.CustomDateFrom = deCustomDateLo->Date();
    S.CustomDateTo = deCustomDateHi->Date();
    S.Save();
    // Set after the base class has run, so this value stands: closing frees the form and the next
    // opening builds a new one.
    Action = caFree;
}

void TfmUsageReport::KeyDown(uint16_t& Key, TShiftState Shift)
{
    const int Step = PageStepForKey(Key, static_cast<uint16_t>(Shift));
    if (Step != 0) {
        SelectPage(WrapPageIndex(PageIndex(), Step, PageCount));
        // Clearing the key marks it as used, so the focused control does not act on it too.
        // KeyPreview is what brings it to the form first.
        Key = 0;
        return;
    }
    TForm::KeyDown(Key, Shift);
}

void TfmUsageReport::BuildNavigation(bool AllSelected)
{
    std::string Links;
    for (int I = 0; I < PageCount; ++I)
        Links +=
            PageNavLinkHtml(I, UsagePages[I].Icon, Translate(UsagePages[I].Caption), AllSelected || I == PageIndex());
    const std::vector<TUserLink> UserItems = UserLinks(Users);
    if (!UserItems.empty()) {
        std::vector<TNavItem> Items;
        for (const TUserLink& L : UserItems) Items.push_back({L.All ? "NAV_USERS" : "NAV_USER", L.Caption, L.Href});
        // There can be fewer links than names, so the index is capped: with four links, user 9
        // marks the last one, index 3. The final argument is false on the computers page, whose
        // query takes no user.
        Links += NavSectionHtml(Translate("Users"), Items, std::min(UserIndex, static_cast<int>(Items.size()) - 1),
                                PageIndex() != PageComputers);
    }
    ShowNavHtml(hvNav, Links);
}

void TfmUsageReport::ShowUsersMenu()
{
    pmUsers->Items()->Clear();
    for (int I = 0; I <= static_cast<int>(Users.size()); ++I) {
        auto* Item = new TMenuItem(pmUsers);
        // A single "&" in a menu caption marks a shortcut letter, so it is doubled: "R&D" is
        // passed as "R&&D" and shows as "R&D".
        Item->SetCaption(StringReplace(I == 0 ? Translate("All users") : Users[I - 1], "&", "&&", rfReplaceAll));
        Item->RadioItem = true;
        Item->SetChecked(I == UserIndex);
        Item->OnClick = [this, I](TObject*) { SelectUser(I); };
        pmUsers->Items()->Add(Item);
    }
    // The menu is opened from a link inside the HTML view and not from a button, so it is placed
    // at the mouse pointer.
    POINT P{};
    GetCursorPos(&P);
    pmUsers->Popup(P.x, P.y);
}

void TfmUsageReport::SelectUser(int N)
{
    // Zero and any number outside the list fall back to all users. Number 1 is Users[0].
    if (N > 0 && N <= static_cast<int>(Users.size())) {
        UserIndex = N;
        UserName = UserText = Users[static_cast<size_t>(N - 1)];
    } else {
        UserIndex = 0;
        UserName.clear();
        UserText = Translate("All Users Combined");
    }
    BuildNavigation(false);
    RefreshPage();
}

// The notebook must switch first, since the steps after it read PageIndex(). The focus moves after
// the refresh, because the refresh may hide the page's controls behind a notice or show them
// again.
void TfmUsageReport::SelectPage(int Index)
{
    nbPages->SetPageIndex(Index);
    BuildNavigation(false);
    RefreshPage();
    MovePageFocus();
    // Nothing can be exported from the overview, which has no list, or from a page whose list is
    // covered by an off notice.
    btExport->SetEnabled(CurrentPane() != nullptr && OffNoticeText(Index).empty());
    btDisplay->SetEnabled(Index != PageComputers);
}

bool TfmUsageReport::OnPages(const TControl* Control) const
{
    // Walks up the parents, starting with the control itself; a null control gives false, so a
    // form without a focused control counts as not on the pages.
    for (; Control != nullptr; Control = Control->Parent())
        if (Control == nbPages) return true;
    return false;
}

// The focus follows the page only when it was on the pages: the side bar and the buttons keep it.
void TfmUsageReport::MovePageFocus()
{
    if (!Visible() || !OnPages(ActiveControl())) return;
    // Starting from null asks for the page's first control in tab order.
    TWinControl* First = nbPages->Page(PageIndex())->FindNextControl(nullptr, true, true);
    SetActiveControl(First);
}

std::string TfmUsageReport::OffNoticeText(int Page) const
{
    const TSettings& S = GetSettings();
    return UsageOffNoticeText(Page, AppMonitoringAvailable, S.TrackMode, S.EnablePeerSync);
}

void TfmUsageReport::ShowOffNotice(int Page)
{
    // An empty text removes the notice and brings the page back. The settings link is left out on
    // the applications page when monitoring is unavailable, as switching it on would not help.
    ShowPageNotice(Page, OffNoticeText(Page), Page == PageComputers || AppMonitoringAvailable);
}

std::string TfmUsageReport::PageNotice(int Page) const
{
    const auto Found = FPageNotices.find(Page);
    return Found == FPageNotices.end() ? std::string() : Found->second;
}

void TfmUsageReport::ShowPageNotice(int Page, const std::string& Text, bool SettingsLink)
{
    FPageNotices[Page] = Text;
    TFormHtmlView* Notice = Page == PageApps ? hvProcessOff : hvComputerOff;
    TPage* P = nbPages->Page(Page);
    // Hides or shows the page's other children together, date panel and pane alike, so that the
    // notice has the page to itself.
    for (int I = 0; I < P->ControlCount(); ++I)
        if (P->Controls(I) != Notice) P->Controls(I)->SetVisible(Text.empty());
    Notice->SetVisible(!Text.empty());
    if (Text.empty()) return;
    // The text is escaped because it can hold an exception's message, in which a "<" would
    // otherwise be read as markup.
    std::string Html = "<div class=\"note plain\">" + Escaped(Text);
    if (SettingsLink)
        Html += "<div class=\"links\"><a href=\"settings\">" + Escaped(Translate("Open Settings")) + "</a></div>";
    Notice->SetContent(Html + "</div>", SharedBaseCss());
}

void TfmUsageReport::RefreshPage()
{
    // The counts held in memory go to the database first, as the fills below read from there.
    AdapterList().SaveToDatabase();
    // The overview and a page showing its off notice set no range, and must not show the one of
    // the page before.
    RangeText.clear();
    const int Page = PageIndex();
    // The destructor updates the header on the way out, after the fill has set RangeText. That
    // covers the early return below and an exception too.
    struct THeader {
        TfmUsageReport& Form;
        ~THeader() { Form.UpdateHeader(); }
    } Header{*this};
    if (Page == PageGeneral)
        RefreshOverview(true);
    else if (Page <= PageCustom)
        FillPeriod(Page);
    else {
        // Called even when there is nothing to report: the empty text lifts a notice left by an
        // earlier refresh, such as a failed fill of the computers page.
        ShowOffNotice(Page);
        if (!OffNoticeText(Page).empty()) return;
        if (Page == PageApps)
            FillApplications();
        else
            FillComputers();
    }
}

void TfmUsageReport::UpdateHeader()
{
    const int Page = PageIndex();
    FHeaderText = UsageHeaderText(Page, RangeText, HoursText(), AdapterText, UserText);
    ShowPageHeader(hvHeader, UsagePages[Page].Icon, Translate(UsagePages[Page].Caption), FHeaderText);
}

void TfmUsageReport::FillPeriod(int Page)
{
    TUsagePane* P = Panes[Page];
    TUsagePage Data;
    if (Page == PageCustom) {
        // The whole part of a date value is the day and the fraction its time, so 45000.75 becomes
        // 45000, the start of that day.
        const TDateTime Lo = std::floor(deCustomDateLo->Date()), Hi = std::floor(deCustomDateHi->Date());
        RangeText = DayRangeText(Lo, Hi);
        Data = FillCustomPage(GetDatabase(), GetFilter(), Lo, Hi);
    } else {
        // Indexed by page number like the titles, with 0 in the overview's place.
        const int Kinds[] = {0, pkDay, pkWeek, pkMonth, pkYear};
        Data = FillPeriodPage(GetDatabase(), GetSettings(), GetFilter(), Kinds[Page]);
        // Here the range comes back with the data, so the text is made after the fill; on the
        // custom page it is known beforehand.
        RangeText = DayRangeText(Data.RangeStart, Data.RangeEnd);
    }
    P->Frame().ShowPage(Data);
}

void TfmUsageReport::ApplyProcessPeriod()
{
    const int Item = cmbProcessPeriod->ItemIndex();
    // Entries 0 to 4 are fixed periods. Entry 5, or no selection at all (-1), leaves the dates as
    // they are and opens them for editing.
    const bool Custom = Item < 0 || Item > 4;
    deProcessDateLo->SetEnabled(Custom);
    deProcessDateHi->SetEnabled(Custom);
    if (Custom) return;
    TDateTime Lo = 0, Hi = 0;
    GetSettings().GetPeriod(Item, platform::Date(), Lo, Hi);
    deProcessDateLo->SetDate(Lo);
    deProcessDateHi->SetDate(Hi);
}

void TfmUsageReport::ShowApplicationsFor(TDateTime Lo, TDateTime Hi)
{
    // The dates are set before "Custom" is chosen, which keeps them. From a period page the date
    // handlers see another page in front and do nothing, so SelectPage does the one fill.
    deProcessDateLo->SetDate(Lo);
    deProcessDateHi->SetDate(Hi);
    cmbProcessPeriod->SetItemIndex(5);
    ApplyProcessPeriod();
    SelectPage(PageApps);
}

void TfmUsageReport::FillApplications()
{
    const TDateTime Lo = std::floor(deProcessDateLo->Date()), Hi = std::floor(deProcessDateHi->Date());
    RangeText = DayRangeText(Lo, Hi);
    Panes[PageApps]->Frame().ShowPage(FillApplicationsPage(GetDatabase(), GetFilter(), Lo, Hi));
}

TProcessData* TfmUsageReport::SelectedApp() const
{
    // Gives null when the list has no selected application; the commands below check for that
    // themselves and do not rely on the menu having greyed them.
    return static_cast<TProcessUsageFrame&>(Panes[PageApps]->Frame()).SelectedApp();
}

TAppMonitoringProbe SetAppMonitoringProbe(TAppMonitoringProbe Probe)
{
    // Returns the probe in use before, so the caller can put it back; null restores the driver's
    // own answer. A window that is already built keeps the answer it got.
    return std::exchange(AppMonitoringProbe, Probe != nullptr ? Probe : DriverAnswers);
}

void TfmUsageReport::acPropertiesExecute()
{
    const TProcessData* App = SelectedApp();
    if (App == nullptr) return;
    auto* Properties = Create<TfmProcessProperties>(this);
    Properties->AddProperty(Translate("Application"), App->FileName);
    Properties->AddProperty(Translate("Description"), App->Text);
    Properties->Show();
}

void TfmUsageReport::acOpenLocationExecute()
{
    if (const TProcessData* App = SelectedApp()) ProcessLookup().OpenFileLocation(App->FileName);
}

void TfmUsageReport::acSearchWebExecute()
{
    if (const TProcessData* App = SelectedApp()) ProcessLookup().SearchWeb(App->Text);
}

void TfmUsageReport::FillComputers()
{
    TDateTime Lo = 0, Hi = 0;
    const int Item = cmbComputerPeriod->ItemIndex();
    // Without a selected period both dates stay 0.
    if (Item >= 0 && Item <= 4) GetSettings().GetPeriod(Item, platform::Date(), Lo, Hi);
    RangeText = DayRangeText(Lo, Hi);
    try {
        // Unlike the other fills, this one takes no filter: hours, user and connection do not
        // narrow the computers page.
        Panes[PageComputers]->Frame().ShowPage(FillComputersPage(GetDatabase(), Lo, Hi));
    } catch (const std::exception& E) {
        // The page says what stopped it, in the place of its rows, and the window stays usable;
        // the next refresh tries again.
        Panes[PageComputers]->Frame().ShowPage(TUsagePage{});
        // Comes after the empty page is shown, and hides that list behind the message. No settings
        // link is offered with it.
        ShowPageNotice(PageComputers, Format(Translate("The page cannot be shown: %s"), E.what()), false);
    }
}

void TfmUsageReport::RefreshOverview(bool Forced)
{
    ++FOverviewRefreshes;
    // The application figures are requested only when that page has no off notice.
    const bool WithApps = OffNoticeText(PageApps).empty();
    const bool Changed = Overview.Refresh(GetDatabase(), GetSettings(), GetFilter(), Forced, WithApps);
    const TOverviewFigures& F = Overview.Figures();
    TFormatter& Fmt = GetFormatter();
    if (Changed || Forced) {
        TUsageChartBase& Chart = OverviewChart->Chart();
        Chart.Clear();
        // A day without a range start is labelled by its period start instead.
        for (const TUsageItem& Day : F.LastDays)
            Chart.AddPoint(Day.DataIn, Day.DataOut,
                           Fmt.FormatDayMonth(Day.RangeStart != 0 ? Day.RangeStart : Day.PeriodStart));
    }
    const std::string Totals = OverviewTotalsHtml(F);
    // The timer comes here every two seconds, so the view is loaded again only when its HTML
    // differs from the last one or the refresh is forced.
    if (Totals != TotalsHtml || Forced) {
        TotalsHtml = Totals;
        hvTotals->SetContent(Totals, CardsStyle());
    }
    const std::string Bottom = OverviewMonthHtml(F, OffNoticeText(PageApps), PageHref(PageApps));
    if (Bottom != BottomHtml || Forced) {
        BottomHtml = Bottom;
        hvBottom->SetContent(Bottom, CardsStyle());
    }
}

void TfmUsageReport::ApplySettings()
{
    // Forgetting the last HTML makes the next refresh load both views even if their text is
    // unchanged, so that a new style reaches them.
    TotalsHtml.clear();
    BottomHtml.clear();
    OverviewChart->Invalidate();
    if (Visible()) SelectPage(PageIndex());
}

void TfmUsageReport::Backup()
{
    // The password check comes before the file dialog; cancelling the dialog leaves without
    // writing a backup.
    CheckPassword();
    std::string File;
    if (!SelectFile(File, "DB3|*.DB3", ".DB3", "", "", true)) return;
    BackupStatistics(GetDatabase(), File);
}

void TfmUsageReport::Restore()
{
    CheckPassword();
    std::string File;
    if (!SelectFile(File, "DB3|*.DB3", ".DB3", "", "", false)) return;
    RestoreStatistics(GetDatabase(), File);
    // The open window is not refreshed from the restored data; the user is asked to restart
    // instead.
    ShowInfo(Translate("Please restart the app for changes to take effect"));
}

void TfmUsageReport::Reset()
{
    CheckPassword();
    uint64_t In = 0, Out = 0;
    // Yields the starting amounts for the new count; cancelling returns before anything has been
    // reset.
    if (!RunResetInit(UserText, In, Out)) return;
    TAdapterListEx& List = AdapterList();
    // The histories in memory and the stored usage are reset first and the starting amounts booked
    // afterwards, so the reset cannot wipe them. The final save then writes them to the database.
    List.ResetHistories();
    // Passes the chosen user's name, which is empty when all users are combined.
    ResetUsage(GetDatabase(), UserName);
    wchar_t Module[MAX_PATH] = {};
    const DWORD Length = GetModuleFileNameW(nullptr, Module, MAX_PATH);
    // The amounts are booked under this program's own path and process id. If its path cannot be
    // read, Length is 0 and the path is empty.
    BookStartingAmount(List, ProcessTrack(), In, Out, platform::WideToUtf8Lossy(std::wstring_view(Module, Length)),
                       GetCurrentProcessId());
    List.SaveToDatabase();
    Users.clear();
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Prepare("SELECT NAME FROM USER ORDER BY NAME");
        TQueryCloser Closer(DB);
        while (DB.Step()) Users.push_back(DB.ColumnText(0));
    }
    // The old index may not match the names just read, so the selection returns to all users; this
    // also redraws the side bar and refreshes the page.
    SelectUser(0);
}

void RegisterUsageReportWindow()
{
    RegisterSingletonForm<TfmUsageReport>("TfmUsageReport", TMenuWindow::UsageReport);
}

} // namespace tallyra
