/*
 * Builds the monitor's window and keeps it in step with the running monitor. FItems is the single
 * source for the list: LoadRows fills it, and the tree's callbacks reach it through RowItem by
 * index. The status strip does not use it but asks the monitor at each paint, so invalidating the
 * strip is enough to update it. The constructor's order matters: the actions come before the popup
 * menu that shows them, the menu before the tree that it is attached to, and the tree before the
 * first LoadRows.
 */
#include "GUI.Uptime.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Core.Uptime.h"
#include "GUI.Common.h"
#include "GUI.Downtime.h"
#include "GUI.Singletons.h"
#include "Ramulo.Header.h"

#include <cmath>
#include <memory>

namespace tallyra {

using namespace platform;
using ramulo::TRamuloBaseTree;
using ramulo::TRamuloCustomStringTree;
using ramulo::TRamuloStringTextType;
using ramulo::TTreeDrawingCanvas;

namespace {

// Ties go to the even number in the default rounding mode, so 12.5 becomes 12.
int32_t Round(double Value)
{
    return static_cast<int32_t>(std::nearbyint(Value));
}

} // namespace

// Paints in layers and stops at the first one with nothing to show: the frame, then the picture,
// then the two lines of text. At scale 1 with a size of 576 by 53, P is 10 and M is 53: the
// picture's box runs from 10 to 63 across and from 10 to 43 down, and the text starts at 63 with a
// width of 503 and 16.5 for each line.
void TUptimeStatusBox::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale)
{
    const float S = GetScaleFactor() * Scale;
    const TSettings& Settings = GetSettings();
    const int32_t P = Round(10 * S);
    // The form's font is at the control's resolution already; only the paint's own scale comes on top.
    lantra::SetCanvasFontPoints(Canvas, FForm.Font().Name(), FForm.Font().Size(),
                                Round(FForm.Font().PixelsPerInch() * Scale), 1);
    lantra::FillRoundRectWithBorder(Canvas, TRect(0, 0, Width, Height), lantra::ColorToWebColor(Settings.BackColor),
                                    lantra::ColorToWebColor(Settings.TextColor), P / 2.0f, 1);
    const TUptimeStatus Status = FForm.CurrentStatus();
    // An inactive monitor has no image, so only the empty frame stays.
    if (Status.Image.empty()) return;
    const int32_t M = std::min(Width, Height);
    lantra::DrawResourceImage(Canvas, Status.Image, TRect(P, P, P + M, M - P), 2, 1);
    // Before the first cycle has finished there is a picture but no text yet.
    if (Status.Upper.empty() && Status.Lower.empty()) return;
    const float Left = static_cast<float>(P + M), Top = static_cast<float>(P);
    const float W = static_cast<float>(Width - P - P - M), Half = static_cast<float>(Height - 2 * P) / 2;
    // A strip too small for its margins and picture would give the text a negative size.
    if (W <= 0 || Half <= 0) return;
    Canvas.Font.Color = lantra::ColorToWebColor(Settings.TextColor, 255);
    Canvas.TextRectEllipsis(Status.Upper, 0, 1, Left, Top, W, Half);
    Canvas.TextRectEllipsis(Status.Lower, 0, 1, Left, Top + Half, W, Half);
}

TfmUptime::TfmUptime(TComponent* AOwner) : TForm(AOwner)
{
    SetName("fmUptime");
    SetCaption(Translate("Connection Monitor"));
    SetClientSize(600, 400);
    SetBorderWidth(12);
    Position = poScreenCenter;
    // Closing destroys the form instead of hiding it, so the destructor's clean-up runs at that
    // point.
    OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };

    pnTop = new TPanel(this);
    pnTop->SetName("pnTop");
    pnTop->SetAlign(alTop);
    pnTop->SetAutoSize(true);
    pnTop->SetBevelOuter(bvNone);
    pnTop->SetCaption("");
    pnTop->SetParent(this);
    cbEnableUptime = new TCheckBox(this);
    cbEnableUptime->SetName("cbEnableUptime");
    cbEnableUptime->SetCaption(Translate("Internet connection monitoring"));
    cbEnableUptime->SetAlign(alLeft);
    cbEnableUptime->SetParent(pnTop);

    pbStatus = new TUptimeStatusBox(this, *this);
    pbStatus->SetName("pbStatus");
    pbStatus->SetTop(100);
    pbStatus->SetHeight(53);
    pbStatus->SetAlign(alTop);
    pbStatus->BorderSpacing.Top = 8;
    pbStatus->SetParent(this);

    BuildActions();
    pmUptime = new TPopupMenu(this);
    pmUptime->SetName("pmUptime");
    // The null entry becomes the separator; its cast gives the list a single element type, which
    // the loop needs.
    for (TAction* A : {acDetails, acClearLog, static_cast<TAction*>(nullptr), acExportPingData, acExportDowntimeData}) {
        auto* Item = new TMenuItem(pmUptime);
        if (A)
            Item->SetAction(A);
        else
            Item->SetCaption("-");
        pmUptime->Items()->Add(Item);
    }
    BuildTree();

    // The status strip's live state, each second of the program's heartbeat.
    Life.On(TProgramEvent::Heartbeat, [this] { pbStatus->Invalidate(); });

    // The form itself is the key under which the destructor removes this listener.
    Uptime().Listeners.Add(this, [this](TUptimeMonitor&) { LoadRows(); });
    // Set before OnClick is assigned, so that showing the present state cannot run the handler and
    // save the settings.
    cbEnableUptime->SetChecked(Uptime().Active());
    cbEnableUptime->OnClick = [this](TObject*) {
        TSettings& Settings = GetSettings();
        Settings.EnableUptime = cbEnableUptime->Checked();
        Uptime().SetActive(Settings.EnableUptime);
        Settings.Save();
        // Shows the new state at once rather than at the next heartbeat.
        pbStatus->Invalidate();
    };
    LoadRows();
}

