/*
 * Shows one adapter's received and sent rates in a window of its own, as a histogram with optional
 * level bars and, when TrackApps is 1, a list of applications to switch to. Each heartbeat runs
 * UpdateData, which pulls both histories through OnGetData and hands them on, while a settings
 * event runs ApplySettings over all the controls. Tool bar, menus and keys share one set of
 * actions. Place and state are kept per adapter in the database, read at the first show and
 * written back on changes and on closing. Docking registers the window with the shell as an app
 * bar.
 */
#include <windows.h>

#include <shellapi.h>

#include "GUI.Graph.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.h"
#include "Core.Settings.h"
#include "GUI.Anibars.h"
#include "GUI.Histogram.h"
#include "GUI.LantraDraw.h"
#include "GUI.ProcessIcon.h"
#include "GUI.ProcessLookup.h"
#include "GUI.ProcessProperties.h"
#include "GUI.ProgramActions.h"
#include "GUI.Singletons.h"
#include "Lantra.Engine.h"
#include "OSUtil.h"
#include "Os.Win32Handle.h"
#include "Ramulo.Control.h"
#include "Ramulo.Header.h"

#include <cmath>
#include <map>

namespace tallyra {

using namespace platform;
using ramulo::PRamuloNode;
using ramulo::TColumnIndex;

namespace {

// SetDock registers this message number with the shell, and WndProc receives the app bar
// notifications under it.
constexpr UINT AppBarCallback = 0x8003;

// The tool bar's pictures, drawn for the program: 0/1 open at start-up (off/on), 2/3 font larger
// and smaller, 4/5 back and forward, 6 graph, 7 applications, 8/9 unlocked and locked. "#555" is
// the ink, drawn in the one that shows on the bar's background.
const char* const ToolbarSvg[] = {
    R"(<path d="M6 2h4v5l2 2v1H4V9l2-2z" fill="none" stroke="#555" stroke-width="1.2"/><path d="M8 10v4" stroke="#555" stroke-width="1.2"/>)",
    R"(<path d="M6 2h4v5l2 2v1H4V9l2-2z" fill="#2d7dd2" stroke="#2d7dd2" stroke-width="1.2"/><path d="M8 10v4" stroke="#2d7dd2" stroke-width="1.4"/>)",
    R"(<path d="M2 13l3.5-9h1l3.5 9M3.6 10h4.8" fill="none" stroke="#555" stroke-width="1.3"/><path d="M11 4h4M13 2v4" stroke="#555" stroke-width="1.3"/>)",
    R"(<path d="M2 13l3.5-9h1l3.5 9M3.6 10h4.8" fill="none" stroke="#555" stroke-width="1.3"/><path d="M11 4h4" stroke="#555" stroke-width="1.3"/>)",
    R"(<path d="M10 3L5 8l5 5" fill="none" stroke="#555" stroke-width="1.6"/>)",
    R"(<path d="M6 3l5 5-5 5" fill="none" stroke="#555" stroke-width="1.6"/>)",
    R"(<path d="M2 14V2M2 14h12" stroke="#555" stroke-width="1.2" fill="none"/><path d="M4 11l3-4 3 2 4-5" fill="none" stroke="#2d7dd2" stroke-width="1.5"/>)",
    R"(<path d="M2 4h2M2 8h2M2 12h2M6 4h8M6 8h8M6 12h8" stroke="#555" stroke-width="1.4"/>)",
    R"(<rect x="3" y="7" width="10" height="7" rx="1" fill="none" stroke="#555" stroke-width="1.2"/><path d="M5 7V5a3 3 0 0 1 6 0" fill="none" stroke="#555" stroke-width="1.2"/>)",
    R"(<rect x="3" y="7" width="10" height="7" rx="1" fill="#555"/><path d="M5 7V5a3 3 0 0 1 6 0v2" fill="none" stroke="#555" stroke-width="1.4"/>)",
};

// Gives null when there is no canvas, the picture does not load or drawing cannot begin.
// FillToolbarImages leaves such a size out.
std::unique_ptr<TBitmap> RenderSvg(const std::string& Body, int Size)
{
    const std::string Svg =
        "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 16 16' width='16' height='16'>" + Body + "</svg>";
    // Loaded on the scratch bitmap's own canvas: a canvas draws only the images it made.
    lantra::TLantraBitmap& Scratch = lantra::ScratchBitmap(Size, Size);
    lantra::TLantraCanvas* Canvas = Scratch.Canvas();
    if (!Canvas) return nullptr;
    const lantra::TLantraImageHandle Image = Canvas->LoadSvg(Svg.data(), static_cast<int32_t>(Svg.size()));
    if (Image == 0) return nullptr;
    std::unique_ptr<TBitmap> Result;
    if (lantra::TLantraDrawingCanvas* C = Scratch.BeginDraw()) {
        C->DrawImage(Image, 0, 0, float(Size), float(Size));
        Scratch.EndDraw();
        Result = lantra::BitmapToLclBitmap(Scratch);
    }
    Canvas->FreeImage(Image);
    return Result;
}

// The window procedures of the children whose edges belong to the form.
struct THookedChild {
    WNDPROC Previous = nullptr;
    TfmGraph* Form = nullptr;
};
// Shared by all graph windows. An entry lives from HookEdges until the child window's
// WM_NCDESTROY.
std::map<HWND, THookedChild>& HookedChildren()
{
    static std::map<HWND, THookedChild> Map;
    return Map;
}

// Lets the form be sized by edges that its children cover. Where the form sees an edge, the child
// answers HTTRANSPARENT, so Windows asks the window beneath, and the form's WndProc gives the edge
// code.
LRESULT CALLBACK EdgeHookProc(HWND Window, UINT Msg, WPARAM W, LPARAM L)
{
    auto& Map = HookedChildren();
    const auto Found = Map.find(Window);
    if (Found == Map.end()) return DefWindowProcW(Window, Msg, W, L);
    // Taken as a copy, because Hook.Previous is still needed after the entry is erased below.
    const THookedChild Hook = Found->second;
    // This is the last message a window gets. The entry goes now, since Windows may give the same
    // handle value to a later window.
    if (Msg == WM_NCDESTROY) {
        SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Hook.Previous));
        Map.erase(Found);
        return CallWindowProcW(Hook.Previous, Window, Msg, W, L);
    }
    LRESULT Result = CallWindowProcW(Hook.Previous, Window, Msg, W, L);
    // Only a plain client hit is reconsidered, so any other answer of the child stands.
    if (Msg == WM_NCHITTEST && Result == HTCLIENT && Hook.Form) {
        // The coordinates are signed: on a monitor left of the primary one, a low word of 65526
        // means -10.
        POINT P{static_cast<short>(LOWORD(L)), static_cast<short>(HIWORD(L))};
        ScreenToClient(reinterpret_cast<HWND>(Hook.Form->Handle()), &P);
        if (Hook.Form->EdgeHitTest(P.x, P.y) != HTCLIENT) Result = HTTRANSPARENT;
    }
    return Result;
}

