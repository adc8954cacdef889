/*
 * Runs the speed test window: it starts and stops a shared test engine, shows its progress in a
 * gauge and lists past results in a tree. The engine lives outside the form and reports through
 * listener lists, so the form registers itself, catches up with whatever state the engine is
 * already in, and unregisters in its destructor. Results reach the list by way of the database: a
 * finished test makes the form reload the history. Tree nodes hold only record numbers, which
 * RowItem() resolves to records for the text, sort and paint handlers.
 */
#include "GUI.SpeedTest.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.SchedSpeedTest.h"
#include "GUI.SharedStyle.h"
#include "GUI.Singletons.h"
#include "GUI.SpeedTestStart.h"
#include "Ramulo.Header.h"
#include "Rtl.DateTime.h"

#include <cmath>

namespace tallyra {

using namespace platform;
using ramulo::PRamuloNode;
using ramulo::TColumnIndex;
using ramulo::TRamuloBaseTree;
using ramulo::TRamuloCustomStringTree;
using ramulo::TRamuloStringTextType;
using ramulo::TTreeDrawingCanvas;

namespace {

// The tool bar's pictures, in the order of their indices: stop, start, save, schedule, refresh.
const char* const ToolbarImages[] = {"SPEEDTEST_STOP", "SPEEDTEST_START", "SPEEDTEST_SAVE", "SPEEDTEST_SCHEDULE",
                                     "SPEEDTEST_REFRESH"};
// The base size in pixels; FillToolbarImages() also renders each picture at 36 and 48 for higher
// screen densities.
constexpr int ToolbarImageSize = 24;

// Under the default rounding mode a half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
int32_t Round(double Value)
{
    return static_cast<int32_t>(std::nearbyint(Value));
}

} // namespace

// Draws the frame in every phase, the text in all but idle, and the bar only during upload and
// download. Sizes are multiplied by the scale factor because Width and Height are device pixels:
// at a scale of 1.5 the margin R is 15.
void TSpeedGauge::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float)
{
    const float S = GetScaleFactor();
    const TSettings& Settings = GetSettings();
    const int32_t R = Round(10 * S);
    lantra::FillRoundRectWithBorder(Canvas, TRect(0, 0, Width, Height), lantra::ColorToWebColor(Settings.BackColor),
                                    lantra::ColorToWebColor(Settings.TextColor), R / 2.0f, 1);
    TAutoSpeedTest* Engine = ExistingAutoSpeedTest();
    // A missing engine counts as idle, so Engine is known to be non-null after the return below.
    const TSpeedTestPhase Phase = Engine ? Engine->Phase() : spIdle;
    if (Phase == spIdle) return;
    const int32_t Left = R, Right = Width - R;
    const std::string Text = GaugeText(Phase, Engine->CurrentRate(), FForm.DotCount);
    TColor Color = Settings.TextColor;
    if (Phase == spUpload) Color = Settings.SendColor;
    if (Phase == spDownload) Color = Settings.RecvColor;
    lantra::SetCanvasFont(Canvas, FForm.Font().Name(), -Round(FontPixelHeight(FForm.Font()) * S), 0);
    Canvas.Font.Color = lantra::ColorToWebColor(Color);
    Canvas.TextRect(Text, 0, 5, static_cast<float>(Left), 0, static_cast<float>(Right - Left),
                    static_cast<float>(Height));
    // A ping has no bar: its text shows moving dots instead.
    if (Phase == spPing) return;
    const TGaugeBar Bar =
        GaugeBarPlace(Left, Right, 0, Height, R, Round(Canvas.TextWidth(Text)), Engine->PhaseElapsedSeconds());
    // The width is still 0 in the first second of a phase.
    if (!Bar.Shown || Bar.Width <= 0) return;
    Canvas.SetFill(lantra::ColorToWebColor(Color));
    Canvas.Pen.Style = 0;
    Canvas.RoundRect(static_cast<float>(Bar.Left), static_cast<float>(Bar.Top), static_cast<float>(Bar.Width),
                     static_cast<float>(Bar.Bottom - Bar.Top), 2.5f);
}