TfmUptime::~TfmUptime()
{
    // The monitor outlives this window; a listener left behind would call LoadRows on a destroyed
    // form.
    Uptime().Listeners.Remove(this);
    // The tree's rows point into the items: the tree asks no more.
    stUptime->OnGetText = nullptr;
    // FItems is destroyed before the base class frees the controls the form owns, so a late paint
    // or compare would otherwise read rows that are gone.
    stUptime->OnAfterCellPaint = nullptr;
    stUptime->OnCompareNodes = nullptr;
}

void TfmUptime::BuildActions()
{
    alMain = new TActionList(this);
    // The two functions are copied into the action's handlers, because they run long after this
    // call has returned. Enabled is asked again at each update, so code that changes the rows or
    // the focus need not switch the actions itself.
    auto AddAction = [this](const char* Name, const char* Caption, std::function<void()> Execute,
                            std::function<bool()> Enabled) {
        auto* A = new TAction(this);
        A->SetName(Name);
        A->SetCaption(Translate(Caption));
        A->SetActionList(alMain);
        A->OnExecute = [Execute](TObject*) { Execute(); };
        A->OnUpdate = [A, Enabled](TObject*) { A->SetEnabled(Enabled()); };
        return A;
    };
    const auto HaveRecords = [this] { return !FItems.empty(); };
    // These callbacks look at stUptime when they run, not here, where the tree does not exist yet.
    acDetails = AddAction(
        "acDetails", "Details", [this] { ShowDetails(); },
        [this] { return RowItem(stUptime->FocusedNode()) != nullptr; });
    acClearLog = AddAction(
        "acClearLog", "Clear Log",
        [this] {
            if (!AskWarning(Translate("Clear the connection uptime log?"), Translate("Clear"), Translate("Cancel")))
                return;
            ClearUptimeLog(GetDatabase());
            // The row count falls to zero here, so LoadRows takes its rebuilding path and drops
            // the old nodes.
            LoadRows();
        },
        HaveRecords);
    acExportPingData = AddAction(
        "acExportPingData", "Export Ping Data", [this] { Export(false); }, HaveRecords);
    acExportDowntimeData = AddAction(
        "acExportDowntimeData", "Export Downtime Data", [this] { Export(true); }, HaveRecords);
}

void TfmUptime::BuildTree()
{
    auto Tree = std::make_unique<TRamuloStringTree>();
    stUptime = Tree.get();
    stUptimeControl = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stUptimeControl->SetName("stUptime");
    stUptimeControl->SetCaption(Translate("Connection Monitor"));
    stUptimeControl->SetTop(200);
    stUptimeControl->SetAlign(alClient);
    stUptimeControl->BorderSpacing.Top = 12;
    stUptimeControl->SetPopupMenu(pmUptime);
    stUptimeControl->SetParent(this);

    ramulo::TRamuloColumns& Columns = stUptime->Header().Columns();
    const std::pair<TUptimeColumn, int> Widths[] = {
        {ucDate, 160}, {ucDowntime, 96}, {ucBestPing, 96}, {ucAveragePing, 96}, {ucRating, 96}};
    // The order of this table has to match TUptimeColumn: the callbacks below cast the tree's
    // column index to that enum.
    for (const auto& [Column, Width] : Widths) {
        auto& C = Columns.Add();
        C.SetText(UptimeColumnCaption(Column));
        C.SetWidth(Width);
    }
    stUptime->Header().SetAutoSizeIndex(ucDate);
    stUptime->SetOptionFlags(55);

    stUptime->OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column,
                                 TRamuloStringTextType Type, std::string& Text) {
        const TUptimeItem* Item = RowItem(Node);
        if (!Item || Column < ucDate || Column > ucRating) return;
        // Maps the tree's text kinds to the numbers UptimeCellText expects; any kind other than
        // the two exports counts as display.
        const int TextType = Type == ramulo::ttExportData ? 3 : (Type == ramulo::ttExportText ? 2 : 0);
        Text = UptimeCellText(*Item, static_cast<TUptimeColumn>(Column), TextType);
    };
    stUptime->OnCompareNodes = [this](TRamuloBaseTree&, PRamuloNode A, PRamuloNode B, TColumnIndex Column,
                                      int32_t& Result) {
        const TUptimeItem* ItemA = RowItem(A);
        const TUptimeItem* ItemB = RowItem(B);
        // Result keeps the value the tree passed in when a row or column is unknown.
        if (!ItemA || !ItemB || Column < ucDate || Column > ucRating) return;
        Result = CompareUptimeItems(*ItemA, *ItemB, static_cast<TUptimeColumn>(Column));
    };
    stUptime->OnAfterCellPaint = [this](TRamuloBaseTree& Tree, TTreeDrawingCanvas& Canvas, PRamuloNode Node,
                                        TColumnIndex Column, const TRect& CellRect) {
        const TUptimeItem* Item = RowItem(Node);
        // The rating's display text is empty, so the stars are painted into a blank cell. They
        // come from the same UptimeRating that sorting and exporting use.
        if (!Item || Column != ucRating) return;
        DrawRatingStars(Canvas, Tree.FontPPI(), CellRect, UptimeRating(Item->AveragePing, Item->Downtime));
    };
    // Node i is made for item i; the value keeps that pairing when a sort renumbers the nodes.
    stUptime->OnInitNode = [this](TRamuloBaseTree&, PRamuloNode, PRamuloNode Node, ramulo::TRamuloNodeInitStates&) {
        stUptime->SetNodeValue(Node, Node->Index);
    };
    stUptime->OnNodeDblClick = [this](TRamuloBaseTree&, const ramulo::THitInfo& Hit) {
        // A double click on the empty area below the rows has no item to open.
        if (!RowItem(Hit.HitNode)) return;
        // ShowDetails works on the focused node, so the focus must move first.
        stUptime->SetFocusedNode(Hit.HitNode);
        ShowDetails();
    };
}