// Gives null when no adapter has that name. The item stays the list's own.
TAdapterItemEx* FindAdapter(const std::string& Name)
{
    for (const auto& Item : AdapterList().Items())
        if (Item->Name == Name) return Item.get();
    return nullptr;
}

} // namespace

// ---- the applications list -----------------------------------------------------------------

TProcesses::TProcesses()
{
    OnGetText = [this](ramulo::TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column,
                       ramulo::TRamuloStringTextType, std::string& Text) {
        Text.clear();
        // A row's index is its place in FRates. The bound matters because Refresh changes FRates
        // before it remakes the rows, so the two counts can differ for a moment.
        if (!Node || Node->Index >= FRates.Count()) return;
        const TProcessRateItem& Item = FRates[Node->Index];
        if (Column == 0) Text = Item.Description.empty() ? Item.FileName : Item.Description;
        if (Column == 1) Text = GetFormatter().FormatSpeed(Item.Recv) + " ▼";
        if (Column == 2) Text = GetFormatter().FormatSpeed(Item.Send) + " ▲";
    };
    OnPaintText = [this](ramulo::TRamuloCustomStringTree&, ramulo::TTreeDrawingCanvas& Canvas, PRamuloNode,
                         TColumnIndex Column, ramulo::TRamuloStringTextType) {
        if (Column == 1) Canvas.Font.Color = lantra::ColorToWebColor(RecvColor);
        if (Column == 2) Canvas.Font.Color = lantra::ColorToWebColor(SendColor);
    };
    OnGetImageIndex = [this](ramulo::TRamuloBaseTree&, PRamuloNode Node, ramulo::TRamuloImageKind Kind,
                             TColumnIndex Column, bool&, int32_t& Index) {
        // On these early returns Index keeps the value the tree passed in.
        if (Column != 0 || !FIcons || !Node || Node->Index >= FRates.Count()) return;
        if (Kind != ramulo::ikNormal && Kind != ramulo::ikSelected) return;
        Index = FIcons->GetImageIndex(FRates[Node->Index].FileName);
    };
    OnCompareNodes = [this](ramulo::TRamuloBaseTree&, PRamuloNode A, PRamuloNode B, TColumnIndex Column,
                            int32_t& Result) {
        if (!A || !B || A->Index >= FRates.Count() || B->Index >= FRates.Count()) return;
        const TProcessRateItem& X = FRates[A->Index];
        const TProcessRateItem& Y = FRates[B->Index];
        // Descriptions compare byte by byte, so "Zip" sorts before "app". The rates compare as
        // numbers, not by their formatted text.
        if (Column == 0)
            Result = X.Description.compare(Y.Description) < 0 ? -1 : X.Description == Y.Description ? 0 : 1;
        else if (Column == 1)
            Result = X.Recv < Y.Recv ? -1 : X.Recv > Y.Recv ? 1 : 0;
        else
            Result = X.Send < Y.Send ? -1 : X.Send > Y.Send ? 1 : 0;
    };
}

TProcesses::~TProcesses() = default;

// The tree holds a pointer into the cache, so the cache must outlast its use here. Null takes the
// pictures away.
void TProcesses::SetIcons(TProcessIconCache* Icons)
{
    FIcons = Icons;
    Images = Icons ? &Icons->TreeImages() : nullptr;
}

void TProcesses::Refresh()
{
    BeginUpdate();
    FRates.Refresh(ProcessTrack());
    // Row i shows item i: the rows are made anew so none keeps an earlier item's texts.
    SetRootNodeCount(0);
    SetRootNodeCount(static_cast<uint32_t>(FRates.Count()));
    EndUpdate();
}

// The result points into FRates, so use it at once and do not keep it past a Refresh. It is null
// when nothing is selected.
const TProcessRateItem* TProcesses::SelectedItem()
{
    const PRamuloNode Node = GetFirstSelected();
    return Node && Node->Index < FRates.Count() ? &FRates[Node->Index] : nullptr;
}

// ---- the window ----------------------------------------------------------------------------