// The order of the last steps matters: controls and tree come first, because loading the history
// and taking over the engine write to them.
TfmSpeedTest::TfmSpeedTest(TComponent* AOwner) : TForm(AOwner)
{
    SetName("fmSpeedTest");
    SetCaption(Translate("Speed Test"));
    SetClientSize(600, 520);
    Constraints.MinHeight = 520;
    SetBorderWidth(12);
    Position = poScreenCenter;
    ShowHint = true;

    hvConnInfo = new TFormHtmlView(this);
    hvConnInfo->SetName("hvConnInfo");
    // At least 32 pixels, and as high as its two rows need.
    hvConnInfo->Constraints.MinHeight = 32;
    hvConnInfo->SetAlign(alTop);
    hvConnInfo->BorderSpacing.Bottom = 12;
    hvConnInfo->SetParent(this);

    hvIntro = new TFormHtmlView(this);
    hvIntro->SetName("hvIntro");
    // The growing Top values here and below only set the stacking order of the rows; the alignment
    // works out the real positions.
    hvIntro->SetTop(100);
    hvIntro->SetAlign(alTop);
    hvIntro->BorderSpacing.Top = 3;
    hvIntro->SetParent(this);
    hvIntro->SetCaption(Translate("This tool lets you measure the speed of your Internet connection."));

    ilToolbar = new TImageList(this, ToolbarImageSize, ToolbarImageSize);
    FillToolbarImages();
    BuildActions();

    // The tool bar and the gauge below it in one row of the form.
    pnTools = new TPanel(this);
    pnTools->SetName("pnTools");
    pnTools->SetAlign(alTop);
    pnTools->SetAutoSize(true);
    pnTools->SetBevelOuter(bvNone);
    pnTools->SetParent(this);

    ToolBar = new TToolBar(this);
    ToolBar->SetName("ToolBar");
    ToolBar->SetCaption(Translate("Speed test commands"));
    ToolBar->SetTop(200);
    ToolBar->SetAlign(alTop);
    ToolBar->SetAutoSize(true);
    ToolBar->BorderSpacing.Top = 8;
    ToolBar->BorderSpacing.Bottom = 8;
    ToolBar->SetButtonSize(48, 40);
    ToolBar->SetShowCaptions(true);
    ToolBar->SetImages(ilToolbar);
    ToolBar->Flat = true;
    ToolBar->SetParent(pnTools);
    auto Button = [this](const char* Name, TAction* Action) {
        auto* B = new TToolButton(this);
        B->SetName(Name);
        B->SetParent(ToolBar);
        B->SetAction(Action);
        return B;
    };
    tbStart = Button("tbStart", acStart);
    tbSchedule = Button("tbSchedule", acSchedule);
    tbSave = Button("tbSave", acSave);
    tsRefresh = Button("tsRefresh", acRefresh);

    pbGauge = new TSpeedGauge(this, *this);
    pbGauge->SetName("pbGauge");
    pbGauge->SetTop(300);
    pbGauge->SetHeight(32);
    pbGauge->SetAlign(alBottom);
    pbGauge->SetParent(pnTools);

    pnSpeedType = new TPanel(this);
    pnSpeedType->SetName("pnSpeedType");
    pnSpeedType->SetTop(400);
    pnSpeedType->SetAlign(alTop);
    pnSpeedType->SetAutoSize(true);
    pnSpeedType->SetBevelOuter(bvNone);
    pnSpeedType->BorderSpacing.Top = 8;
    pnSpeedType->BorderSpacing.Bottom = 8;
    pnSpeedType->SetParent(this);

    SpeedType = new TLantraSegmentedSwitch(this);
    SpeedType->SetName("SpeedType");
    SpeedType->SetAlign(alTop);
    SpeedType->SetAutoSize(true);
    SpeedType->SetParent(pnSpeedType);
    SpeedType->SetItems({Translate("Average Speed"), Translate("Maximum Speed")});
    // Set before OnChange is assigned, because that handler uses the tree, which BuildTree()
    // creates further down.
    SpeedType->SetItemIndex(stMaximum);
    SpeedType->OnChange = [this](TObject*) {
        // Values, bars, ratings and the order by a speed column follow the switch.
        if (stSpeedTest->Header().SortColumn() >= 0)
            stSpeedTest->SortTree(stSpeedTest->Header().SortColumn(), stSpeedTest->Header().SortDirection());
        stControl->Invalidate();
    };

    pmRecords = new TPopupMenu(this);
    pmRecords->SetName("pmRecords");
    auto* ClearItem = new TMenuItem(pmRecords);
    ClearItem->SetAction(acClear);
    pmRecords->Items()->Add(ClearItem);
    BuildTree();

    tmState = new TTimer(this);
    // Two ticks a second: the dots of the ping text run through none to three in two seconds, and
    // the gauge repaints to pick up the current rate and elapsed time.
    tmState->SetInterval(500);
    tmState->OnTimer = [this](TObject*) {
        ++DotCount;
        pbGauge->Invalidate();
    };
    tmState->SetEnabled(true);

    OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };
    // The rows along the top in their order, whatever sizes they took meanwhile.
    DisableAlign();
    int Y = 0;
    // Gives the rows tops of 1000, 2000, 3000 and 4000 while aligning is off, so that
    // EnableAlign() stacks them in exactly this order. The tree fills the remaining area and needs
    // no place in the list.
    for (TControl* C : std::initializer_list<TControl*>{hvConnInfo, hvIntro, pnTools, pnSpeedType})
        C->SetTop(Y += 1000);
    EnableAlign();

    // Records with a later timestamp are painted bold, which marks the tests finished while this
    // window is open.
    OpenedAt = Now();
    Listen();
    LoadHistory();
    // With this setting the upload column moves to the place of the download column. Only the
    // position changes; column indices stay, so the handlers still find their data.
    if (GetSettings().DisplayOrder == 1) {
        ramulo::TRamuloColumns& Columns = stSpeedTest->Header().Columns();
        Columns[scUpload].SetPosition(static_cast<ramulo::TColumnPosition>(scDownload));
    }
    // Comes after Listen(): a state the engine reached before that would not be reported again, so
    // it is read here directly.
    TakeOverEngine();
}