// Gives the item behind a node, or null for no node or an index out of range. Once a node is
// initialized its stored value counts, not its position: item 0 sorted to the third place has
// Index 2 but value 0. The pointer is good only until LoadRows replaces FItems, so do not keep it.
const TUptimeItem* TfmUptime::RowItem(PRamuloNode Node) const
{
    if (!Node) return nullptr;
    const uint64_t Item = Node->States.Has(ramulo::vsInitialized) ? stUptime->GetNodeValue(Node) : Node->Index;
    return Item < FItems.size() ? &FItems[Item] : nullptr;
}

void TfmUptime::LoadRows()
{
    std::vector<TUptimeItem> Items = LoadUptimeDays(GetDatabase());
    if (Items.size() == FItems.size()) {
        // Node i shows item i: new values in place keep the selection and the scroll position.
        FItems = std::move(Items);
        stUptimeControl->Invalidate();
        return;
    }
    // The old nodes go before the list is replaced, and the new count is set after it. In any
    // other order, nodes could stand for items that do not exist.
    stUptime->Clear();
    FItems = std::move(Items);
    stUptime->SetRootNodeCount(static_cast<uint32_t>(FItems.size()));
}

TUptimeStatus TfmUptime::CurrentStatus() const
{
    const TUptimeMonitor* Monitor = Uptime().Monitor();
    // Without a running monitor the status is blank: no picture and no text.
    if (!Monitor) return UptimeStatus(false, lsUndetermined, 0, 0);
    // The difference of two date values is in days, so half a day gives 43200 seconds.
    const double Seconds = (Now() - Monitor->StateSince()) * 86400.0;
    // The clamp comes before the cast: a clock set back gives 0 instead of a negative span, and a
    // value beyond the int32_t range would make the conversion undefined.
    return UptimeStatus(true, Monitor->LinkState(), Monitor->LastBestPing(),
                        static_cast<int32_t>(std::clamp(Seconds, 0.0, 2147483647.0)));
}

void TfmUptime::ShowDetails()
{
    const TUptimeItem* Item = RowItem(stUptime->FocusedNode());
    if (!Item) return;
    // The deleter frees the dialog even when ShowModal throws. Item must not be used once the
    // dialog is open, because the monitor's listener can replace FItems meanwhile.
    std::unique_ptr<TfmDowntime, void (*)(TfmDowntime*)> Dialog(Create<TfmDowntime>(this, Item->Day),
                                                                [](TfmDowntime* D) { D->Free(); });
    Dialog->ShowModal();
}

void TfmUptime::Export(bool Downtime)
{
    std::string FileName;
    // A cancelled file dialog ends the export without a message.
    if (!SelectFile(FileName, UptimeExportFilter(), ".txt", "", "", true)) return;
    // A failed export is reported in a message and goes no further, so the window stays usable.
    try {
        ExportUptimeRecords(GetDatabase(), FileName, Caption(), Downtime);
    } catch (const std::exception& E) {
        ShowError(E.what());
    }
}

void TfmUptime::DoShow()
{
    TForm::DoShow();
    // The sample is set before the form grows, so that the date column already has it when the fit
    // is worked out.
    stUptime->SetColumnSample(ucDate, GetFormatter().FormatDay(Date(), false), false);
    stUptime->GrowFormToFit();
}

void RegisterUptimeWindow()
{
    RegisterSingletonForm<TfmUptime>("TfmUptime", TMenuWindow::ConnectionMonitor);
}

} // namespace tallyra