TfmGraph::TfmGraph(TComponent* AOwner) : TForm(AOwner)
{
    TForm::SetCaption("%s");
    SetBorderStyle(bsSizeToolWin);
    Position = poDefault;
    SetClientSize(364, 129);
    // ApplySettings does not read this mode again. The application list and its menu are built
    // below only when it is 1.
    TrackApps = GetSettings().TrackMode;
    alGraphControl = new TActionList(this);
    tmDelaySave = new TTimer(this);
    tmDelaySave->SetInterval(1000);
    tmDelaySave->OnTimer = [this](TObject*) { DelaySave(); };

    // The tool bar comes before the histogram, and creating it already updates the actions. Their
    // Graphing test therefore allows for a Graph that is still null.
    CreateToolbar();
    Graph = new THistogram(this);
    Graph->SetParent(this);
    Graph->SetAlign(alClient);
    Graph->OnMouseDown = [this](TObject*, TMouseButton Button, TShiftState, int, int) { MouseDownMove(Button); };
    OnMouseDown = Graph->OnMouseDown;
    tbGraph->OnMouseDown = Graph->OnMouseDown;
    CreateMenus();
    SetPopupMenu(pmMain);
    Graph->SetPopupMenu(pmMain);
    if (TrackApps == 1) CreateProcesses();
    Graph->SetZoom(Zoom);
    ApplySettings();
    // The subscriptions come last, when the controls that UpdateData and ApplySettings touch have
    // been made.
    Life.On(TProgramEvent::Heartbeat, [this] { UpdateData(); });
    Life.On(TProgramEvent::SettingsApplied, [this] { ApplySettings(); });
}

TfmGraph::~TfmGraph()
{
    // Heartbeats and settings events are cut off first, so neither reaches a window that is being
    // taken down.
    Life.End();
    // Closed by its owner (the source deactivated, all graphs toggled off): what the user set stays.
    if (!FClosing) SaveOnClose();
    // The shell keeps the screen strip reserved for an app bar until it is removed, and the
    // removal needs the window handle.
    if (FAppBar && HandleAllocated()) {
        APPBARDATA Data{};
        Data.cbSize = sizeof Data;
        Data.hWnd = reinterpret_cast<HWND>(Handle());
        SHAppBarMessage(ABM_REMOVE, &Data);
    }
}

// The name is set only after the constructor has run, so nothing in the constructor may depend on
// it. Reading the database waits for the first show for that reason. The form has no owner, and
// the caller takes charge of it.
TfmGraph* TfmGraph::CreateForAdapter(const std::string& Name)
{
    TfmGraph* Form = Create<TfmGraph>(nullptr);
    Form->AdapterName = Name;
    return Form;
}

// Text becomes the hint or the caption, and null sets neither. A negative Image sets no picture,
// and an empty Enabled means always enabled. A caller that replaces OnUpdate loses the Enabled
// test and must set the state itself, as several below do.
TAction* TfmGraph::AddAction(const char* Text, bool Hint, int Image, std::function<void()> Execute,
                             std::function<bool()> Enabled)
{
    auto* Action = new TAction(this);
    Action->SetActionList(alGraphControl);
    if (Text) {
        if (Hint)
            Action->SetHint(Translate(Text));
        else
            Action->SetCaption(Translate(Text));
    }
    if (Image >= 0) Action->SetImageIndex(Image);
    Action->OnExecute = [Execute = std::move(Execute)](TObject*) { Execute(); };
    Action->OnUpdate = [Action, Enabled = std::move(Enabled)](TObject*) { Action->SetEnabled(!Enabled || Enabled()); };
    return Action;
}

void TfmGraph::CreateToolbar()
{
    ilToolbar = new TImageList(this, 16, 16);
    const auto Graphing = [this] { return Graph && Graph->Visible(); };
    const auto Unlocked = [this, Graphing] { return Graphing() && !Locked(); };
    acBackward = AddAction(
        "Go back", true, 4, [this] { Graph->ScrollBack(60); }, Graphing);
    acForward = AddAction(
        "Go forward", true, 5, [this] { Graph->ScrollForward(60); }, Graphing);
    const auto ZoomBy = [this](double Step) {
        // A step of 0 stands for the reset to 1.0. The new zoom is stored at once through
        // SaveState.
        Zoom = Step == 0 ? 1.0 : GraphZoomStep(Zoom, Step);
        Graph->SetZoom(Zoom);
        SaveState();
    };
    acFontPlus = AddAction(
        "Increase font size", true, 2, [ZoomBy] { ZoomBy(0.2); }, Unlocked);
    acFontMinus = AddAction(
        "Decrease font size", true, 3, [ZoomBy] { ZoomBy(-0.2); }, Unlocked);
    acFontReset = AddAction(
        nullptr, false, -1, [ZoomBy] { ZoomBy(0); }, Unlocked);
    const auto Opacity = [] { return GetSettings().EnableOpacity; };
    // The changed alpha is not stored: it lasts until ApplySettings takes FAlpha from the settings
    // again.
    const auto AlphaBy = [this](uint8_t (*Step)(uint8_t)) {
        FAlpha = Step(FAlpha);
        ApplyExStyles();
    };
    acAlphaPlus = AddAction(
        nullptr, false, -1, [AlphaBy] { AlphaBy(GraphAlphaPlus); }, Opacity);
    acAlphaMinus = AddAction(
        nullptr, false, -1, [AlphaBy] { AlphaBy(GraphAlphaMinus); }, Opacity);
    const auto Modes = [this] { return TrackApps == 1; };
    acModeGraph = AddAction(
        "Graph", true, 6,
        [this] {
            // ApplyMode reads the check marks to choose the view, so the mark has to be set before
            // the call.
            acModeGraph->SetChecked(true);
            ApplyMode();
        },
        Modes);
    acModeProcess = AddAction(
        "Applications", true, 7,
        [this] {
            acModeProcess->SetChecked(true);
            ApplyMode();
        },
        Modes);
    acModeGraph->GroupIndex = acModeProcess->GroupIndex = 1;
    acModeGraph->SetChecked(true);
    // This replaces the update handler made by AddAction, so that without the application list
    // both modes vanish as well as being disabled. IsShortCut tests both states, which turns off
    // their keys too.
    for (TAction* Mode : {acModeGraph, acModeProcess})
        Mode->OnUpdate = [Mode, this](TObject*) {
            Mode->SetEnabled(TrackApps == 1);
            Mode->SetVisible(TrackApps == 1);
        };
    // The check mark is itself the stored setting: SaveState reads it from the action, and no
    // separate field has to be kept in step.
    acAutoOpen = AddAction("Open at Startup", true, 0, [this] { SaveState(); }, {});
    acAutoOpen->AutoCheck = true;
    acAutoOpen->OnUpdate = [this](TObject*) {
        acAutoOpen->SetEnabled(true);
        acAutoOpen->SetImageIndex(acAutoOpen->Checked() ? 1 : 0);
    };
    acLockMode = AddAction("Lock window position", true, 8,
                           [this] {
                               SaveState();
                               ApplyLock();
                           },
                           {});
    acLockMode->AutoCheck = true;
    acLockMode->OnUpdate = [this](TObject*) {
        acLockMode->SetEnabled(true);
        acLockMode->SetImageIndex(acLockMode->Checked() ? 9 : 8);
    };

    tbGraph = new TToolBar(this);
    tbGraph->SetParent(this);
    tbGraph->SetAlign(alTop);
    tbGraph->SetImages(ilToolbar);
    tbGraph->SetShowCaptions(false);
    for (TAction* Action :
         {acAutoOpen, acFontPlus, acFontMinus, acBackward, acForward, acModeGraph, acModeProcess, acLockMode}) {
        auto* Button = new TToolButton(this);
        Button->SetParent(tbGraph);
        Button->SetAction(Action);
        Button->ShowHint = true;
    }
    // One update now gives the buttons their proper state and pictures from the start.
    alGraphControl->UpdateActions();
}