// The listeners capture this form, and the engine can outlive it. Left in the lists, they would be
// called on a destroyed object. An engine that does not exist has nothing to be removed from.
TfmSpeedTest::~TfmSpeedTest()
{
    if (TAutoSpeedTest* Engine = ExistingAutoSpeedTest()) {
        for (TSpeedTestListeners* List :
             {&Engine->ReadyListeners, &Engine->StartedListeners, &Engine->FailedListeners, &Engine->FinishedListeners})
            List->Remove(this);
    }
    // The tree's rows point into the history: the tree goes first.
    stSpeedTest->OnGetText = nullptr;
}

// Loads all pictures before adding the first one. If one cannot be rendered at any size, the image
// list stays empty, since leaving out a single picture would shift the indices the actions use.
void TfmSpeedTest::FillToolbarImages()
{
    std::vector<std::vector<std::unique_ptr<TBitmap>>> Images;
    for (const char* Name : ToolbarImages) {
        std::vector<std::unique_ptr<TBitmap>> Sizes;
        // The sizes are 24, 36 and 48 pixels. A size that fails to render is left out, and the
        // picture is kept as long as one remains.
        for (int Pixels : {ToolbarImageSize, ToolbarImageSize * 3 / 2, ToolbarImageSize * 2})
            if (auto Bitmap = lantra::RenderResourceImage(Name, Pixels, Pixels)) Sizes.push_back(std::move(Bitmap));
        // A build without the pictures (the tests) shows captions alone.
        if (Sizes.empty()) return;
        Images.push_back(std::move(Sizes));
    }
    for (const auto& Sizes : Images) {
        std::vector<const TBitmap*> List;
        for (const auto& B : Sizes) List.push_back(B.get());
        ilToolbar->AddMultipleResolutions(List);
    }
}

