/*
 * Builds the settings window in code, moves values between its controls and TSettings, and applies
 * them. The constructor makes the pages through TPageBuilder; AfterConstruction fills the run-time
 * lists, loads the settings and then sets FLoaded, which lets the previews draw. OK and Apply go
 * through SaveAndApply and StoreOptions, while StoreGraphOptions also feeds the sample graphs, so
 * that they show what would be stored. FHidden is a working copy of the advanced values; changes
 * to reports are saved at once, without waiting for OK.
 */
#include "GUI.Settings.h"

#include "Core.AutoStart.h"
#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "Core.AutoReports.h"
#include "GUI.Adapters.h"
#include "GUI.AutoReports.Edit.h"
#include "GUI.Common.h"
#include "GUI.CommonTree.h"
#include "GUI.DialogButtonRow.h"
#include "GUI.EmailSettings.h"
#include "GUI.FormHtmlView.h"
#include "GUI.HiddenSettings.h"
#include "GUI.HtmlError.h"
#include "GUI.Histogram.h"
#include "GUI.NetSelection.h"
#include "GUI.HourDisplay.h"
#include "GUI.PassPrompt.h"
#include "GUI.ProgramActions.h"
#include "GUI.SegmentedSwitch.h"
#include "GUI.SharedStyle.h"
#include "GUI.Singletons.h"
#include "HotKey.h"
#include "OSUtil.h"
#include "General.UnicodeText.h"
#include "Rtl.Strings.h"
#include "Rtl.Unicode.h"

#include "Forms.Forms.h"
#include "GUI.LantraDraw.h"
#include "Ramulo.Control.h"

#include <windows.h>

#include <optional>
#include <thread>

namespace tallyra {

using namespace platform;

// Holds the dark mode the program is running with, empty until it is first set. Being static, it
// outlives the window, so RestartNeeded can still compare with it after an Apply has changed the
// stored setting.
std::optional<bool>& SettingsDarkModeInEffect()
{
    static std::optional<bool> Value;
    return Value;
}

namespace {

// The constructor adds one notebook page for each row in this order, and BuildPages fetches the
// pages by their sp index. A row moved here alone would put controls under another page's title.
// The texts are untranslated; AfterConstruction translates them into FPages.
const std::vector<TSettingsPage>& PageTable()
{
    static const std::vector<TSettingsPage> Table = {
        {"PAGE_MAIN", "Main", "Start-up, units, the tray icon and monitoring settings"},
        {"PAGE_ADVANCED", "Advanced", "Peak hours, the start of the week and month, synchronisation, password"},
        {"PAGE_GRAPH", "Graph", "The floating graph window and the tray icon"},
        {"PAGE_COLOURS", "Graph Colours", "The graph's colours and background"},
        {"PAGE_NOTIFY", "Notifications", "What to do when traffic passes a limit"},
        {"PAGE_REPORTS", "Reports", "Automatic data export to file, email, or web service"},
    };
    return Table;
}

} // namespace

// Builds the pages' controls, owned by the form, top to bottom.
class TPageBuilder {
public:
    explicit TPageBuilder(TCustomForm* Form) : FForm(Form) {}
    // Lays out every panel made once, when the builder goes, innermost first: laying the pages
    // out again for each control added took seconds.
    ~TPageBuilder()
    {
        for (auto It = FLocked.rbegin(); It != FLocked.rend(); ++It) (*It)->EnableAlign();
    }
    // Holds back the layout of Control until the builder is destroyed. Each call adds one
    // DisableAlign that the destructor pairs with one EnableAlign, so a control passed here has to
    // outlive the builder.
    void Lock(TWinControl* Control)
    {
        Control->DisableAlign();
        FLocked.push_back(Control);
    }

    // A page, or a panel of sections, shows its children top to bottom in the order made, each
    // as wide as the column.
    static void Column(TWinControl* Parent)
    {
        Parent->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
        Parent->ChildSizing.ControlsPerLine = 1;
        Parent->ChildSizing.EnlargeHorizontal = crsHomogenousChildResize;
        Parent->ChildSizing.ShrinkHorizontal = crsHomogenousChildResize;
    }
    // A control meant for the top gets no alignment, because the parent's ChildSizing places it in
    // the order made. Other alignments are set and take effect.
    static void Stack(TControl* C, TAlign Align)
    {
        if (Align != alTop) C->SetAlign(Align);
    }