void TfmGraph::FillToolbarImages(uint32_t Ink)
{
    // ApplySettings compares against this ink and redraws the pictures only when it differs.
    FToolbarInk = Ink;
    ilToolbar->Clear();
    for (std::string Svg : ToolbarSvg) {
        const std::string Hex = ColorToHex(Ink);
        // The search resumes behind the inserted colour. An ink written "#555555" contains "#555"
        // itself, and searching from the same place again would never end.
        for (size_t At = Svg.find("#555"); At != std::string::npos; At = Svg.find("#555", At + Hex.size()))
            Svg.replace(At, 4, Hex);
        std::vector<std::unique_ptr<TBitmap>> Sizes;
        for (int Pixels : {16, 24, 32})
            if (std::unique_ptr<TBitmap> Picture = RenderSvg(Svg, Pixels)) Sizes.push_back(std::move(Picture));
        // A picture that could not be drawn leaves a blank in its place. Without it the later
        // pictures would move down one and no longer match the image numbers the actions use.
        if (Sizes.empty()) {
            Sizes.push_back(std::make_unique<TBitmap>());
            Sizes.back()->SetSize(16, 16);
        }
        std::vector<const TBitmap*> List;
        for (const auto& B : Sizes) List.push_back(B.get());
        ilToolbar->AddMultipleResolutions(List);
    }
    if (tbGraph) tbGraph->Invalidate();
}

void TfmGraph::CreateMenus()
{
    const auto Unlocked = [this] { return !Locked(); };
    acDockAbove = AddAction(
        "Dock at Top of Screen", false, -1, [this] { SetDock(1); }, Unlocked);
    acDockBelow = AddAction(
        "Dock at Bottom of Screen", false, -1, [this] { SetDock(2); }, Unlocked);
    acDockFloat = AddAction(
        "Floating on Desktop", false, -1, [this] { SetDock(0); }, Unlocked);
    acDockAbove->GroupIndex = acDockBelow->GroupIndex = acDockFloat->GroupIndex = 2;
    acDockFloat->SetChecked(true);
    acClose = AddAction("Close", false, -1, [this] { Close(); }, {});
    // Close is offered only while the window has no border, and so no title bar button to close it
    // with.
    acClose->OnUpdate = [this](TObject*) {
        acClose->SetEnabled(true);
        acClose->SetVisible(BorderStyle() == bsNone);
    };
    acToolbar = AddAction("Toolbar", false, -1,
                          [this] {
                              // The choice is a program setting and not part of this adapter's
                              // row. It is saved first, then applied here through ApplySettings.
                              GetSettings().GraphToolbar = !GetSettings().GraphToolbar;
                              GetSettings().Save();
                              ApplySettings();
                          },
                          {});
    acClear = AddAction(
        "Clear", false, -1,
        [this] {
            TAdapterListEx& List = AdapterList();
            // What is pending is booked first, so the reset loses no traffic.
            List.SyncWithInterfaces();
            List.SaveToDatabase();
            // An adapter that is no longer in the list has no counters to reset, but the graph is
            // cleared all the same.
            if (TAdapterItemEx* Item = FindAdapter(AdapterName)) Item->Reset();
            Graph->Clear();
        },
        [this] { return !ProcessMode(); });

    pmMain = new TPopupMenu(this);
    TMenuItem* Root = pmMain->Items();
    const auto Item = [this](TMenuItem* Parent, TAction* Action) {
        auto* I = new TMenuItem(this);
        I->SetAction(Action);
        Parent->Add(I);
        return I;
    };
    const auto Separator = [this](TMenuItem* Parent) {
        auto* I = new TMenuItem(this);
        I->SetCaption("-");
        Parent->Add(I);
    };
    const auto Window = [this](const char* Caption, TMenuWindow W) {
        auto* I = new TMenuItem(this);
        I->SetCaption(Translate(Caption));
        I->OnClick = [W](TObject*) { ShowSingletonForm(W, W == TMenuWindow::Settings); };
        // Asked once, when the menu is built. A window registered later stays hidden in the menus
        // of graphs that already exist.
        I->SetVisible(IsMenuWindowRegistered(W));
        pmMain->Items()->Add(I);
    };
    Item(Root, acClose);
    Item(Root, acClear);
    Item(Root, acToolbar);
    Separator(Root);
    Window("Speed Test", TMenuWindow::SpeedTest);
    Window("Usage Report", TMenuWindow::UsageReport);
    Window("Quota...", TMenuWindow::Quota);
    Window("Settings...", TMenuWindow::Settings);
    Separator(Root);
    for (TAction* Dock : {acDockAbove, acDockBelow, acDockFloat}) {
        TMenuItem* I = Item(Root, Dock);
        I->RadioItem = true;
        I->GroupIndex = 1;
    }
    Separator(Root);
    Window("Connection Monitor", TMenuWindow::ConnectionMonitor);
    Window("Netstat", TMenuWindow::NetStat);
    Separator(Root);
    auto* Exit = new TMenuItem(this);
    Exit->SetCaption(Translate("Exit"));
    Exit->OnClick = [](TObject*) { QueueProgramAction(TProgramAction::Exit); };
    Exit->SetVisible(IsProgramActionRegistered(TProgramAction::Exit));
    Root->Add(Exit);
    // The actions are brought up to date just before the menu opens, so lock, dock and view states
    // show as they are now.
    pmMain->OnPopup = [this](TObject*) { alGraphControl->UpdateActions(); };
}