void TfmSpeedTest::BuildActions()
{
    alMain = new TActionList(this);
    // Image is an index into ToolbarImages; -1 stands for no picture.
    auto Make = [this](const char* Name, const std::string& Caption, const std::string& Hint, int Image) {
        auto* A = new TAction(this);
        A->SetName(Name);
        A->SetCaption(Caption);
        A->SetHint(Hint);
        A->SetImageIndex(Image);
        A->SetActionList(alMain);
        return A;
    };
    acStart = Make("acStart", Translate("Start"), Translate("Start"), 1);
    acStart->OnExecute = [this](TObject*) { acStartExecute(); };
    // The same action also stops a running test, so Ready() decides whether Stop can be clicked
    // too.
    acStart->OnUpdate = [this](TObject*) {
        TAutoSpeedTest* Engine = ExistingAutoSpeedTest();
        acStart->SetEnabled(Engine && Engine->Ready());
    };
    acSchedule = Make("acSchedule", Translate("Schedule"), Translate("Run speed tests automatically"), 3);
    // The result is not needed: the dialog function stores and saves the schedule itself.
    acSchedule->OnExecute = [this](TObject*) { EditSpeedTestSchedule(this); };
    acSchedule->OnUpdate = [this](TObject*) { acSchedule->SetEnabled(true); };
    acSave = Make("acSave", Translate("Save"), Translate("Save to file"), 2);
    acSave->OnExecute = [this](TObject*) { stSpeedTest->SaveWithDialog(); };
    acSave->OnUpdate = [this](TObject*) { acSave->SetEnabled(stSpeedTest->CopyAllEnabled()); };
    acRefresh = Make("acRefresh", Translate("Refresh"), Translate("Refresh server and IP address"), 4);
    acRefresh->OnExecute = [this](TObject*) { acRefreshExecute(); };
    acRefresh->OnUpdate = [this](TObject*) {
        TAutoSpeedTest* Engine = ExistingAutoSpeedTest();
        // A test asked for is not under way yet in its first moments: it counts as running.
        acRefresh->SetEnabled(!Engine || (Engine->Phase() == spIdle && !Engine->Running()));
    };
    acClear = Make("acClear", Translate("Clear Log"), Translate("Clear Log"), -1);
    acClear->OnExecute = [this](TObject*) { acClearExecute(); };
    acClear->OnUpdate = [this](TObject*) { acClear->SetEnabled(!FHistory.Records.empty()); };
}

void TfmSpeedTest::BuildTree()
{
    auto Tree = std::make_unique<TRamuloStringTree>();
    // The plain pointer is taken before ownership moves into the tree control. It is valid only as
    // long as that control lives.
    stSpeedTest = Tree.get();
    stControl = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stControl->SetName("stSpeedTest");
    stControl->SetCaption(Translate("Speed Test"));
    stControl->SetTop(500);
    stControl->SetAlign(alClient);
    stControl->SetPopupMenu(pmRecords);
    stControl->SetParent(this);

    ramulo::TRamuloColumns& Columns = stSpeedTest->Header().Columns();
    // Columns are added in this order, and the handlers below cast a column index straight to
    // TSpeedColumn. The order must therefore match the values of that enumeration.
    const std::pair<TSpeedColumn, int> Widths[] = {
        {scTime, 120}, {scPing, 64}, {scDownload, 112}, {scUpload, 112}, {scRating, 96}};
    for (const auto& [Column, Width] : Widths) {
        auto& C = Columns.Add();
        C.SetText(SpeedColumnCaption(Column, false));
        C.SetWidth(Width);
    }
    stSpeedTest->Header().SetAutoSizeIndex(scTime);
    stSpeedTest->SetOptionFlags(51);
    stSpeedTest->AddPopupItems(pmRecords);

    // Node i is made for record i; the value keeps that pairing when a sort renumbers the nodes.
    stSpeedTest->OnInitNode = [this](TRamuloBaseTree&, PRamuloNode, PRamuloNode Node, ramulo::TRamuloNodeInitStates&) {
        stSpeedTest->SetNodeValue(Node, Node->Index);
    };
    stSpeedTest->OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column,
                                    TRamuloStringTextType Type, std::string& Text) {
        const TSpeedTestItem* Item = RowItem(Node);
        if (!Item || Column < scTime || Column > scRating) return;
        // Translates the tree's text type into the numbers SpeedCellText() expects: 3 for
        // machine-readable data, 2 for exported text, 0 for the screen and anything else.
        const int TextType = Type == ramulo::ttExportData ? 3 : (Type == ramulo::ttExportText ? 2 : 0);
        Text = SpeedCellText(FHistory, *Item, static_cast<TSpeedColumn>(Column), TextType, CurrentType());
    };
    stSpeedTest->OnGetExportCaption = [](TColumnIndex Column, bool HumanReadable) {
        if (Column < scTime || Column > scRating) return std::string();
        return SpeedColumnCaption(static_cast<TSpeedColumn>(Column), !HumanReadable);
    };
    // Compares the records behind the nodes, using the speed type chosen in the switch. A node
    // without a record leaves Result as it came in.
    stSpeedTest->OnCompareNodes = [this](TRamuloBaseTree&, PRamuloNode A, PRamuloNode B, TColumnIndex Column,
                                         int32_t& Result) {
        const TSpeedTestItem* ItemA = RowItem(A);
        const TSpeedTestItem* ItemB = RowItem(B);
        if (!ItemA || !ItemB || Column < scTime || Column > scRating) return;
        Result = CompareSpeedItems(FHistory, *ItemA, *ItemB, static_cast<TSpeedColumn>(Column), CurrentType());
    };
    stSpeedTest->OnBeforeCellPaint = [this](TRamuloBaseTree& Tree, TTreeDrawingCanvas& Canvas, PRamuloNode Node,
                                            TColumnIndex Column, TRamuloBaseTree::TRamuloCellPaintMode Mode,
                                            const TRect& CellRect, TRect&) {
        const TSpeedTestItem* Item = RowItem(Node);
        // Other paint modes, such as measuring a cell, must not draw.
        if (!Item || Mode != TRamuloBaseTree::cpmPaint) return;
        const TSpeedType Type = CurrentType();
        // The value and the maximum are taken for the same speed type, so a bar is measured
        // against the best result of the kind on show.
        if (Column == scDownload)
            DrawCellBar(Canvas, Tree.FontPPI(), CellRect, FHistory.DownValue(*Item, Type), FHistory.DownMaximum(Type),
                        GetSettings().RecvColor);
        else if (Column == scUpload)
            DrawCellBar(Canvas, Tree.FontPPI(), CellRect, FHistory.UpValue(*Item, Type), FHistory.UpMaximum(Type),
                        GetSettings().SendColor);
    };
    stSpeedTest->OnAfterCellPaint = [this](TRamuloBaseTree& Tree, TTreeDrawingCanvas& Canvas, PRamuloNode Node,
                                           TColumnIndex Column, const TRect& CellRect) {
        const TSpeedTestItem* Item = RowItem(Node);
        // A row without a positive ping shows no stars, though Rating() still gives it a value for
        // sorting and export.
        if (!Item || Column != scRating || Item->Ping <= 0) return;
        DrawRatingStars(Canvas, Tree.FontPPI(), CellRect, FHistory.Rating(*Item, CurrentType()));
    };
    stSpeedTest->OnPaintText = [this](TRamuloCustomStringTree&, TTreeDrawingCanvas& Canvas, PRamuloNode Node,
                                      TColumnIndex, TRamuloStringTextType) {
        const TSpeedTestItem* Item = RowItem(Node);
        if (Item && Item->Timestamp > OpenedAt) Canvas.Font.Style |= ramulo::fsBoldBit;
    };
}