    TPanel* Panel(TWinControl* Parent, TAlign Align = alTop)
    {
        auto* P = new TPanel(FForm);
        P->SetBevelOuter(bvNone);
        P->ShowCaption = false;
        Stack(P, Align);
        // Only a top or bottom panel takes its size from its children; the others get theirs from
        // the alignment or from the caller.
        P->SetAutoSize(Align == alTop || Align == alBottom);
        P->SetParent(Parent);
        Lock(P);
        return P;
    }
    TLabel* Heading(TWinControl* Parent, const std::string& Caption)
    {
        auto* L = new TLabel(FForm);
        L->SetCaption(Caption);
        L->Font().SetStyle(fsBold);
        // Cuts the label loose from its parent's font, which would otherwise replace the bold one.
        L->SetParentFont(false);
        Stack(L, alTop);
        L->BorderSpacing.Top = 10;
        L->BorderSpacing.Bottom = 4;
        L->SetParent(Parent);
        return L;
    }
    // Label and field pairs (or check boxes alone) in rows of Columns cells.
    TPanel* Grid(TWinControl* Parent, int Columns)
    {
        TPanel* P = Panel(Parent);
        P->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
        P->ChildSizing.ControlsPerLine = Columns;
        P->ChildSizing.HorizontalSpacing = 12;
        P->ChildSizing.VerticalSpacing = 6;
        P->ChildSizing.LeftRightSpacing = 8;
        return P;
    }
    // The form owns the control whatever its parent is, so the form frees it and its component
    // list holds it, which is where Search looks. The caption is optional because fields such as
    // edits and lists have none.
    template <class T> T* Add(TWinControl* Parent, const std::string& Caption = "")
    {
        T* C = new T(FForm);
        if (!Caption.empty()) C->SetCaption(Caption);
        C->BorderSpacing.CellAlignVertical = ccaCenter;
        C->SetParent(Parent);
        return C;
    }
    TCheckBox* Check(TWinControl* Parent, const std::string& Caption)
    {
        auto* C = Add<TCheckBox>(Parent, Caption);
        C->TabStop = true;
        return C;
    }
    TLabel* Label(TWinControl* Parent, const std::string& Caption, TWinControl* Focus = nullptr)
    {
        auto* L = Add<TLabel>(Parent, Caption);
        if (Focus) L->SetFocusControl(Focus);
        return L;
    }
    TComboBox* Combo(TWinControl* Parent, std::vector<std::string> Items, int Width = 170)
    {
        auto* C = Add<TComboBox>(Parent);
        C->SetStyle(csDropDownList);
        C->Items.Assign(std::move(Items));
        C->Constraints.MinWidth = Width;
        C->TabStop = true;
        return C;
    }
    TSpinEdit* Spin(TWinControl* Parent, int Min, int Max, int Step)
    {
        auto* S = Add<TSpinEdit>(Parent);
        S->MinValue = Min;
        S->MaxValue = Max;
        S->Increment = Step;
        S->Constraints.MinWidth = 64;
        S->TabStop = true;
        return S;
    }
    // Two cells side by side, each a column of its own, their tops level.
    std::pair<TPanel*, TPanel*> Columns(TWinControl* Parent)
    {
        TPanel* Row = Grid(Parent, 2);
        Row->ChildSizing.LeftRightSpacing = 0;
        Row->ChildSizing.VerticalSpacing = 0;
        Row->ChildSizing.HorizontalSpacing = 12;
        TPanel* Cells[2];
        // Taken by reference, so that each pass fills its slot in Cells.
        for (TPanel*& Cell : Cells) {
            Cell = Panel(Row);
            Column(Cell);
            Cell->BorderSpacing.CellAlignVertical = ccaLeftTop;
        }
        return {Cells[0], Cells[1]};
    }
    // A demo graph in its outline, at least Width x Height.
    TPanel* SampleGraph(TWinControl* Parent, int Width, int Height, THistogram*& Graph)
    {
        TPanel* P = Panel(Parent);
        // The graph fills the panel and gives it no size of its own, so the size comes from Width
        // and Height.
        P->SetAutoSize(false);
        P->Constraints.MinWidth = Width;
        P->Constraints.MinHeight = Height;
        P->SetBounds(0, 0, Width, Height);
        Graph = new THistogram(FForm);
        Graph->SetAlign(alClient);
        Graph->ShowOutline = true;
        Graph->SetParent(P);
        return P;
    }
    TButton* Button(TWinControl* Parent, const std::string& Caption)
    {
        auto* B = Add<TButton>(Parent, Caption);
        B->BorderSpacing.CellAlignHorizontal = ccaLeftTop;
        B->SetAutoSize(true);
        B->TabStop = true;
        return B;
    }

private:
    // Owner of the controls made here; the parent is passed to each call separately.
    TCustomForm* FForm;
    // In the order locked, outer controls before the ones inside them, which is why the destructor
    // walks it backwards.
    std::vector<TWinControl*> FLocked;
};

namespace {

// Bounds the tray links, the image and name tables and the stored kind. A seventh kind needs an
// entry in both tables as well as a larger count.
constexpr int TrayKindCount = 6;

// The class names are the ones FillTrayKinds writes. The two wells have fixed light and dark
// backgrounds so that an icon made for one of them stays visible in either theme; the other
// colours come from variables or are inherited.
const char* const TrayKindCss =
    "body{margin:0}.kinds{display:grid;grid-template-columns:repeat(3,minmax(0,1fr));gap:5px}.kind{display:flex;"
    "flex-direction:column;align-items:center;gap:4px;padding:5px 4px 4px;border:1px solid var(--plain-bd);"
    "border-radius:8px;color:inherit;text-decoration:none;text-align:center}.kind:hover{background:var(--chip)}"
    ".kind.on{background:var(--chip);border-color:var(--link)}.well{width:32px;height:32px;border-radius:6px;"
    "display:flex;align-items:center;justify-content:center}.well img{width:22px;height:22px}.well.lt{background:"
    "#f3f3f3}.well.dk{background:#202020}.kind>span:last-child{align-self:stretch;line-height:1.2;min-height:2.4em}"
    ".kinds.off{opacity:.5}";

// Gives the text a user sees, for Search to compare: "Save && E&xit" becomes "Save & Exit". A
// doubled mark leaves one, a single mark is dropped, also at the very end.
std::string DropAccelerators(const std::string& Caption)
{
    std::string Result;
    for (size_t I = 0; I < Caption.size(); ++I) {
        if (Caption[I] == '&') {
            if (I + 1 < Caption.size() && Caption[I + 1] == '&') Result += '&', ++I;
            continue;
        }
        Result += Caption[I];
    }
    return Result;
}

// A value that no entry stands for selects nothing. ValueAt then returns its Keep argument on
// storing, so the unknown value survives an OK.
void SelectValue(TComboBox* Combo, const TValueList& List, int Value)
{
    Combo->SetItemIndex(List.IndexOf(Value));
}

// An index outside the list clears the selection instead of showing a wrong entry. Lists counted
// from 1 rely on this: a stored week start of 0 arrives here as -1.
void SelectIndex(TComboBox* Combo, int Index)
{
    Combo->SetItemIndex(Index >= 0 && Index < Combo->Items.Count() ? Index : -1);
}

// The list's selection as a stored value; Keep when nothing is selected.
uint8_t SelectedOr(const TComboBox* Combo, uint8_t Keep)
{
    return Combo->ItemIndex() < 0 ? Keep : static_cast<uint8_t>(Combo->ItemIndex());
}

} // namespace

// ---- creation -----------------------------------------------------------------------------------

TfmSettings::TfmSettings(TComponent* AOwner) : TDialogBase(AOwner)
{
    SetCaption("Settings");
    SetBorderStyle(bsSizeable);
    BorderIcons = biSystemMenu | biMinimize;
    Position = poScreenCenter;
    KeyPreview = true;
    SetClientSize(870, 634);

    // A local on purpose: its destructor runs as the constructor ends, after BuildPages, and lays
    // out the whole window once.
    TPageBuilder B(this);
    B.Lock(this);
    bpModalResult = new TDialogButtonRow(this);
    bpModalResult->SetName("bpModalResult");
    bpModalResult->SetAlign(alBottom);
    bpModalResult->SetShowButtons(DefaultDialogButtons | DialogButtonBit(dbApply));
    bpModalResult->SetParent(this);
    btHelp = bpModalResult->AddButton(Translate("Help"));
    // With mrNone a click does not end the window by itself. The handlers below decide: OK saves
    // and then closes, Apply saves and stays, Cancel closes without storing.
    bpModalResult->OKButton()->ModalResult = mrNone;
    bpModalResult->CancelButton()->ModalResult = mrNone;
    bpModalResult->OKButton()->OnClick = [this](TObject*) {
        SaveAndApply();
        Close();
    };
    bpModalResult->ApplyButton()->OnClick = [this](TObject*) { SaveAndApply(); };
    bpModalResult->CancelButton()->OnClick = [this](TObject*) { Close(); };
    btHelp->OnClick = [](TObject*) { RunProgramAction(TProgramAction::Help); };
    // Created after the row, so that it stands above it; coloured with the pages' rules.
    shButtonsRule = new TShape(this);
    shButtonsRule->SetName("shButtonsRule");
    shButtonsRule->SetAlign(alBottom);
    shButtonsRule->SetHeight(1);
    shButtonsRule->SetParent(this);

    TPanel* Left = B.Panel(this, alLeft);
    Left->SetWidth(180);
    Left->BorderSpacing.Left = 8;
    Left->BorderSpacing.Top = 8;
    edSearch = B.Add<TEdit>(Left);
    edSearch->SetAlign(alTop);
    edSearch->SetTextHint("Search");
    edSearch->TabStop = true;
    edSearch->OnChange = [this](TObject*) { Search(); };
    hvNav = new TFormHtmlView(this);
    hvNav->AutoHeight = false;
    hvNav->SetAlign(alClient);
    hvNav->BorderSpacing.Top = 8;
    // The page changes as the mouse goes down, not when it is released.
    hvNav->SetClickTrigger(lantra::lctMouseDown);
    hvNav->SetParent(Left);
    hvNav->SetOnAnchorClick([this](TObject*, lantra::TLantraElement*, const std::string& Url) {
        const int Page = ParsePageLink(Url, spCount);
        // Queued, because SelectPage rewrites the very view whose click is being handled. The form
        // is named as the call's owner, so the destructor can drop a call still waiting.
        if (Page >= 0) Application().QueueAsyncCall([this, Page] { SelectPage(Page); }, this);
    });

    TPanel* Right = B.Panel(this, alClient);
    Right->BorderSpacing.Around = 8;
    hvHeader = new TFormHtmlView(this);
    hvHeader->SetAlign(alTop);
    hvHeader->SetParent(Right);
    nbPages = new TNotebook(this);
    nbPages->SetAlign(alClient);
    nbPages->BorderSpacing.Top = 6;
    nbPages->SetParent(Right);
    // Locked after the form and before its pages, so that the builder releases the pages first,
    // then the notebook, then the form.
    B.Lock(nbPages);
    for (const TSettingsPage& Page : PageTable()) {
        TPage* P = nbPages->AddPage(Page.Title);
        TPageBuilder::Column(P);
        B.Lock(P);
    }
    BuildPages(B);
}

// Clears the flag that the queued result of a report test looks at, then drops the calls still
// queued for this form. The flag is held by that test too, so it can be read after the form has
// gone.
TfmSettings::~TfmSettings()
{
    *FAlive = false;
    Application().RemoveAsyncCalls(this);
}

// Makes the controls page by page. Grids and columns place their children in the order made, so
// moving a line moves the control on screen. Lists whose entries are known only at run time stay
// empty here, and AfterConstruction fills them before the settings are loaded.
void TfmSettings::BuildPages(TPageBuilder& B)
{
    // Main
    TWinControl* Page = nbPages->Page(spMain);
    B.Heading(Page, "General");
    TPanel* G = B.Grid(Page, 1);
    cbDarkMode = B.Check(G, "Dark mode");
    cbAutoStart = B.Check(G, "Start automatically");
    cbAutoCheck = B.Check(G, "Check for updates automatically");
    B.Heading(Page, "Units and hotkeys");
    // Four cells a row make two label and field pairs: volume unit beside graph hotkey, then speed
    // beside usage hotkey.
    G = B.Grid(Page, 4);
    lbVolumeUnit = B.Label(G, "Volume unit");
    cmbVolumeUnit = B.Combo(G, {"Automatic", "Terabyte", "Gigabyte", "Megabyte", "Kilobyte", "Byte"});
    lbVolumeUnit->SetFocusControl(cmbVolumeUnit);
    lbGraphHotkey = B.Label(G, "Graph hotkey");
    hkGraph = B.Add<THotKey>(G);
    hkGraph->Constraints.MinWidth = 170;
    lbGraphHotkey->SetFocusControl(hkGraph);
    lbDisplayFormat = B.Label(G, "Speed");
    // Gets its eight entries in AfterConstruction, as they are put together from translated parts.
    cmbDisplayFormat = B.Combo(G, {});
    lbDisplayFormat->SetFocusControl(cmbDisplayFormat);
    lbUsageHotkey = B.Label(G, "Usage hotkey");
    hkUsage = B.Add<THotKey>(G);
    hkUsage->Constraints.MinWidth = 170;
    lbUsageHotkey->SetFocusControl(hkUsage);
    B.Heading(Page, "Tray icon");
    G = B.Grid(Page, 2);
    lbTrayClick = B.Label(G, "On tray icon click, display");
    // The order has to match TrayClickList: "Applications" is entry 5 and stands for stored 10,
    // "Usage Report" is entry 6 and stands for 5.
    cmbTrayClick =
        B.Combo(G,
                {"Current transfer rate", "Current session", "Today's usage", "This week's usage", "This month's usage",
                 "Applications", "Usage Report", "Usage graph", "Quota", "Netstat", "Connection Monitor"},
                220);
    lbTrayClick->SetFocusControl(cmbTrayClick);
    lbTrayHover = B.Label(G, "On tray icon hover, display");
    // Stored as the entry's index with no value list between, so an entry put in the middle would
    // change the meaning of settings already saved.
    cmbTrayHover = B.Combo(G,
                           {"Nothing", "Current transfer rate", "Current session", "Today's usage", "This week's usage",
                            "This month's usage", "Applications"},
                           220);
    lbTrayHover->SetFocusControl(cmbTrayHover);
    B.Heading(Page, "Mode");
    G = B.Grid(Page, 1);
    rbModeAdapter = B.Add<TRadioButton>(G, "Monitor a network adapter on this computer or a remote router.");
    rbModeAdapter->TabStop = true;
    rbModeProcess = B.Add<TRadioButton>(G, "Monitor application Internet usage while excluding local network traffic.");
    rbModeProcess->TabStop = true;
    for (TRadioButton* R : {rbModeAdapter, rbModeProcess}) R->OnChange = [this](TObject*) { UpdateControlStates(); };
    TPanel* Mode = B.Panel(Page);
    Mode->SetAutoSize(false);
    Mode->SetHeight(110);
    Mode->BorderSpacing.Left = 8;
    Mode->BorderSpacing.Top = 4;
    BuildMonitoredTree(Mode);
    TPanel* ModeButtons = B.Panel(Mode, alRight);
    ModeButtons->BorderSpacing.Left = 8;
    btManageAdapters = B.Button(ModeButtons, "Settings...");
    btManageAdapters->SetAlign(alTop);
    // The rows are read again because the dialog can change which adapters are active, and
    // SaveAndApply takes its active adapters from those rows.
    btManageAdapters->OnClick = [this](TObject*) {
        RunAdaptersDialog(this);
        FillMonitoredAdapters();
    };
    btManageNetworks = B.Button(ModeButtons, "Networks");
    btManageNetworks->BorderSpacing.Top = 6;
    btManageNetworks->SetAlign(alTop);
    // Hands over the live setting by reference: OK there changes it in memory right away, and
    // StoreOptions does not write it.
    btManageNetworks->OnClick = [this](TObject*) { RunNetSelection(this, GetSettings().NetSelection); };

    // Advanced
    Page = nbPages->Page(spAdvanced);
    B.Heading(Page, "Peak/Off-peak schedule (24-hour)");
    pnHours = B.Panel(Page);
    pnHours->SetAutoSize(false);
    pnHours->SetHeight(230);
    hdHours = new THourDisplay(this);
    hdHours->SetAlign(alClient);
    hdHours->SetParent(pnHours);
    B.Heading(Page, "Start of week and month");
    G = B.Grid(Page, 2);
    lbWeekStarts = B.Label(G, "Week starts on");
    cmbWeekStarts = B.Combo(G, {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"});
    lbWeekStarts->SetFocusControl(cmbWeekStarts);
    lbMonthStarts = B.Label(G, "Month starts on");
    // Filled with the 31 days in AfterConstruction, since the wording depends on the language.
    cmbMonthStarts = B.Combo(G, {});
    lbMonthStarts->SetFocusControl(cmbMonthStarts);
    B.Heading(Page, "Synchronisation");
    G = B.Grid(Page, 1);
    cbEnablePeerSync = B.Check(G, "Synchronise usage data with other Tallyra instances on the network");
    B.Heading(Page, "Password protection");
    G = B.Grid(Page, 1);
    B.Label(G, "Require a password to open the settings, reset usage data or quit Tallyra.");
    TPanel* PasswordRow = B.Panel(G);
    btSetPassword = B.Button(PasswordRow, "Set password...");
    btSetPassword->SetAlign(alLeft);
    btSetPassword->OnClick = [](TObject*) { SetPassword(); };

    // Graph
    Page = nbPages->Page(spGraph);
    B.Heading(Page, "Window");
    G = B.Grid(Page, 2);
    cbAlwaysOnTop = B.Check(G, "Always on top");
    cbGraphTitleBar = B.Check(G, "Display window title bar");
    TPanel* Opacity = B.Panel(G);
    Opacity->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Opacity->ChildSizing.HorizontalSpacing = 8;
    cbEnableOpacity = B.Check(Opacity, "Window opacity, %");
    seGraphOpacity = B.Spin(Opacity, 10, 100, 10);
    cbDisplayAnibars = B.Check(G, "Display animated usage bars on the graph");
    btResetGraph = B.Button(G, "Reset Position");
    btResetGraph->OnClick = [](TObject*) { ResetGraphPositions(); };
    B.Heading(Page, "Appearance");
    G = B.Grid(Page, 2);
    lbGraphType = B.Label(G, "Graph type");
    // The entry's index is the stored graph type, so the order is fixed by what is already saved.
    cmbGraphType = B.Combo(G, {"Histogram", "Polyline", "Numeric", "Columns", "Area", "Mirrored"});
    lbGraphType->SetFocusControl(cmbGraphType);
    cbFixedScale = B.Check(G, "Fixed Y-axis scale");
    TPanel* Scale = B.Panel(G);
    Scale->ChildSizing.Layout = cclLeftToRightThenTopToBottom;
    Scale->ChildSizing.HorizontalSpacing = 8;
    edMaxRate = B.Add<TEdit>(Scale);
    edMaxRate->Constraints.MinWidth = 80;
    edMaxRate->TabStop = true;
    cmbFixedRateUnit = B.Combo(Scale, {"KB", "MB", "kbit", "Mbit"}, 80);
    lbDisplayOrder = B.Label(G, "Display order");
    swDisplayOrder = B.Add<TLantraSegmentedSwitch>(G);
    // The first choice is stored as 0, the second as 1.
    swDisplayOrder->SetItems({"\u25BC : \u25B2", "\u25B2 : \u25BC"});
    swDisplayOrder->Constraints.MinWidth = 170;
    swDisplayOrder->SetHeight(26);
    swDisplayOrder->TabStop = true;
    TPanel* Checks = B.Grid(Page, 3);
    cbLeftToRight = B.Check(Checks, "Left to right");
    cbLogScale = B.Check(Checks, "Logarithmic scale");
    cbMinuteTicks = B.Check(Checks, "Minute tick marks");
    auto [TrayColumn, SampleColumn] = B.Columns(Page);
    B.Heading(TrayColumn, "Tray icon");
    hvTrayIcons = new TFormHtmlView(this);
    hvTrayIcons->Constraints.MinWidth = 270;
    hvTrayIcons->SetParent(TrayColumn);
    hvTrayIcons->SetOnAnchorClick([this](TObject*, lantra::TLantraElement*, const std::string& Url) {
        // A link outside the tray kinds comes back negative and is ignored, as is a click while
        // the view is disabled.
        const int Kind = ParseIndexedLink(Url, "tray:", 0, TrayKindCount - 1);
        if (!hvTrayIcons->Enabled() || Kind < 0) return;
        FTrayKind = Kind;
        // Queued, because FillTrayKinds replaces the contents of the view that is still handling
        // this click.
        Application().QueueAsyncCall([this] { FillTrayKinds(); }, this);
    });
    G = B.Grid(TrayColumn, 3);
    G->BorderSpacing.Top = 6;
    lbFontName = B.Label(G, "Font");
    cmbFontName = B.Combo(G, {}, 160);
    lbFontName->SetFocusControl(cmbFontName);
    seFontSize = B.Spin(G, 0, 100, 1);
    B.Heading(SampleColumn, "Sample graph");
    pnSampleGraphTab = B.SampleGraph(SampleColumn, 240, 130, hgSampleGraphTab);

    // Graph Colours
    Page = nbPages->Page(spGraphColours);
    // The sample and the extras sit below the colours: beside them they overflow the page in
    // longer languages at high dpi.
    B.Heading(Page, "Colours");
    G = B.Grid(Page, 2);
    lbColorScheme = B.Label(G, "Colour scheme");
    cmbColorScheme = B.Combo(G, {}, 140);
    lbColorScheme->SetFocusControl(cmbColorScheme);
    // Makes a label and its colour button as the next two cells of G. The label goes out through
    // the reference and the button is the result.
    auto Colour = [&](TLabel*& Label, const std::string& Caption) {
        Label = B.Label(G, Caption);
        auto* C = B.Add<TColorButton>(G);
        C->Constraints.MinWidth = 120;
        C->SetHeight(26);
        C->TabStop = true;
        return C;
    };
    cbColorBack = Colour(lbColorBack, "Background");
    cbColorRecv = Colour(lbColorRecv, "Data in");
    cbColorSend = Colour(lbColorSend, "Data out");
    cbColorText = Colour(lbColorText, "Text");
    // The check box takes the label's cell, so its colour button lines up with the ones above.
    cbEnableGradient = B.Check(G, "Gradient background");
    cbColorGrad = B.Add<TColorButton>(G);
    cbColorGrad->Constraints.MinWidth = 120;
    cbColorGrad->SetHeight(26);
    cbColorGrad->TabStop = true;
    auto [SampleGraphColumn, ExtrasColumn] = B.Columns(Page);
    B.Heading(SampleGraphColumn, "Sample graph");
    pnSampleGraph = B.SampleGraph(SampleGraphColumn, 256, 150, hgSampleGraph);
    // The file field and the slider would otherwise grow past the page's edge at 144 dpi.
    ExtrasColumn->Constraints.MaxWidth = 300;
    B.Heading(ExtrasColumn, "Extras");
    G = B.Grid(ExtrasColumn, 1);
    cbTransparent = B.Check(G, "Transparent background in the taskbar");
    cbEnableBackImage = B.Check(G, "Background image");
    feBackImage = B.Add<TFileNameEdit>(G);
    feBackImage->Constraints.MinWidth = 240;
    feBackImage->Constraints.MaxWidth = 280;
    feBackImage->TabStop = true;
    feBackImage->DialogOptions = feBackImage->DialogOptions | ofFileMustExist;
    lbLineSize = B.Label(G, "Line spacing and thickness");
    tbLineSize = B.Add<TTrackBar>(G);
    // Ten positions; LoadOptions notes the stored value beside the shown one in FKeptLineStep, so
    // a value outside the range is not lost.
    tbLineSize->SetRange(1, 10);
    tbLineSize->Constraints.MinWidth = 200;
    tbLineSize->Constraints.MaxWidth = 280;
    tbLineSize->SetHeight(30);
    tbLineSize->TabStop = true;

    // Notifications
    Page = nbPages->Page(spNotifications);
    G = B.Grid(Page, 1);
    G->BorderSpacing.Top = 8;
    cbEnableNotifications = B.Check(G, "Enable notifications");
    cbEnableNotifications->OnChange = [this](TObject*) { UpdateControlStates(); };
    B.Heading(Page, "Condition");
    pnNotifyCondition = B.Grid(Page, 3);
    cmbNotifyCondition = B.Combo(pnNotifyCondition,
                                 {"\u25B2 Uploaded", "\u25BC Downloaded", "\u25BC Downloaded or \u25B2 Uploaded",
                                  "\u25BC Downloaded and \u25B2 Uploaded"},
                                 240);
    cmbNotifyComparison = B.Combo(pnNotifyCondition, {"More than", "Less than"}, 120);
    // An empty label takes the third cell, so that the size starts a new row of the grid.
    B.Add<TLabel>(pnNotifyCondition);
    lbNotifySize = B.Label(pnNotifyCondition, "Size");
    // The range limits what a user can choose, not what may be stored: LoadKept and StoreKept
    // carry a larger stored value through unchanged.
    seNotifyValue = B.Spin(pnNotifyCondition, 0, 100, 1);
    cmbNotifyUnit = B.Combo(pnNotifyCondition, {"KB", "MB", "GB"}, 80);
    lbNotifySize->SetFocusControl(seNotifyValue);
    lbNotifyTime = B.Label(pnNotifyCondition, "Time period");
    seNotifyTimeValue = B.Spin(pnNotifyCondition, 0, 100, 1);
    cmbNotifyTimeUnit = B.Combo(pnNotifyCondition, {"s", "min", "h"}, 80);
    lbNotifyTime->SetFocusControl(seNotifyTimeValue);
    lbNotifyTraffic = B.Label(pnNotifyCondition, "Traffic");
    cmbNotifyTraffic = B.Combo(pnNotifyCondition, {"All traffic", "Peak", "Off-peak"}, 120);
    lbNotifyTraffic->SetFocusControl(cmbNotifyTraffic);
    B.Heading(Page, "Actions");
    pnNotifyActions = B.Grid(Page, 2);
    cbNotifyMessage = B.Check(pnNotifyActions, "Display a message");
    edNotifyMessage = B.Add<TEdit>(pnNotifyActions);
    edNotifyMessage->SetTextHint("Message text (optional)");
    edNotifyMessage->Constraints.MinWidth = 300;
    edNotifyMessage->TabStop = true;
    cbNotifyExecFile = B.Check(pnNotifyActions, "Run");
    feNotifyExecFile = B.Add<TFileNameEdit>(pnNotifyActions);
    feNotifyExecFile->Constraints.MinWidth = 300;
    feNotifyExecFile->TabStop = true;
    cbNotifyShutdown = B.Check(pnNotifyActions, "Shut down the computer");
    cmbNotifyShutdown = B.Combo(pnNotifyActions, {"Power off", "Hibernate", "Sleep", "Restart"});
    cbNotifyEmail = B.Check(pnNotifyActions, "Send email");
    btNotifyEmail = B.Button(pnNotifyActions, "Email Settings");
    cbNotifyGraph = B.Check(pnNotifyActions, "Show the graph");
    // Fills the cell beside the graph action, which has no field, so that the sound action starts
    // a row of its own.
    B.Add<TLabel>(pnNotifyActions);
    cbNotifyPlaySound = B.Check(pnNotifyActions, "Play sound");

    // Reports
    Page = nbPages->Page(spReports);
    TPanel* Reports = B.Panel(Page);
    Reports->SetAutoSize(false);
    // The page's column gives a child its own preferred height, which for the list is a few rows:
    // too short for the four buttons beside it.
    Reports->Constraints.MinHeight = 400;
    Reports->BorderSpacing.Top = 8;
    BuildReportsTree(Reports);
    TPanel* ReportButtons = B.Panel(Reports, alRight);
    ReportButtons->SetWidth(120);
    ReportButtons->BorderSpacing.Left = 8;
    // Top-aligned in the order made: Add first.
    btAddReport = B.Button(ReportButtons, "Add");
    btUpdateReport = B.Button(ReportButtons, "Update");
    btDeleteReport = B.Button(ReportButtons, "Delete");
    btTestReport = B.Button(ReportButtons, "Test");
    // The panel's children are aligned to the top one after another, each with a gap below.
    for (TButton* Button : {btAddReport, btUpdateReport, btDeleteReport, btTestReport}) {
        Button->SetAlign(alTop);
        Button->BorderSpacing.Bottom = 6;
    }
    btAddReport->OnClick = [this](TObject*) { AddReport(); };
    btUpdateReport->OnClick = [this](TObject*) { UpdateReport(); };
    btDeleteReport->OnClick = [this](TObject*) { DeleteReport(); };
    btTestReport->OnClick = [this](TObject*) { TestReport(); };
    // These four boxes govern fields that UpdateControlStates switches. The graph and sound
    // actions have no field and need no handler.
    for (TCheckBox* C : {cbNotifyMessage, cbNotifyExecFile, cbNotifyEmail, cbNotifyShutdown})
        C->OnChange = [this](TObject*) { UpdateControlStates(); };

    // A double-click on the form's free area opens the advanced values, as Ctrl+O does in KeyDown.
    // The button row gets the same handler, because it covers part of the form.
    OnDblClick = [this](TObject*) { ShowHiddenSettings(); };
    bpModalResult->OnDblClick = OnDblClick;
    cbAutoStart->OnChange = [this](TObject*) { AutoStartChange(); };
    btNotifyEmail->OnClick = [this](TObject*) { EmailSettingsClick(); };
    // The scheme's colours go into the buttons first, because the preview reads its colours from
    // the buttons and not from the scheme.
    cmbColorScheme->OnChange = [this](TObject*) {
        ColorSchemeChange();
        UpdatePreview();
    };
    WirePreview();
}

// Ties the controls that StoreGraphOptions reads to a redraw of the samples; the colour scheme
// list has its handler from BuildPages. A control added there needs a line here too, or its change
// shows only with the next redraw. Changes made while the settings load are ignored by
// UpdatePreview.
void TfmSettings::WirePreview()
{
    auto Redraw = [this](TObject*) { UpdatePreview(); };
    for (TComboBox* C : {cmbGraphType, cmbFixedRateUnit, cmbFontName, cmbDisplayFormat}) C->OnChange = Redraw;
    for (TCheckBox* C : {cbLeftToRight, cbLogScale, cbMinuteTicks, cbEnableGradient, cbTransparent, cbEnableBackImage})
        C->OnChange = Redraw;
    // Has a handler of its own because the tick also enables or disables the rate and its unit.
    cbFixedScale->OnChange = [this](TObject*) {
        UpdateControlStates();
        UpdatePreview();
    };
    // The element type is spelled out because the three are of different classes, and a braced
    // list of mixed pointers has no type of its own.
    for (TCustomEdit* E : std::initializer_list<TCustomEdit*>{edMaxRate, seFontSize, feBackImage}) E->OnChange = Redraw;
    for (TColorButton* C : {cbColorBack, cbColorRecv, cbColorSend, cbColorText, cbColorGrad})
        C->OnColorChanged = Redraw;
    tbLineSize->OnChange = Redraw;
    swDisplayOrder->OnChange = Redraw;
}

// The order counts: the lists are filled before LoadOptions selects in them, and FLoaded is set
// only when the controls hold the settings. The states come after the loads, as they depend on
// what is ticked and which report is selected.
void TfmSettings::AfterConstruction()
{
    TDialogBase::AfterConstruction();
    // Only the first window of a run records the mode. A later one may find a setting that was
    // changed but waits for a restart.
    if (!SettingsDarkModeInEffect()) SettingsDarkModeInEffect() = GetSettings().DarkMode;
    cmbFontName->Items.Assign(Screen().Fonts());
    // Put at index 0, which LoadOptions and StoreGraphOptions treat as the stored name "default".
    cmbFontName->Items.Insert(0, Translate("Automatic"));
    const std::string Auto = Translate("Automatic");
    // The order is the one DisplayFormatIndex counts in: four byte units, then four bit units, so
    // "Mbit" at entry 6 is unit 1 with format 2. The first of each four picks its scale by itself
    // and is shown as automatic.
    for (const char* Unit : {"bytes", "KB", "MB", "GB", "bits", "Kbit", "Mbit", "Gbit"}) {
        const std::string U = Unit;
        cmbDisplayFormat->Items.Add(U == "bytes" || U == "bits" ? Auto + " (" + Translate(U) + ")"
                                                                : Translate(U) + "/" + Translate("s"));
    }
    const bool English = Lang().IsEnglish();
    // Day 1 is entry 0, so loading takes one away and storing adds it back.
    for (int Day = 1; Day <= 31; ++Day) cmbMonthStarts->Items.Add(MonthStartText(Day, English));
    for (const std::string& Name : ColorSchemes().Names()) cmbColorScheme->Items.Add(Name);
    const std::string Images = Translate("Images") + "|*.bmp;*.png;*.jpg;*.jpeg";
    feBackImage->Filter = Images;
    FPages = BuildPageTable(PageTable(), [](const std::string& Text) { return Translate(Text); });

    ApplyRuleColour(this);
    // Comes before LoadOptions, which draws the tray tiles and with them refers to these images.
    RegisterTrayImages();
    LoadOptions(GetSettings());
    hdHours->LoadFromDatabase();
    FillMonitoredAdapters();
    FillReports();
    // From here on the change handlers may redraw the samples; before this the controls held only
    // part of the settings.
    FLoaded = true;
    UpdatePreview();
    UpdateControlStates();
    // The flag marks the tick as the program's own, so that AutoStartChange does not run the tool
    // to write an entry just read. The state comes from the start-up entry itself, not from the
    // settings.
    FSettingAutoStart = true;
    cbAutoStart->SetChecked(AutoStart().Enabled());
    FSettingAutoStart = false;
    // Stays available when it is the stored mode, even if the collector is not, so that the user
    // can still return to it after trying the other.
    rbModeProcess->SetEnabled(rbModeProcess->Checked() || TProcessCollector::Available());
    const bool HotKeys = THotKeyGrabber::IsSupported();
    for (TControl* C : std::initializer_list<TControl*>{hkGraph, hkUsage, lbGraphHotkey, lbUsageHotkey})
        C->SetEnabled(HotKeys);
    SelectPage(spMain);
}

void TfmSettings::DoClose(TCloseAction& Action)
{
    TDialogBase::DoClose(Action);
    // Set after the base class has had its say, so that closing frees the window. The next opening
    // builds a new one from the stored settings, which is how Cancel drops changes.
    Action = caFree;
}

void TfmSettings::DoShow()
{
    // The hotkey boxes take the size of the lists in their rows. This waits until the window is
    // shown, when the layout has given the lists their size.
    hkGraph->SetBounds(hkGraph->Left(), hkGraph->Top(), cmbVolumeUnit->Width(), cmbVolumeUnit->Height());
    hkUsage->SetBounds(hkUsage->Left(), hkUsage->Top(), cmbDisplayFormat->Width(), cmbDisplayFormat->Height());
    TDialogBase::DoShow();
}

void TfmSettings::PrepareLayout()
{
    TDialogBase::PrepareLayout();
    FitPageNav(hvNav, hvHeader, FPages, PageIndex());
    FitPageControl(nbPages);
}

// ---- options ------------------------------------------------------------------------------------

void TfmSettings::LoadOptions(const TSettings& S)
{
    // Main
    cbDarkMode->SetChecked(S.DarkMode);
    cbAutoCheck->SetChecked(S.EnableUpdateAutoCheck);
    SelectValue(cmbVolumeUnit, VolumeUnitList(), S.VolumeUnit);
    SelectIndex(cmbDisplayFormat, DisplayFormatIndex(S.DisplayUnit, S.DisplayFormat));
    hkGraph->HotKey = S.GraphHotkey;
    hkUsage->HotKey = S.UsageHotkey;
    hkGraph->Invalidate();
    hkUsage->Invalidate();
    SelectValue(cmbTrayClick, TrayClickList(), S.TrayClick);
    SelectIndex(cmbTrayHover, S.TrayHover);
    // A mode other than 0 or 1 ticks neither button, and StoreOptions then leaves it as it is.
    rbModeAdapter->SetChecked(S.TrackMode == 0);
    rbModeProcess->SetChecked(S.TrackMode == 1);
    // Advanced
    SelectIndex(cmbWeekStarts, S.WeekStartsOn - 1);
    // Day 15 selects entry 14.
    SelectIndex(cmbMonthStarts, S.MonthStartsOn - 1);
    cbEnablePeerSync->SetChecked(S.EnablePeerSync);
    // Graph
    cbAlwaysOnTop->SetChecked(S.AlwaysOnTop);
    cbEnableOpacity->SetChecked(S.EnableOpacity);
    LoadKept(seGraphOpacity, FKeptOpacity, S.GraphOpacity);
    cbGraphTitleBar->SetChecked(S.GraphTitleBar);
    cbDisplayAnibars->SetChecked(S.DisplayAnibars);
    SelectIndex(cmbGraphType, S.LineType);
    cbFixedScale->SetChecked(S.FixedScale);
    edMaxRate->SetText(std::to_string(S.FixedScaleValue));
    SelectIndex(cmbFixedRateUnit, S.FixedScaleUnit);
    swDisplayOrder->SetItemIndex(S.DisplayOrder <= 1 ? S.DisplayOrder : -1);
    cbLeftToRight->SetChecked(S.LeftToRight);
    cbLogScale->SetChecked(S.LogScale);
    cbMinuteTicks->SetChecked(S.MinuteTicks);
    // An unknown kind becomes -1: no tile is marked, and StoreOptions keeps the stored kind until
    // the user picks one.
    FTrayKind = S.GraphIconKind < TrayKindCount ? S.GraphIconKind : -1;
    FillTrayKinds();
    cmbFontName->SetItemIndex(S.FontName == "default" ? 0 : cmbFontName->Items.IndexOf(S.FontName));
    // A stored font name could equal the translated word at entry 0. Without this it would be
    // selected there and saved back as "default".
    if (cmbFontName->ItemIndex() == 0 && S.FontName != "default") cmbFontName->SetItemIndex(-1);
    LoadKept(seFontSize, FKeptFontSize, S.FontSize);
    // Graph Colours
    cmbColorScheme->SetItemIndex(cmbColorScheme->Items.Count() > 0 ? 0 : -1);
    const int Scheme = cmbColorScheme->Items.IndexOf(S.ColorScheme);
    if (Scheme >= 0) cmbColorScheme->SetItemIndex(Scheme);
    cbColorBack->SetButtonColor(S.BackColor);
    cbColorRecv->SetButtonColor(S.RecvColor);
    cbColorSend->SetButtonColor(S.SendColor);
    cbColorText->SetButtonColor(S.TextColor);
    cbEnableGradient->SetChecked(S.EnableGradient);
    cbColorGrad->SetButtonColor(S.GradientColor);
    cbTransparent->SetChecked(S.Transparent);
    cbEnableBackImage->SetChecked(S.EnableBackImage);
    feBackImage->SetFileName(S.BackImageFileName);
    tbLineSize->SetPosition(S.GraphLineStep);
    // The text is what the slider shows after loading. With 15 stored and the slider at 10, the
    // pair is 15 and "10", and OK writes 15 again until the slider is moved.
    FKeptLineStep = {S.GraphLineStep, std::to_string(tbLineSize->Position())};
    // Notifications
    cbEnableNotifications->SetChecked(S.NotificationEnabled);
    SelectIndex(cmbNotifyCondition, S.NotifyCondition);
    LoadKept(seNotifyValue, FKeptNotifySize, S.NotifySizeValue);
    SelectIndex(cmbNotifyUnit, S.NotifySizeUnit);
    LoadKept(seNotifyTimeValue, FKeptNotifyTime, S.NotifyTimeValue);
    SelectIndex(cmbNotifyTimeUnit, S.NotifyTimeUnit);
    SelectIndex(cmbNotifyComparison, S.NotifyComparison);
    SelectValue(cmbNotifyTraffic, NotifyHoursList(), S.NotifyHours);
    // One bit for each action, the same values as the table in StoreOptions: 18 is 16 + 2, so it
    // ticks sending an email and running a program.
    cbNotifyMessage->SetChecked(S.NotifyActions & 1);
    cbNotifyExecFile->SetChecked(S.NotifyActions & 2);
    cbNotifyShutdown->SetChecked(S.NotifyActions & 4);
    cbNotifyGraph->SetChecked(S.NotifyActions & 8);
    cbNotifyEmail->SetChecked(S.NotifyActions & 16);
    cbNotifyPlaySound->SetChecked(S.NotifyActions & 32);
    edNotifyMessage->SetText(S.NotifyMessage);
    feNotifyExecFile->SetFileName(S.NotifyExecFile);
    SelectIndex(cmbNotifyShutdown, S.NotifyShutdown);
    // Has to be set before the caption, which is built from it.
    FSmtpAddr = S.SmtpAddr;
    UpdateEmailCaption();
    // A copy, so that the advanced editor changes nothing in the settings until StoreOptions
    // copies it back.
    FHidden = *S.Hidden;
}

void TfmSettings::LoadKept(TSpinEdit* Box, TKeptValue& Kept, int32_t Stored)
{
    // The text, not SetValue: that would clamp a value the store allows to the box's range.
    Box->SetText(std::to_string(Stored));
    // The text is read back from the box, not taken from the string just set, so that a box which
    // formats its text in its own way still compares as unchanged.
    Kept = {Stored, Box->Text()};
}

// With 250 stored in a box that ends at 100, an untouched "250" gives 250 back. Once the user
// types 40, the texts differ and the box's own value, 40, is stored.
int32_t TfmSettings::StoreKept(const TSpinEdit* Box, const TKeptValue& Kept)
{
    return Kept.ToStore(Box->Text(), Box->Value());
}

// Writes the controls into S, which has to hold the current settings on entry: wherever a list,
// switch or button pair has no selection, the value already in S stays. The email address and the
// networks rule are not written here, because their dialogs set them directly.
void TfmSettings::StoreOptions(TSettings& S)
{
    // Main
    S.DarkMode = cbDarkMode->Checked();
    S.EnableUpdateAutoCheck = cbAutoCheck->Checked();
    S.VolumeUnit = static_cast<uint8_t>(VolumeUnitList().ValueAt(cmbVolumeUnit->ItemIndex(), S.VolumeUnit));
    S.GraphHotkey = hkGraph->HotKey;
    S.UsageHotkey = hkUsage->HotKey;
    S.TrayClick = static_cast<uint8_t>(TrayClickList().ValueAt(cmbTrayClick->ItemIndex(), S.TrayClick));
    S.TrayHover = SelectedOr(cmbTrayHover, S.TrayHover);
    // Two separate tests, so that the mode stays as it was when neither button is ticked.
    if (rbModeAdapter->Checked()) S.TrackMode = 0;
    if (rbModeProcess->Checked()) S.TrackMode = 1;
    // Advanced
    if (cmbWeekStarts->ItemIndex() >= 0) S.WeekStartsOn = cmbWeekStarts->ItemIndex() + 1;
    if (cmbMonthStarts->ItemIndex() >= 0) S.MonthStartsOn = cmbMonthStarts->ItemIndex() + 1;
    S.EnablePeerSync = cbEnablePeerSync->Checked();
    // Graph
    S.AlwaysOnTop = cbAlwaysOnTop->Checked();
    S.EnableOpacity = cbEnableOpacity->Checked();
    S.GraphOpacity = StoreKept(seGraphOpacity, FKeptOpacity);
    S.GraphTitleBar = cbGraphTitleBar->Checked();
    S.DisplayAnibars = cbDisplayAnibars->Checked();
    if (FTrayKind >= 0) S.GraphIconKind = static_cast<uint8_t>(FTrayKind);
    StoreGraphOptions(S);
    // Notifications
    S.NotificationEnabled = cbEnableNotifications->Checked();
    S.NotifyCondition = SelectedOr(cmbNotifyCondition, S.NotifyCondition);
    S.NotifySizeValue = StoreKept(seNotifyValue, FKeptNotifySize);
    S.NotifySizeUnit = SelectedOr(cmbNotifyUnit, S.NotifySizeUnit);
    S.NotifyTimeValue = StoreKept(seNotifyTimeValue, FKeptNotifyTime);
    S.NotifyTimeUnit = SelectedOr(cmbNotifyTimeUnit, S.NotifyTimeUnit);
    S.NotifyComparison = SelectedOr(cmbNotifyComparison, S.NotifyComparison);
    S.NotifyHours = static_cast<uint8_t>(NotifyHoursList().ValueAt(cmbNotifyTraffic->ItemIndex(), S.NotifyHours));
    // Built up from zero, so a bit that belongs to none of the six boxes does not survive a save.
    uint8_t Actions = 0;
    const std::pair<TCheckBox*, uint8_t> Bits[] = {{cbNotifyMessage, 1},  {cbNotifyExecFile, 2},
                                                   {cbNotifyShutdown, 4}, {cbNotifyGraph, 8},
                                                   {cbNotifyEmail, 16},   {cbNotifyPlaySound, 32}};
    for (const auto& [Box, Bit] : Bits)
        if (Box->Checked()) Actions |= Bit;
    S.NotifyActions = Actions;
    S.NotifyMessage = edNotifyMessage->Text();
    S.NotifyExecFile = feNotifyExecFile->FileName();
    S.NotifyShutdown = SelectedOr(cmbNotifyShutdown, S.NotifyShutdown);
    *S.Hidden = FHidden;
}

// Serves two callers: SaveAndApply with the live settings, through StoreOptions, and UpdatePreview
// with a fresh TSettings. In the second case a list without a selection leaves that object's
// default in place.
void TfmSettings::StoreGraphOptions(TSettings& S) const
{
    S.LineType = SelectedOr(cmbGraphType, S.LineType);
    // Without a selection the call returns false and leaves both fields as they are, so the result
    // needs no test.
    DisplayFormatFromIndex(cmbDisplayFormat->ItemIndex(), S.DisplayUnit, S.DisplayFormat);
    S.FixedScale = cbFixedScale->Checked();
    S.FixedScaleValue = WholeNumberOr(edMaxRate->Text(), 0);
    S.FixedScaleUnit = SelectedOr(cmbFixedRateUnit, S.FixedScaleUnit);
    if (swDisplayOrder->ItemIndex() >= 0) S.DisplayOrder = static_cast<uint8_t>(swDisplayOrder->ItemIndex());
    S.LeftToRight = cbLeftToRight->Checked();
    S.LogScale = cbLogScale->Checked();
    S.MinuteTicks = cbMinuteTicks->Checked();
    // Index -1 matches neither branch: a stored font that is missing on this computer keeps its
    // name.
    if (cmbFontName->ItemIndex() == 0)
        S.FontName = "default";
    else if (cmbFontName->ItemIndex() > 0)
        S.FontName = cmbFontName->Items[cmbFontName->ItemIndex()];
    S.FontSize = StoreKept(seFontSize, FKeptFontSize);
    if (cmbColorScheme->ItemIndex() >= 0) S.ColorScheme = cmbColorScheme->Items[cmbColorScheme->ItemIndex()];
    S.BackColor = cbColorBack->ButtonColor();
    S.RecvColor = cbColorRecv->ButtonColor();
    S.SendColor = cbColorSend->ButtonColor();
    S.TextColor = cbColorText->ButtonColor();
    S.EnableGradient = cbEnableGradient->Checked();
    S.GradientColor = cbColorGrad->ButtonColor();
    S.Transparent = cbTransparent->Checked();
    S.EnableBackImage = cbEnableBackImage->Checked();
    S.BackImageFileName = feBackImage->FileName();
    // Compared by the position's text, as FKeptLineStep was filled in LoadOptions; only a moved
    // slider stores its own position.
    S.GraphLineStep =
        FKeptLineStep.ToStore(std::to_string(tbLineSize->Position()), ClampLineStep(tbLineSize->Position()));
}

// The editor writes into the window's copy: a Cancel of the window drops what it changed.
void TfmSettings::ShowHiddenSettings()
{
    std::unique_ptr<TfmHiddenSettings, void (*)(TfmHiddenSettings*)> Dialog(Create<TfmHiddenSettings>(this, FHidden),
                                                                            [](TfmHiddenSettings* D) { D->Free(); });
    Dialog->ShowModal();
    // The editor writes into FHidden, and some of its values change how the samples are drawn.
    UpdatePreview();
}

// The advanced values come from the window's copy, so that the graphs show what OK would store.
void TfmSettings::UpdatePreview()
{
    // Loading fires change events while part of the controls still hold their initial values;
    // those are not drawn.
    if (!FLoaded) return;
    // A scratch object, so that drawing a sample never touches the live settings.
    TSettings Preview;
    StoreGraphOptions(Preview);
    // Only the advanced values that shape the picture are copied; the others keep their defaults
    // in the scratch object.
    Preview.Hidden->SmoothGraph = FHidden.SmoothGraph;
    Preview.Hidden->MeanSamples = FHidden.MeanSamples;
    Preview.Hidden->OriginAxis = FHidden.OriginAxis;
    for (THistogram* Graph : {hgSampleGraph, hgSampleGraphTab}) ApplyPreview(Graph, Preview);
}

// The demo data is made for one unit and scale: it is made again only when either changes, so
// that a change of colour keeps the picture.
void TfmSettings::ApplyPreview(THistogram* Graph, const TSettings& Preview)
{
    const int64_t Fixed = Preview.FixedScaleMax();
    // Zero stands for no fixed scale, also when the box is ticked but the maximum comes out as
    // zero or less, as for an empty rate field.
    const uint64_t FixedMax = Preview.FixedScale && Fixed > 0 ? static_cast<uint64_t>(Fixed) : 0;
    // Worked out before LoadSettings gives the graph the new unit and scale; afterwards there
    // would be no difference left to see. An empty history counts as a reason too, which is how
    // the first call gets its data.
    const bool Refill =
        Graph->RecvHistory().Count == 0 || Preview.DisplayUnit != Graph->DisplayUnit || FixedMax != Graph->FixedMax;
    Graph->LoadSettings(Preview);
    if (Refill) Graph->FillDemoData();
}

// True when the tick differs both from the stored setting and from the mode in effect. Running
// light, ticking dark and applying asks for a restart; unticking it and applying again does not,
// since the program already runs light. An Apply with no new change does not ask again either.
bool TfmSettings::RestartNeeded() const
{
    const bool Wanted = cbDarkMode->Checked();
    const std::optional<bool>& InEffect = SettingsDarkModeInEffect();
    return cbDarkMode->Enabled() && Wanted != GetSettings().DarkMode && InEffect && Wanted != *InEffect;
}

void TfmSettings::SaveAndApply()
{
    // Asked first, because StoreOptions overwrites the stored mode that the answer depends on.
    const bool Restart = RestartNeeded();
    TSettings& S = GetSettings();
    // Written before the ApplySettings action below runs, so that the table is up to date when the
    // new settings take effect.
    hdHours->SaveToDatabase();
    StoreOptions(S);
    TAdapterListEx& Adapters = AdapterList();
    if (Adapters.Count() > 0) {
        for (const auto& Item : Adapters.Items()) {
            // With any mode but 0 only the applications entry is active. In mode 0 the active ones
            // are those listed in FMonRows, which never holds the applications entry, so changing
            // the mode switches one side off and the other on.
            bool Active = Item->Kind == akApplications;
            if (S.TrackMode == 0) {
                Active = false;
                // Matched by address: the rows hold pointers to the list's own items.
                for (const TAdapterRow& Row : FMonRows) Active = Active || Row.Item == Item.get();
            }
            Item->SetActive(Active);
        }
        Adapters.SaveToDatabase();
    }
    S.Save();
    // Asked first because the action may have no handler registered, in which case the settings
    // are only saved.
    if (IsProgramActionRegistered(TProgramAction::ApplySettings)) RunProgramAction(TProgramAction::ApplySettings);
    // Comes last, with everything saved, because the user's answer can end the program.
    if (Restart) PromptRestart([] { RunProgramAction(TProgramAction::QuitNow); });
}

// Every graph window closes first, so that none writes its place back after the places are cleared;
// each active source's graph then opens at its default place.
void TfmSettings::ResetGraphPositions()
{
    TAdapterListEx& Adapters = AdapterList();
    for (const auto& Item : Adapters.Items()) Item->CloseGraph();
    {
        // The block ends the lock before the graphs open again below.
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute("UPDATE ADAPTER SET GRAPH_TOP = NULL, GRAPH_LEFT = NULL, GRAPH_WIDTH = NULL, GRAPH_HEIGHT = NULL");
    }
    for (const auto& Item : Adapters.Items())
        if (Item->Active()) Item->ShowGraph();
}

void TfmSettings::FillMonitoredAdapters()
{
    // The rows point into the list: the tree lets go of them first.
    MonIfsTree->SetRootNodeCount(0);
    FMonRows.clear();
    // The icon name is worked out once for each row here, so that painting only looks it up. The
    // applications entry is left out, as it is not an adapter the user can choose.
    for (const auto& Item : AdapterList().Items())
        if (Item->Active() && Item->Kind != akApplications)
            FMonRows.push_back({Item.get(), Item->GetDisplayName(), AdapterIconName(Item->Kind, Item->IsWireless)});
    // The count goes up only when the rows are complete, because the nodes find their text and
    // icon by index in FMonRows.
    MonIfsTree->SetRootNodeCount(static_cast<uint32_t>(FMonRows.size()));
}

void TfmSettings::BuildMonitoredTree(TWinControl* Parent)
{
    auto Tree = std::make_unique<TRamuloStringTree>();
    // Taken before the tree moves into its control. The control owns the tree from then on, so the
    // pointer is good for as long as stMonIfs is.
    MonIfsTree = Tree.get();
    stMonIfs = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stMonIfs->SetAlign(alClient);
    stMonIfs->Constraints.MinHeight = 64;
    stMonIfs->Constraints.MinWidth = 300;
    stMonIfs->TabStop = true;
    stMonIfs->SetParent(Parent);
    MonIfsTree->SetOptionFlags(0);
    MonIfsTree->OnGetText = [this](ramulo::TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex,
                                   ramulo::TRamuloStringTextType, std::string& Text) {
        // A node without a row gives an empty text and never an index past the end.
        Text = Node && Node->Index < FMonRows.size() ? FMonRows[Node->Index].Name : std::string();
    };
    // The text starts after the icon's square.
    MonIfsTree->OnBeforeCellPaint = [](ramulo::TRamuloBaseTree& Tree, ramulo::TTreeDrawingCanvas&, PRamuloNode,
                                       TColumnIndex, ramulo::TRamuloBaseTree::TRamuloCellPaintMode, const TRect&,
                                       TRect& Content) { Content.Left += Tree.Scale96ToFont(16 + 4); };
    MonIfsTree->OnAfterCellPaint = [this](ramulo::TRamuloBaseTree& Tree, ramulo::TTreeDrawingCanvas& Canvas,
                                          PRamuloNode Node, TColumnIndex, const TRect& Cell) {
        if (!Node || Node->Index >= FMonRows.size()) return;
        // The icon goes into the gap that the handler above opens: 16 units for the icon and 4
        // between it and the text, both scaled with the font. It is centred in the cell: 16 pixels
        // in a cell 24 high start 4 below its top.
        const int Size = Tree.Scale96ToFont(16);
        const int Left = Cell.Left + static_cast<int>(Tree.TextMargin);
        const int Top = Cell.Top + (Cell.Height() - Size) / 2;
        // Drawn in the canvas font's colour, so that the icon follows the text.
        lantra::DrawSvgIcon(Canvas, FMonRows[Node->Index].Icon, TRect{Left, Top, Left + Size, Top + Size},
                            Canvas.Font.Color);
    };
}

// The program's own icons for the first three kinds, drawn graphs for the others.
void TfmSettings::RegisterTrayImages()
{
    // In the order of the kinds, like the names in FillTrayKinds: the index links the stored
    // number, the picture and its label.
    const char* const Resources[TrayKindCount] = {"MAIN_ICON",      "MAIN_ICON_MONO_DARK", "MAIN_ICON_MONO_LIGHT",
                                                  "TRAY_HISTOGRAM", "TRAY_THICK_BARS",     "TRAY_THIN_BARS"};
    for (int Kind = 0; Kind < TrayKindCount; ++Kind) {
        const std::string Svg = CachedResourceText(Resources[Kind]);
        TMemoryStream Stream;
        Stream.Write(Svg.data(), Svg.size());
        // Writing leaves the stream at its end, so it is set back to the start before the picture
        // is read from it.
        Stream.SetPosition(0);
        // The name has to match the "#tray" source that FillTrayKinds writes for the same kind.
        hvTrayIcons->AddResource("tray" + std::to_string(Kind), Stream);
    }
}

// Writes all the tiles anew from FTrayKind, both after loading and after a click; there is no
// state in the page itself. With FTrayKind at -1 no tile is marked.
void TfmSettings::FillTrayKinds()
{
    const char* const Names[TrayKindCount] = {"Colourful icon", "Dark icon",  "Light icon",
                                              "Histogram",      "Thick bars", "Thin bars"};
    // A disabled view gets the class that dims its tiles; the click handler in BuildPages does the
    // refusing.
    std::string Html = std::string("<div class=\"kinds") + (hvTrayIcons->Enabled() ? "" : " off") + "\">";
    for (int Kind = 0; Kind < TrayKindCount; ++Kind) {
        // The dark icon is shown on a light well, the light one on a dark well.
        const char* Well = Kind == 1 ? " lt" : Kind == 2 ? " dk" : "";
        // For kind 3 the link is "tray:3", which the click handler parses back to 3, and the
        // picture is "#tray3". The label is escaped after translation, since a translation may
        // hold characters that mean something in HTML.
        Html += "<a href=\"tray:" + std::to_string(Kind) + "\" class=\"kind" + (Kind == FTrayKind ? " on" : "") +
                "\"><span class=\"well" + Well + "\"><img src=\"#tray" + std::to_string(Kind) +
                "\" alt=\"\"></span><span>" + HtmlEscape(Translate(Names[Kind])) + "</span></a>";
    }
    ShowAccentHtml(hvTrayIcons, Html + "</div>", TrayKindCss);
}

void TfmSettings::ColorSchemeChange()
{
    if (cmbColorScheme->ItemIndex() < 0) return;
    const TColorScheme* Scheme = ColorSchemes().Find(cmbColorScheme->Items[cmbColorScheme->ItemIndex()]);
    // A name that is no longer among the schemes leaves the colours as they are.
    if (!Scheme) return;
    cbColorRecv->SetButtonColor(Scheme->RecvColor);
    cbColorSend->SetButtonColor(Scheme->SendColor);
    cbColorBack->SetButtonColor(Scheme->BackColor);
    cbColorText->SetButtonColor(Scheme->TextColor);
    // The gradient's colour is worked out from the scheme's background; the user can still change
    // it afterwards.
    cbColorGrad->SetButtonColor(GradientColorOf(Scheme->BackColor));
}

// The box shows what the registry holds after the tool ran, not what was asked for: a declined
// elevation or a failed tool leaves it as it was.
void TfmSettings::AutoStartChange()
{
    // Setting the box from code fires this handler again; the flag, raised around each such
    // change, stops it here before the tool runs a second time.
    if (FSettingAutoStart) return;
    const bool Wanted = cbAutoStart->Checked();
    bool State = !Wanted;
    try {
        State = AutoStart().SetEnabled(Wanted);
    } catch (...) {
        // The box is put right before the exception goes on, from the entry as it now is, since
        // SetEnabled returned no state. The flag is lowered again before the throw, or the box
        // would stop reacting.
        FSettingAutoStart = true;
        cbAutoStart->SetChecked(AutoStart().Enabled());
        FSettingAutoStart = false;
        throw;
    }
    FSettingAutoStart = true;
    cbAutoStart->SetChecked(State);
    FSettingAutoStart = false;
    if (State != Wanted) ShowError(Translate("The start-up entry could not be changed."));
}

// The dialog works on a copy of the address, so a Cancel changes nothing. After OK the address
// goes into the live settings at once as well as into FSmtpAddr, because StoreOptions does not
// carry it.
void TfmSettings::EmailSettingsClick()
{
    std::string Address = FSmtpAddr;
    if (!TfmEmailSettings::Execute(Address)) return;
    FSmtpAddr = Address;
    GetSettings().SmtpAddr = Address;
    UpdateEmailCaption();
}

void TfmSettings::UpdateEmailCaption()
{
    cbNotifyEmail->SetCaption(EmailCaption(Translate("Send email"), FSmtpAddr));
}

// Works out the enabled state of the dependent controls afresh from the ticks and the selected
// report, so a handler can call it after any change. The order matters: first the notification
// panels as a whole, then the fields that also need their own box, and the rule for administrators
// last, so that it overrides both.
void TfmSettings::UpdateControlStates()
{
    const bool AdapterMode = rbModeAdapter->Checked();
    stMonIfs->SetEnabled(AdapterMode);
    btManageAdapters->SetEnabled(AdapterMode);
    edMaxRate->SetEnabled(cbFixedScale->Checked());
    cmbFixedRateUnit->SetEnabled(cbFixedScale->Checked());
    const bool On = cbEnableNotifications->Checked();
    for (TPanel* P : {pnNotifyCondition, pnNotifyActions}) {
        P->SetEnabled(On);
        // Only windowed controls are switched one by one; the others in the panel are passed over.
        for (int I = 0; I < P->ControlCount(); ++I)
            if (dynamic_cast<TWinControl*>(P->Controls(I))) P->Controls(I)->SetEnabled(On);
    }
    feNotifyExecFile->SetEnabled(On && cbNotifyExecFile->Checked());
    btNotifyEmail->SetEnabled(On && cbNotifyEmail->Checked());
    cmbNotifyShutdown->SetEnabled(On && cbNotifyShutdown->Checked());
    // The text belongs to the message and to the email alike, so either box opens the field.
    edNotifyMessage->SetEnabled(On && (cbNotifyEmail->Checked() || cbNotifyMessage->Checked()));
    const bool Report = SelectedReport() != nullptr;
    // Updating, deleting and testing need a selected report; adding one does not.
    for (TButton* Button : {btUpdateReport, btDeleteReport, btTestReport}) Button->SetEnabled(Report);
    // A program the rule starts never runs elevated; an administrator cannot set one.
    if (GetOSUtil().IsAdmin()) {
        cbNotifyExecFile->SetEnabled(false);
        feNotifyExecFile->SetEnabled(false);
    }
}

// ---- scheduled reports ---------------------------------------------------------------------------

namespace {

// Both the order in which BuildReportsTree adds the columns and the index the tree passes to its
// handlers, so a column has to be moved in both places.
enum TReportColumn : TColumnIndex { rcType, rcTarget, rcFrequency, rcFormat, rcDue, rcColumnCount };

// The text of one cell. A stored number beyond its table, such as a period of 3, gives an empty
// cell and no read past the array. The format names are shown as they are, without translation.
std::string ReportCellText(const TAutoReport& R, TColumnIndex Column)
{
    const char* const Types[] = {"Email", "File", "HTTP POST"};
    const char* const Periods[] = {"Daily", "Weekly", "Monthly"};
    const char* const Formats[] = {"HTML", "CSV", "TXT", "XML", "JSON"};
    switch (Column) {
    case rcType:
        return R.Output <= 2 ? Translate(Types[R.Output]) : "";
    case rcTarget:
        return R.Target;
    case rcFrequency:
        return R.Period <= 2 ? Translate(Periods[R.Period]) : "";
    case rcFormat:
        return R.Format <= 4 ? Formats[R.Format] : "";
    case rcDue:
        return DateToStr(R.DueDate(), LocaleFormatSettings());
    default:
        return "";
    }
}

} // namespace

void TfmSettings::BuildReportsTree(TWinControl* Parent)
{
    auto Tree = std::make_unique<TRamuloStringTree>();
    // Kept for direct use; the tree itself moves into stAutoReports, which owns it from the next
    // line on.
    AutoReportsTree = Tree.get();
    stAutoReports = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stAutoReports->SetName("stAutoReports");
    stAutoReports->SetCaption(Translate("Reports"));
    stAutoReports->SetAlign(alClient);
    stAutoReports->TabStop = true;
    stAutoReports->SetParent(Parent);
    ramulo::TRamuloColumns& Columns = AutoReportsTree->Header().Columns();
    for (const char* Caption : {"Type", "Target", "Frequency", "Format", "Due"}) {
        auto& C = Columns.Add();
        C.SetText(Translate(Caption));
        C.SetWidth(96);
    }
    // The target takes the width the fixed columns leave, as addresses and paths are the longest
    // texts.
    AutoReportsTree->Header().SetAutoSizeIndex(rcTarget);
    AutoReportsTree->SetOptionFlags(ofSortingHeader | ofCopyItems | ofVisibleHeader);
    // Node i is made for report i; the value keeps that pairing when a sort renumbers the nodes.
    AutoReportsTree->OnInitNode = [this](ramulo::TRamuloBaseTree&, PRamuloNode, PRamuloNode Node,
                                         ramulo::TRamuloNodeInitStates&) {
        AutoReportsTree->SetNodeValue(Node, Node->Index);
    };
    auto ReportOf = [this](PRamuloNode Node) -> const TAutoReport* {
        // No node turns into the largest index, which fails the bounds test below just as an
        // outdated one would. One test covers both and gives a null report.
        const uint64_t Index = Node ? AutoReportsTree->GetNodeValue(Node) : UINT64_MAX;
        return Index < AutoReports().Items.size() ? AutoReports().Items[static_cast<size_t>(Index)].get() : nullptr;
    };
    AutoReportsTree->OnGetText = [ReportOf](ramulo::TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column,
                                            ramulo::TRamuloStringTextType, std::string& Text) {
        const TAutoReport* R = ReportOf(Node);
        Text = R ? ReportCellText(*R, Column) : std::string();
    };
    // The due dates by date: their text in the short format does not sort.
    AutoReportsTree->OnCompareNodes = [ReportOf](ramulo::TRamuloBaseTree&, PRamuloNode A, PRamuloNode B,
                                                 TColumnIndex Column, int32_t& Result) {
        const TAutoReport *RA = ReportOf(A), *RB = ReportOf(B);
        // For other columns Result stays as it came in, and only the due date is decided here.
        if (Column != rcDue || !RA || !RB) return;
        const TDateTime DA = RA->DueDate(), DB = RB->DueDate();
        Result = DA < DB ? -1 : DA > DB ? 1 : 0;
    };
    // A new selection changes which of the report buttons can be used.
    AutoReportsTree->OnChange = [this](ramulo::TRamuloBaseTree&, PRamuloNode) { UpdateControlStates(); };
    AutoReportsTree->OnNodeDblClick = [this](ramulo::TRamuloBaseTree&, const ramulo::THitInfo&) { UpdateReport(); };
}

// Rebuilds the list and keeps the selection by report index, because the nodes themselves are
// thrown away. After a delete the same index selects the report that moved up into the gap: with 2
// deleted out of 0 to 3, the former 3 is selected. If the last one went, nothing is.
void TfmSettings::FillReports()
{
    const PRamuloNode Node = AutoReportsTree->GetFirstSelected();
    const int Selected = Node ? static_cast<int>(AutoReportsTree->GetNodeValue(Node)) : -1;
    // Dropping to none first makes every node new, so that OnInitNode pairs each with its report
    // again.
    AutoReportsTree->SetRootNodeCount(0);
    AutoReportsTree->SetRootNodeCount(static_cast<uint32_t>(AutoReports().Count()));
    // New nodes stand in the order of the reports, so the user's sort is applied again. A negative
    // column means that none was chosen.
    if (AutoReportsTree->Header().SortColumn() >= 0)
        AutoReportsTree->SortTree(AutoReportsTree->Header().SortColumn(), AutoReportsTree->Header().SortDirection());
    SelectReport(Selected);
    UpdateControlStates();
}

// Walks the nodes and compares their values, because after a sort a node's place no longer tells
// its report. An index that matches no node, such as -1, leaves nothing selected.
void TfmSettings::SelectReport(int Index)
{
    AutoReportsTree->ClearSelection();
    for (PRamuloNode N = AutoReportsTree->GetFirst(); N; N = AutoReportsTree->GetNext(N))
        if (static_cast<int>(AutoReportsTree->GetNodeValue(N)) == Index) {
            AutoReportsTree->SetSelected(N, true);
            AutoReportsTree->SetFocusedNode(N);
            break;
        }
}

// The pointer leads into the shared list of reports, so it is good only until that report is
// removed. It is null when no row is selected or the row's index is past the end of the list.
TAutoReport* TfmSettings::SelectedReport() const
{
    const PRamuloNode Node = AutoReportsTree->GetFirstSelected();
    const uint64_t Index = Node ? AutoReportsTree->GetNodeValue(Node) : UINT64_MAX;
    if (Index >= AutoReports().Items.size()) return nullptr;
    return AutoReports().Items[static_cast<size_t>(Index)].get();
}

namespace {

// The editor for Report; true when OK closed it (the report then holds its values).
bool EditReport(TComponent* Owner, TAutoReport& Report)
{
    // The form is released through Free on every way out, a Cancel or an exception included.
    std::unique_ptr<TfmAutoReportsEdit, void (*)(TfmAutoReportsEdit*)> Dialog(Create<TfmAutoReportsEdit>(Owner),
                                                                              [](TfmAutoReportsEdit* D) { D->Free(); });
    Dialog->SetReport(Report);
    // On a Cancel the report is not written to, so UpdateReport can pass the listed one directly.
    if (Dialog->ShowModal() != mrOK) return false;
    Dialog->GetReport(Report);
    return true;
}

} // namespace

void TfmSettings::AddReport()
{
    TAutoReport Report;
    // A new unique name for each report: DeleteReport finds the row to delete by it.
    Report.Name = TGuid::NewGuid();
    if (!EditReport(this, Report)) return;
    AutoReports().Add(Report);
    AutoReports().Save();
    FillReports();
}

void TfmSettings::UpdateReport()
{
    TAutoReport* Report = SelectedReport();
    // The editor opens only when a report is selected, as the first test ends the condition.
    if (!Report || !EditReport(this, *Report)) return;
    AutoReports().Save();
    FillReports();
}

// Deletes the row in the table first and takes the report out of the list only if a row went, so
// that the list does not lose a report the table still holds. The inner block gives the database
// lock back before the list is rebuilt.
void TfmSettings::DeleteReport()
{
    TAutoReport* Report = SelectedReport();
    if (!Report) return;
    int Removed = 0;
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Prepare("DELETE FROM AUTOREPORT WHERE NAME = :NAME");
        TQueryCloser Closer(DB);
        DB.BindTextByName("NAME", Report->Name.ToText());
        DB.ExecuteStatement();
        Removed = DB.Changes();
    }
    // Report must not be used after this; FillReports looks everything up afresh.
    if (Removed > 0) AutoReports().Remove(Report);
    FillReports();
}

// A report to a slow server would hold the window (and the program's heartbeat) until its time-out;
// a copy runs on a thread of its own and the result comes back through the message loop, unless the
// window has gone meanwhile (its queued calls go with it).
void TfmSettings::TestReport()
{
    TAutoReport* Report = SelectedReport();
    if (!Report) return;
    // Held by both lambdas together, so it lives until the result is shown. Editing or deleting
    // the listed report meanwhile does not disturb the run.
    auto Copy = std::make_shared<TAutoReport>(*Report);
    btTestReport->SetEnabled(false);
    SetCursor(crHourGlass);
    // The thread is detached, so nothing waits for it. It touches no control itself; that is left
    // to the queued call, which runs on the main thread. Alive is its own hold on the flag that
    // the destructor clears.
    std::thread([this, Copy, Alive = FAlive] {
        const bool Ok = Copy->Run();
        TThread::ForceQueue(this, [this, Copy, Ok, Alive] {
            if (!*Alive) return;
            SetCursor(crDefault);
            ++ReportTestsDone;
            // Sets the Test button by the selection as it is now, which may have changed while the
            // report ran.
            UpdateControlStates();
            if (Ok)
                ShowSuccess(Translate("Report completed"));
            else
                ShowErrorDetail(Translate("Error running report"), Copy->LastError);
        });
    }).detach();
}

// ---- pages and search ---------------------------------------------------------------------------

int TfmSettings::PageIndex() const
{
    return nbPages->PageIndex();
}

// Shows a page and keeps the navigation, heading and keyboard focus in step with it. An index
// outside the pages is ignored, so callers can pass on what they parsed or computed.
void TfmSettings::SelectPage(int Index)
{
    if (Index < 0 || Index >= spCount) return;
    TWinControl* Focused = ActiveControl();
    bool FocusInPages = false;
    // Found out before the switch, by walking up from the focused control, because afterwards that
    // control sits on a hidden page.
    for (TWinControl* C = Focused; C; C = C->Parent()) FocusInPages = FocusInPages || C == nbPages;
    // The switch shows whole or not at all: with the notebook's drawing held, hiding one page and
    // showing the other draws nothing, and the window with every child paints at once after, before
    // the message loop comes back. Otherwise a busy system shows the new page's controls one by
    // one over what the old page left on the screen.
    const HWND Book = nbPages->HandleAllocated() && nbPages->Showing() ? static_cast<HWND>(nbPages->Handle()) : nullptr;
    // Only for a notebook that has a window and is on screen; otherwise Book is null and the page
    // changes without any of the drawing calls.
    if (Book) SendMessageW(Book, WM_SETREDRAW, FALSE, 0);
    nbPages->SetPageIndex(Index);
    if (Book) SendMessageW(Book, WM_SETREDRAW, TRUE, 0);
    // Focus moves into the new page only if it was in the old one. A user typing in the search
    // box, or moving through the navigation, keeps the focus while the pages change.
    if (Active() && FocusInPages) {
        TPage* Page = nbPages->Page(Index);
        if (TWinControl* First = Page->FindNextControl(nullptr, true, true)) First->SetFocus();
    }
    // Done before the window is repainted, so that the marked entry and the heading change
    // together with the page.
    UpdateNav();
    if (Book)
        RedrawWindow(static_cast<HWND>(Handle()), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

void TfmSettings::UpdateNav()
{
    // The table is empty until AfterConstruction has translated it, and there is nothing to show
    // before that.
    if (!FPages.empty()) UpdatePageNav(hvNav, hvHeader, FPages, nbPages->PageIndex());
}

// KeyPreview lets the form see a key before the focused control does. Setting Key to 0 marks it as
// used, so it goes no further; keys not handled here pass to the base class.
void TfmSettings::KeyDown(uint16_t& Key, TShiftState Shift)
{
    const int Step = PageStepForKey(Key, Shift);
    if (Step != 0) {
        SelectPage(WrapPageIndex(PageIndex(), Step, spCount));
        Key = 0;
        return;
    }
    // The shift state has to be Ctrl alone, so Ctrl+Shift+O is not taken.
    if (Key == 'O' && Shift == ssCtrl) {
        Key = 0;
        ShowHiddenSettings();
        return;
    }
    // Enter in the search box moves to the next page with a hit. The key is used up even when
    // there is no hit, so that it does not go on to the dialog's own handling.
    if (Key == VK_RETURN && Shift == 0 && ActiveControl() == edSearch) {
        // Starts one page further on; Search itself starts at the current page, so that a hit
        // already in view does not switch away.
        if (FSearchHits.any()) FindNextHitPage(PageIndex() + 1);
        Key = 0;
        return;
    }
    TDialogBase::KeyDown(Key, Shift);
}

// A mark is placed by its target, never as a cell of the grid the target sits in.
void TfmSettings::MarkControl(TControl* Target)
{
    // Owned by the form, which is how ClearSearchMarks can be given just the form to remove the
    // marks.
    auto* Mark = new TSearchMark(this, Target);
    Mark->SetAlign(alCustom);
    Mark->UpdateBounds();
}

// The marks on screen, the list of marked controls and the set of pages describe one search and
// are emptied together.
void TfmSettings::ClearSearch()
{
    ClearSearchMarks(this);
    FMarked.clear();
    FSearchHits.reset();
}

// Runs on each change of the search text. Pages can match by their own texts, and controls by
// their captions; both set bits in FSearchHits, while only controls get a mark. The old result
// goes first, so a text that has become too short simply leaves nothing marked.
void TfmSettings::Search()
{
    ClearSearch();
    const std::string Text = UnicodeLowerCase(platform::Trim(edSearch->Text()));
    // Three characters, counted as characters and not as bytes, so that accented letters count
    // once.
    if (platform::Utf8Length(Text) < 3) return;
    for (size_t I = 0; I < FPages.size(); ++I)
        if (PageMatchesSearch(FPages[I], Text)) FSearchHits.set(I);
    for (int I = 0; I < ComponentCount(); ++I) {
        auto* C = dynamic_cast<TControl*>(Components(I));
        // Labels and controls of the button family, such as check boxes, have captions worth
        // matching. Text a user typed into a field is not searched.
        if (!C || !(dynamic_cast<TLabel*>(C) || dynamic_cast<TButtonControl*>(C))) continue;
        if (C == edSearch) continue;
        TPage* Page = FindParentPage(C);
        // Controls outside the pages, such as Help and the dialog buttons, have no page to show.
        if (!Page) continue;
        if (UnicodeLowerCase(DropAccelerators(C->Caption())).find(Text) == std::string::npos) continue;
        FSearchHits.set(static_cast<size_t>(Page->PageIndex()));
        FMarked.push_back(C);
    }
    // Marks are made after the walk, not in it: each one is a new component of this form and would
    // change the list being walked.
    for (TControl* C : FMarked) MarkControl(C);
    FindNextHitPage(PageIndex());
}

void TfmSettings::FindNextHitPage(int From)
{
    // A negative result means that no page has a hit. The page in view is not selected again,
    // which spares a full repaint while the user types.
    const int Page = NextMarkedPage(From, spCount, FSearchHits);
    if (Page >= 0 && Page != PageIndex()) SelectPage(Page);
}

// ---- entry points -------------------------------------------------------------------------------

void TfmSettings::ShowOption(bool PeerSync)
{
    SelectPage(PeerSync ? spAdvanced : spMain);
    // An earlier search is cleared so that the option's mark is the only one. FSearchHits stays
    // empty, so Enter in the search box does not leave this page.
    ClearSearch();
    TWinControl* Target = PeerSync ? static_cast<TWinControl*>(cbEnablePeerSync) : rbModeProcess;
    FMarked.push_back(Target);
    MarkControl(Target);
    // The application mode can be disabled when its collector is not available; it is then marked
    // but gets no focus.
    if (Target->CanFocus()) Target->SetFocus();
}

void TfmSettings::ShowHotKeyOption(bool Usage)
{
    SelectPage(spMain);
    THotKey* Box = Usage ? hkUsage : hkGraph;
    // Where hotkeys are not supported the boxes are disabled, and only the page is shown.
    if (Box->CanFocus()) Box->SetFocus();
}

void TfmSettings::ShowEmailOption()
{
    SelectPage(spNotifications);
    // Goes through the button's own handler, so that the address and the caption are updated as
    // after a click by the user.
    btNotifyEmail->Click();
}

TfmSettings* OpenSettingsWindow()
{
    RunProgramAction(TProgramAction::Settings);
    // The action opens the window, and the form is then looked up by its key. The result is null
    // when no settings window came of it, which the caller has to test.
    return dynamic_cast<TfmSettings*>(FindSingletonForm(FormKey<TfmSettings>()));
}

// Makes the window known as a single-instance form and sets the handler through which other parts
// of the program open it at one option. The handler captures nothing, so it holds no window
// between calls: each request opens or finds the current one.
void RegisterSettingsWindow()
{
    RegisterSingletonForm<TfmSettings>("TfmSettings", TMenuWindow::Settings);
    RegisterSettingsOptionHandler([](TSettingsOption Option) {
        TfmSettings* Window = OpenSettingsWindow();
        // Without a window there is no option to show, and the request is dropped.
        if (!Window) return;
        switch (Option) {
        case TSettingsOption::AppMonitoring:
            Window->ShowOption(false);
            break;
        case TSettingsOption::PeerSync:
            Window->ShowOption(true);
            break;
        case TSettingsOption::GraphHotKey:
            Window->ShowHotKeyOption(false);
            break;
        case TSettingsOption::UsageHotKey:
            Window->ShowHotKeyOption(true);
            break;
        case TSettingsOption::Email:
            Window->ShowEmailOption();
            break;
        }
    });
}

} // namespace tallyra