void TfmGraph::CreateProcesses()
{
    Icons = new TProcessIconCache(this);
    auto List = std::make_unique<TProcesses>();
    // The control takes ownership of the list on the next line. This plain pointer stays for
    // access and is good only as long as the control lives.
    Processes = List.get();
    ProcessControl = new ramulo::TRamuloTreeControl(this, std::move(List));
    ProcessControl->SetParent(this);
    ProcessControl->SetAlign(alClient);
    ProcessControl->SetVisible(false);
    Processes->SetIcons(Icons);
    ramulo::TRamuloColumns& Columns = Processes->Header().Columns();
    Columns.Clear();
    for (const char* Caption : {"Application", "Download", "Upload"}) Columns.Add().SetText(Translate(Caption));
    Processes->Header().SetAutoSizeIndex(0);
    Processes->Header().SetOptions(Processes->Header().Options() +
                                   ramulo::TRamuloHeaderOptions{ramulo::hoAutoResize, ramulo::hoVisible});
    Processes->SetOptionFlags(0x32);

    // A selection counts only while the list is the view on show, so these actions are disabled in
    // graph mode.
    const auto Selected = [this] { return ProcessMode() && Processes && Processes->SelectedItem() != nullptr; };
    acOpenLocation = AddAction(
        "Open File Location", false, -1,
        [this] {
            // The selection is looked up again on execution, because a heartbeat may have remade
            // the rows since the menu opened.
            if (const TProcessRateItem* I = Processes->SelectedItem()) ProcessLookup().OpenFileLocation(I->FileName);
        },
        Selected);
    acSearchWeb = AddAction(
        "Search the Web", false, -1,
        [this] {
            if (const TProcessRateItem* I = Processes->SelectedItem()) ProcessLookup().SearchWeb(I->Description);
        },
        Selected);
    acProperties = AddAction(
        "Properties", false, -1, [this] { ShowProperties(); }, Selected);
    pmProcessLookup = new TPopupMenu(this);
    for (TAction* Action : {acProperties, acOpenLocation, acSearchWeb}) {
        auto* I = new TMenuItem(this);
        I->SetAction(Action);
        pmProcessLookup->Items()->Add(I);
    }
    pmProcessLookup->OnPopup = [this](TObject*) { alGraphControl->UpdateActions(); };
    Processes->OnGetPopupMenu = [this](ramulo::TRamuloBaseTree&, PRamuloNode, TColumnIndex, ramulo::TPoint,
                                       bool& AskParent, TPopupMenu*& Menu) {
        // The list supplies its own menu here, and the parent is not asked for one, which would be
        // pmMain.
        AskParent = false;
        Menu = pmProcessLookup;
    };
}

void TfmGraph::ShowProperties()
{
    const TProcessRateItem* Item = Processes ? Processes->SelectedItem() : nullptr;
    if (!Item) return;
    auto* Properties = Create<TfmProcessProperties>(this);
    Properties->AddProperty(Translate("Process ID"), JoinPids(Item->Pids));
    Properties->AddProperty(Translate("Application"), Item->FileName);
    Properties->AddProperty(Translate("Description"), Item->Description);
    Properties->Show();
}

void TfmGraph::Show()
{
    TForm::Show();
}

void TfmGraph::BringToFront()
{
    TForm::BringToFront();
    if (HandleAllocated()) SetForegroundWindow(reinterpret_cast<HWND>(Handle()));
}

// The first show does the setup that needs window handles and the adapter's name; later shows stop
// at the flag. LoadState must come before ApplyLock, which reads the lock mark. The save timer
// starts last, after LoadGeometry has recorded the bounds it compares with.
void TfmGraph::DoShow()
{
    TForm::DoShow();
    if (FShownOnce) return;
    FShownOnce = true;
    HookEdges(Graph);
    if (ProcessControl) HookEdges(ProcessControl);
    if (Bars) HookEdges(Bars);
    LoadGeometry();
    LoadState();
    ApplyLock();
    ApplyExStyles();
    UpdateData();
    Graph->SetZoom(Zoom);
    tmDelaySave->SetEnabled(true);
}