// Everything but the average, including no selection at all, counts as maximum.
TSpeedType TfmSpeedTest::CurrentType() const
{
    return SpeedType->ItemIndex() == stAverage ? stAverage : stMaximum;
}

// Finds the record of a node. A node not yet initialized has no stored value, so its index is
// used, which is what OnInitNode would store. After a sort the two differ: the node now at index 0
// may hold the value 3 and still shows record 3. Null means no such record, and the handlers have
// to check for it.
const TSpeedTestItem* TfmSpeedTest::RowItem(PRamuloNode Node) const
{
    if (!Node) return nullptr;
    const uint64_t Item = Node->States.Has(ramulo::vsInitialized) ? stSpeedTest->GetNodeValue(Node) : Node->Index;
    return Item < FHistory.Records.size() ? FHistory.Records[Item].get() : nullptr;
}

// Empties the tree before the records are replaced and sets the node count afterwards, so that no
// old node is paired with a new record. The new nodes start in load order, newest first.
void TfmSpeedTest::LoadHistory()
{
    stSpeedTest->Clear();
    FHistory.Clear();
    FHistory.Load(GetDatabase());
    stSpeedTest->SetRootNodeCount(static_cast<uint32_t>(FHistory.Records.size()));
    // The fresh nodes know nothing of the order the user chose, so it is applied again. A negative
    // column means unsorted.
    if (stSpeedTest->Header().SortColumn() >= 0)
        stSpeedTest->SortTree(stSpeedTest->Header().SortColumn(), stSpeedTest->Header().SortDirection());
}

void TfmSpeedTest::DoShow()
{
    TForm::DoShow();
    stSpeedTest->SetColumnSample(scTime, GetFormatter().FormatDayTime(TFormatter::SampleDate(), false), false);
    stSpeedTest->GrowFormToFit();
    FitFormToToolBar(*this, *ToolBar);
}