void TfmGraph::UpdateData()
{
    if (!OnGetData) return;
    auto Recv = std::make_unique<TTrafficHistory>();
    auto Sent = std::make_unique<TTrafficHistory>();
    OnGetData(*Recv, *Sent);
    Graph->SetData(*Recv, *Sent);
    if (Bars) {
        // Both bars get the histogram's own maximum, so their levels can be compared with each
        // other and with the curves.
        Bars->SetRecvMax(Graph->MaxValue());
        Bars->SetSendMax(Graph->MaxValue());
        Bars->SetRecv(Graph->CurrentRecv());
        Bars->SetSent(Graph->CurrentSent());
    }
    // A hidden list is not refreshed; ApplyMode does that when the list comes into view.
    if (Processes && ProcessMode()) Processes->Refresh();
}

void TfmGraph::ApplySettings()
{
    const TSettings& S = GetSettings();
    ApplyMode();
    SetColor(S.EnableGradient ? S.GradientColor : S.BackColor);
    // The tool bar stands on the form's colour.
    if (const uint32_t Ink = GraphToolbarInk(S.EnableGradient ? S.GradientColor : S.BackColor); Ink != FToolbarInk)
        FillToolbarImages(Ink);
    Graph->LoadSettings(S);
    // A docked window keeps its borderless style whatever the title bar setting says. SetDock puts
    // the title bar back when the window floats again.
    if (Dock == 0) SetBorderStyle(S.GraphTitleBar ? bsSizeToolWin : bsNone);
    // Once the window has been shown, its stored place is applied again after the style change.
    // Before that, DoShow does it.
    if (Dock == 0 && FShownOnce) LoadGeometry();
    SetFormStyle(S.AlwaysOnTop ? fsStayOnTop : fsNormal);
    FAlpha = GraphOpacityAlpha(S.GraphOpacity);
    if (Processes) {
        Processes->RecvColor = S.RecvColor;
        Processes->SendColor = S.SendColor;
        Processes->Color = S.BackColor;
        ramulo::TRamuloColumns& Columns = Processes->Header().Columns();
        // Only the positions swap. Column 1 remains the received rate and column 2 the sent one,
        // so the text, colour and sorting handlers need no change.
        Columns[1].SetPosition(S.DisplayOrder == 1 ? 2 : 1);
        Columns[2].SetPosition(S.DisplayOrder == 1 ? 1 : 2);
        // Points become pixels at 96 to the inch: 9 points give 12. A size of zero or less also
        // falls back to 12.
        const float Size = S.FontSize > 0 ? float(S.FontSize) * 96.0f / 72.0f : 12.0f;
        const std::string Family = S.FontName.empty() || S.FontName == "default" ? "sans-serif" : S.FontName;
        Processes->Font = {Family, Size};
        Processes->Font.Color = lantra::ColorToWebColor(S.TextColor);
        Processes->Header().Font = {Family, Size};
        Processes->SetColumnSample(1, GetFormatter().FormatSpeed(888888888) + " ▼", false);
        Processes->SetColumnSample(2, GetFormatter().FormatSpeed(888888888) + " ▲", false);
    }
    ApplyBars(S);
    tbGraph->SetVisible(S.GraphToolbar);
    acToolbar->SetChecked(S.GraphToolbar);
    if (HandleAllocated()) ApplyExStyles();
}

void TfmGraph::ApplyBars(const TSettings& S)
{
    if (!S.DisplayAnibars) {
        // When the panel's window goes, its WM_NCDESTROY makes EdgeHookProc drop the hook entry.
        // The pointer is cleared because UpdateData and DoShow test it.
        delete Bars;
        Bars = nullptr;
        return;
    }
    if (!Bars) {
        Bars = new TBarPanel(this);
        Bars->SetParent(this);
        Bars->SetBounds(ClientWidth() - Scale96ToForm(30), 0, Scale96ToForm(30), ClientHeight());
        Bars->SetAlign(alRight);
        // CreateBars divides the panel's client width, so it follows the bounds. It also comes
        // before the colours below, which then reach the bars themselves.
        Bars->CreateBars();
        // Before the first show this is left to DoShow.
        if (FShownOnce) HookEdges(Bars);
    }
    Bars->SetEnableGradient(S.EnableGradient);
    Bars->SetBackColor(S.BackColor);
    Bars->SetGradientColor(S.GradientColor);
    Bars->SetRecvColor(S.RecvColor);
    Bars->SetSendColor(S.SendColor);
}

// The two mode actions share a group, so one view shows while the other hides. The list is
// refreshed on the switch, as it was not kept up to date while hidden.
void TfmGraph::ApplyMode()
{
    if (TrackApps != 1 || !ProcessControl) return;
    Graph->SetVisible(acModeGraph->Checked());
    ProcessControl->SetVisible(acModeProcess->Checked());
    if (ProcessMode()) Processes->Refresh();
}

void TfmGraph::ApplyExStyles()
{
    if (!HandleAllocated()) return;
    const TSettings& S = GetSettings();
    const HWND Window = reinterpret_cast<HWND>(Handle());
    LONG_PTR Ex = GetWindowLongPtrW(Window, GWL_EXSTYLE);
    // Letting clicks through needs the opacity setting as well, so the transparent style is never
    // set here without the layered one.
    const bool ClickThrough = S.ClickThrough && S.EnableOpacity;
    Ex = ClickThrough ? Ex | WS_EX_TRANSPARENT : Ex & ~LONG_PTR(WS_EX_TRANSPARENT);
    // The tool window style keeps a window without a border off the taskbar.
    if (BorderStyle() == bsNone) Ex |= WS_EX_TOOLWINDOW;
    Ex = S.EnableOpacity ? Ex | WS_EX_LAYERED : Ex & ~LONG_PTR(WS_EX_LAYERED);
    SetWindowLongPtrW(Window, GWL_EXSTYLE, Ex);
    // Windows accepts an alpha only for a layered window, so this follows the style change.
    if (S.EnableOpacity) SetLayeredWindowAttributes(Window, 0, FAlpha, LWA_ALPHA);
}

void TfmGraph::ApplyLock()
{
    if (!HandleAllocated()) return;
    const HWND Window = reinterpret_cast<HWND>(Handle());
    // Starting from the full menu makes repeated calls harmless and brings Move and Size back
    // after unlocking. The reset destroys the changed menu, so the handle is fetched anew below.
    GetSystemMenu(Window, TRUE); // the default menu again
    if (Locked()) {
        const HMENU Menu = GetSystemMenu(Window, FALSE);
        RemoveMenu(Menu, SC_MOVE, MF_BYCOMMAND);
        RemoveMenu(Menu, SC_SIZE, MF_BYCOMMAND);
    }
}

void TfmGraph::HookEdges(TWinControl* Control)
{
    const HWND Window = reinterpret_cast<HWND>(Control->Handle());
    auto& Map = HookedChildren();
    // Hooking a window twice would store EdgeHookProc as its own Previous, and every message would
    // then call itself without end.
    if (Map.count(Window)) return;
    THookedChild Hook;
    Hook.Form = this;
    Hook.Previous =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrW(Window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&EdgeHookProc)));
    Map[Window] = Hook;
}

int32_t TfmGraph::EdgeHitTest(int32_t X, int32_t Y)
{
    // With a border Windows handles the edges itself. A locked or closing window offers none.
    if (Locked() || BorderStyle() != bsNone || FClosing) return HTCLIENT;
    // The qualified name calls the free function; without it this method would call itself.
    return tallyra::EdgeHitTest(X, Y, ClientWidth(), ClientHeight());
}

void TfmGraph::MouseDownMove(TMouseButton Button)
{
    if (Button != mbLeft || Dock != 0 || Locked() || !HandleAllocated()) return;
    // The press may have captured the mouse. It is released first, so that the system command can
    // take the mouse over.
    ReleaseCapture();
    PostMessageW(reinterpret_cast<HWND>(Handle()), WM_SYSCOMMAND, 0xF012, 0);
}

void TfmGraph::WndProc(TMessage& Message)
{
    if (Message.Msg == WM_NCHITTEST) {
        TForm::WndProc(Message);
        // A locked window reports client area everywhere, even over its title bar and borders, so
        // the mouse can neither move nor size it.
        if (Locked()) {
            Message.Result = HTCLIENT;
        } else if (Message.Result == HTCLIENT) {
            POINT P{static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam))};
            ::ScreenToClient(reinterpret_cast<HWND>(Handle()), &P);
            Message.Result = EdgeHitTest(P.x, P.y);
        }
        return;
    }
    if (Message.Msg == AppBarCallback) {
        if (Message.WParam == ABN_POSCHANGED && Dock != 0) {
            // The shell announces that app bars may need a new place. Docking again on the same
            // edge works it out afresh, queued so that it runs after this message has been
            // answered.
            const uint8_t Current = Dock;
            Application().QueueAsyncCall([this, Current] { SetDock(Current); }, this);
        }
        Message.Result = 0;
        return;
    }
    TForm::WndProc(Message);
}

bool TfmGraph::IsShortCut(uint16_t Key, TShiftState Shift)
{
    struct TKey {
        uint16_t Key;
        TAction* TfmGraph::*Action;
    };
    static const TKey Keys[] = {
        {VK_LEFT, &TfmGraph::acBackward},      {VK_RIGHT, &TfmGraph::acForward},      {VK_ADD, &TfmGraph::acFontPlus},
        {VK_SUBTRACT, &TfmGraph::acFontMinus}, {VK_MULTIPLY, &TfmGraph::acFontReset}, {VK_UP, &TfmGraph::acAlphaPlus},
        {VK_DOWN, &TfmGraph::acAlphaMinus},    {'G', &TfmGraph::acModeGraph},         {'A', &TfmGraph::acModeProcess},
    };
    // The keys count only without modifiers. Those that match nothing here go to the base class.
    if (Shift == TShiftState{})
        for (const TKey& K : Keys) {
            TAction* Action = this->*K.Action;
            // An action that was never made is null and its key is passed over.
            if (K.Key != Key || !Action) continue;
            // The state is worked out at the key press, so a change since the last update counts.
            // A disabled or hidden action returns false, leaving the key unhandled.
            Action->Update();
            if (!Action->Enabled() || !Action->Visible()) return false;
            Action->Execute();
            return true;
        }
    return TForm::IsShortCut(Key, Shift);
}

void TfmGraph::LoadGeometry()
{
    // While docked, the bounds come from the shell and not from the stored row.
    if (Dock != 0) return;
    const TGraphRow Row = ReadGraphRow(GetDatabase(), AdapterName);
    const TMonitor Primary = Screen().PrimaryMonitor();
    const TGraphGeometry G = CheckGraphGeometry(Row.Geometry, Screen().DesktopRect(), Primary.BoundsRect);
    SetBounds(G.Left, G.Top, G.Width, G.Height);
    // Read back from the window and not taken from G, so that an adjustment made by SetBounds does
    // not look like a move to DelaySave.
    FLastBounds = {Left(), Top(), Width(), Height()};
}