// Registers under this form's address, the key by which the destructor removes the entries. The
// lists belong to one engine object, so a replaced engine needs a new call.
void TfmSpeedTest::Listen()
{
    TAutoSpeedTest& Engine = AutoSpeedTest();
    Engine.ReadyListeners.Add(this, [this](TAutoSpeedTest& E) { EngineReady(E); });
    Engine.StartedListeners.Add(this, [this](TAutoSpeedTest& E) { EngineStarted(E); });
    Engine.FailedListeners.Add(this, [this](TAutoSpeedTest& E) { EngineFailed(E); });
    Engine.FinishedListeners.Add(this, [this](TAutoSpeedTest& E) { EngineFinished(E); });
}

// Brings the window in line with an engine that may have been working before the window opened. If
// it is neither ready nor failed, the dots remain until a listener reports one or the other.
void TfmSpeedTest::TakeOverEngine()
{
    ShowConnInfo(ConnInfoHtml("...", "", "...", ""));
    TAutoSpeedTest& Engine = AutoSpeedTest();
    if (Engine.Ready())
        EngineReady(Engine);
    else if (!Engine.ErrorText().empty())
        EngineFailed(Engine);
    SetStartAction(Engine.Running());
}

void TfmSpeedTest::ShowConnInfo(const std::string& Html)
{
    FConnHtml = Html;
    hvConnInfo->SetContent(Html, SharedBaseCss() + SpeedTestCss());
}

// Turns the one action into Stop or Start; its tool button follows. The state is passed in,
// because EngineFinished() must show Start while the engine is still in the middle of its
// callbacks.
void TfmSpeedTest::SetStartAction(bool Running)
{
    const std::string Caption = Running ? Translate("Stop") : Translate("Start");
    acStart->SetCaption(Caption);
    acStart->SetHint(Caption);
    acStart->SetImageIndex(Running ? 0 : 1);
    pbGauge->Invalidate();
}

// Does not touch the button's caption: EngineStarted() and EngineFinished() change it once the
// engine reports.
void TfmSpeedTest::acStartExecute()
{
    TAutoSpeedTest& Engine = AutoSpeedTest();
    if (Engine.Running())
        Engine.Abort();
    else
        Engine.Start();
}

void TfmSpeedTest::acRefreshExecute()
{
    ShowConnInfo(ConnInfoHtml("...", "", "...", ""));
    // The old engine's listener lists do not carry over, so Listen() has to follow, and
    // TakeOverEngine() after that to read the new engine's state.
    RecreateAutoSpeedTest();
    Listen();
    TakeOverEngine();
}

void TfmSpeedTest::acClearExecute()
{
    // Declining leaves both the database and the list as they are.
    if (!AskWarning(Translate("Clear all records?"), Translate("Clear"), Translate("Cancel"))) return;
    ClearSpeedHistory(GetDatabase());
    LoadHistory();
}

void TfmSpeedTest::EngineReady(TAutoSpeedTest& Engine)
{
    ShowConnInfo(ConnInfoHtml(Engine.ClientIp, Engine.IspName, Engine.GetLocation(), Engine.CountryCode));
}

void TfmSpeedTest::EngineStarted(TAutoSpeedTest&)
{
    // Each test starts its ping text without dots.
    DotCount = 0;
    SetStartAction(true);
}

void TfmSpeedTest::EngineFailed(TAutoSpeedTest& Engine)
{
    ShowConnInfo(ConnErrorHtml(Engine.ErrorText()));
}

// Reloads the history on every outcome, so a saved result appears at once and the bar maxima are
// worked out anew. Only a test that was neither saved nor aborted by the user leads on to the
// question.
void TfmSpeedTest::EngineFinished(TAutoSpeedTest& Engine)
{
    LoadHistory();
    SetStartAction(false);
    if (Engine.Saved() || Engine.IsAborted()) return;
    // Asked from the message loop: the engine is still calling its listeners.
    FLife.Queue([this] {
        if (AskQuestion(Translate("The last speed test failed. Try again?"), Translate("Try Again"),
                        Translate("Not Now"))) {
            // The engine is fetched again rather than captured, since Refresh may have replaced it
            // by the time the user answers. A test already running, for instance one started in
            // the meantime, is left alone.
            TAutoSpeedTest& Again = AutoSpeedTest();
            if (!Again.Running()) Again.Start();
        }
    });
}

void RegisterSpeedTestWindow()
{
    RegisterSingletonForm<TfmSpeedTest>("TfmSpeedTest", TMenuWindow::SpeedTest);
}

} // namespace tallyra