void TfmGraph::LoadState()
{
    const TGraphRow Row = ReadGraphRow(GetDatabase(), AdapterName);
    Zoom = Row.Font;
    Graph->SetZoom(Zoom);
    // The zoom and both marks must be set before the queued SetDock runs. It ends in SaveState,
    // which writes them all back and would otherwise store the defaults.
    acAutoOpen->SetChecked(Row.Pinned);
    acLockMode->SetChecked(Row.Locked);
    const uint8_t Wanted = Row.Dock;
    Application().QueueAsyncCall(
        [this, Wanted] {
            // The call runs from the queue, with no caller left to deal with an error, so it is
            // reported here.
            try {
                SetDock(Wanted);
            } catch (...) {
                Application().HandleException(this);
            }
        },
        this);
}

void TfmGraph::SaveGeometry()
{
    // Docked bounds are not stored, so the floating place survives for LoadGeometry to return to.
    if (Dock != 0) return;
    SaveGraphGeometry(GetDatabase(), AdapterName, {Left(), Top(), Width(), Height()});
}

void TfmGraph::SaveState()
{
    SaveGraphState(GetDatabase(), AdapterName, Zoom, acAutoOpen->Checked(), Dock, acLockMode->Checked());
}

// The timer calls this each second and it writes only when the bounds differ from the last ones,
// so a long drag costs at most one write a second. SaveOnClose catches a move made after the last
// tick.
void TfmGraph::DelaySave()
{
    const TGraphGeometry Now{Left(), Top(), Width(), Height()};
    if (Now == FLastBounds || Dock != 0) return;
    FLastBounds = Now;
    SaveGeometry();
}

void TfmGraph::SaveOnClose()
{
    // A window that was never shown has not read its row, and saving would put defaults over the
    // stored state.
    if (!FShownOnce || AdapterName.empty()) return;
    // The destructor calls this too, and an exception must not leave a destructor.
    try {
        SaveGeometry();
        SaveState();
    } catch (...) {
        Application().HandleException(this);
    }
}

void TfmGraph::DoClose(TCloseAction& Action)
{
    TForm::DoClose(Action);
    SaveOnClose();
    // From here on the destructor skips its own save, and EdgeHitTest reports no edges.
    FClosing = true;
    Life.End();
    tmDelaySave->SetEnabled(false);
    // The owner lets go of the window, which frees itself.
    if (const auto Closed = IGraphWindow::OnClose) Closed();
    Action = caFree;
}

// Takes 0 for floating, 1 for the top edge and 2 for the bottom; other values are ignored, as is a
// call before the window has a handle. The new state is stored only after the shell has accepted
// it.
void TfmGraph::SetDock(uint8_t Value)
{
    if (Value > 2 || !HandleAllocated()) return;
    const HWND Window = reinterpret_cast<HWND>(Handle());
    APPBARDATA Data{};
    Data.cbSize = sizeof Data;
    Data.hWnd = Window;
    Data.uCallbackMessage = AppBarCallback;
    if (Value != 0) {
        // Registration happens once. A change from top to bottom, or a repeat after
        // ABN_POSCHANGED, only asks for a new position.
        if (!FAppBar) {
            if (GetSettings().GraphTitleBar) SetBorderStyle(bsNone);
            Win32Check(SHAppBarMessage(ABM_NEW, &Data) != 0, "SHAppBarMessage");
            FAppBar = true;
        }
        const TMonitor Monitor = Screen().MonitorFromWindow(Handle());
        const int H = Height();
        RECT R{Monitor.BoundsRect.Left, 0, Monitor.BoundsRect.Right, 0};
        if (Value == 1) {
            R.top = Monitor.BoundsRect.Top;
            R.bottom = R.top + H;
            Data.uEdge = ABE_TOP;
        } else {
            R.bottom = Monitor.BoundsRect.Top + Monitor.BoundsRect.Height();
            R.top = R.bottom - H;
            Data.uEdge = ABE_BOTTOM;
        }
        Data.rc = R;
        // The shell may move the rectangle clear of the taskbar and other app bars, so the height
        // is then rebuilt from the docked edge. With a height of 129, a bottom moved from 1080 to
        // 1040 gives a top of 911.
        Win32Check(SHAppBarMessage(ABM_QUERYPOS, &Data) != 0, "SHAppBarMessage");
        if (Value == 1)
            Data.rc.bottom = Data.rc.top + H;
        else
            Data.rc.top = Data.rc.bottom - H;
        Win32Check(SHAppBarMessage(ABM_SETPOS, &Data) != 0, "SHAppBarMessage");
        Dock = Value;
        SaveState();
        // Copied for the queued call, because Data is gone by the time it runs.
        const RECT Place = Data.rc;
        Application().QueueAsyncCall(
            [this, Place] { SetBounds(Place.left, Place.top, Place.right - Place.left, Place.bottom - Place.top); },
            this);
        (Value == 1 ? acDockAbove : acDockBelow)->SetChecked(true);
    } else {
        if (FAppBar) {
            FAppBar = false;
            Win32Check(SHAppBarMessage(ABM_REMOVE, &Data) != 0, "SHAppBarMessage");
            if (GetSettings().GraphTitleBar) SetBorderStyle(bsSizeToolWin);
            // Cleared before LoadGeometry, which does nothing while the window counts as docked.
            Dock = 0;
            LoadGeometry();
        }
        // Also covers a window that was never docked, where the block above is skipped.
        Dock = 0;
        SaveState();
        acDockFloat->SetChecked(true);
    }
    // The border may have changed on the way, and the extended styles depend on it.
    ApplyExStyles();
}

// ---- registration --------------------------------------------------------------------------

void RegisterGraphWindows()
{
    // The form is made without an owner, so the returned pointer is its only one. When the user
    // closes the window, OnClose is the holder's cue to let go of it, as the form then frees
    // itself.
    SetGraphWindowFactory([](const std::string& Name) -> std::unique_ptr<IGraphWindow> {
        return std::unique_ptr<IGraphWindow>(TfmGraph::CreateForAdapter(Name));
    });
}

} // namespace tallyra
