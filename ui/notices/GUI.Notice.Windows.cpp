/*
 * Shows the program's notices on Windows and runs each from creation to close. A Show function
 * gets its window from CreateNotice, which reuses the one of that kind still on GStack, and
 * ShowNotice then lays it out, starts the countdown and pushes its model onto GStack. The stack
 * knows models, so GNotices leads from a model back to its window. A 100 ms timer advances the
 * countdown and closes the window when it runs out. DoClose takes the model off the stack, moves
 * the remaining notices and runs OnClosed. The body must be set before LayOut, which measures it.
 */
#include "GUI.Notice.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.DialogButtonRow.h"
#include "GUI.FormHtmlView.h"
#include "GUI.HtmlError.h"
#include "GUI.ProgramActions.h"
#include "GUI.SharedStyle.h"

#include "Forms.Menus.h"
#include "Rtl.DateTime.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace tallyra {

using namespace platform;

namespace {

// Indexes into the colours SharedColor gives out, so they must keep in step with its order.
constexpr int PaletteAccent = 0, PaletteTrack = 3, PaletteRed = 7;

// Points at the models inside the windows and owns none of them: a model must leave the stack
// before its window is destroyed.
TNoticeStack GStack;
// Every notice alive, shown or not, to find the window of a stack entry.
std::vector<TfmNotice*> GNotices;

// Replaces the system tick count while set; empty means the real clock.
TNoticeClock GClock;

uint64_t NowTick()
{
    return GClock ? GClock() : GetTickCount64();
}

// Matches by address, so a null Model finds nothing. CreateNotice relies on this when it passes on
// the result of Find directly.
TfmNotice* WindowOf(const TNoticeModel* Model)
{
    for (TfmNotice* N : GNotices)
        if (&N->Model() == Model) return N;
    return nullptr;
}

// Includes the frame and caption once a handle exists, because notices placed by their client size
// would overlap. Before that, the form's own width and height have to do.
TSize OuterSize(TfmNotice& Notice)
{
    if (Notice.HandleAllocated()) {
        RECT R{};
        GetWindowRect(static_cast<HWND>(Notice.Handle()), &R);
        return {R.right - R.left, R.bottom - R.top};
    }
    return {Notice.Width(), Notice.Height()};
}

// In screen coordinates, to compare with the pointer; an empty rectangle while there is no handle.
TRect OuterBounds(TfmNotice& Notice)
{
    RECT R{};
    if (Notice.HandleAllocated()) GetWindowRect(static_cast<HWND>(Notice.Handle()), &R);
    return {R.left, R.top, R.right, R.bottom};
}

void MoveTo(TfmNotice& Notice, const TPoint& P)
{
    // Moves the window without resizing, raising or activating it, so a rearranged stack does not
    // take the focus from the user's work.
    if (Notice.HandleAllocated())
        SetWindowPos(static_cast<HWND>(Notice.Handle()), nullptr, P.X, P.Y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    Notice.SetBounds(P.X, P.Y, Notice.Width(), Notice.Height());
}

} // namespace

// Returns the clock it replaces, so the caller can put that one back afterwards.
TNoticeClock SetNoticeClock(TNoticeClock Clock)
{
    return std::exchange(GClock, std::move(Clock));
}

std::vector<TfmNotice*> ShownNotices()
{
    std::vector<TfmNotice*> Result;
    for (TNoticeModel* Model : GStack.Items())
        if (TfmNotice* N = WindowOf(Model)) Result.push_back(N);
    return Result;
}

// Recomputes every place from scratch, so it has to run after each change to the stack or to a
// notice's size. The notices go on the primary monitor, on the side that its taskbar suggests.
void ArrangeNotices()
{
    const TMonitor Primary = Screen().PrimaryMonitor();
    const TTaskbarSide Side = TaskbarSideOf(Primary.BoundsRect, Primary.WorkareaRect);
    std::vector<TfmNotice*> Stacked;
    std::vector<TSize> Sizes;
    for (TNoticeModel* Model : GStack.Stacked())
        if (TfmNotice* N = WindowOf(Model)) {
            Stacked.push_back(N);
            Sizes.push_back(OuterSize(*N));
        }
    const std::vector<TPoint> Places = StackedNoticePlaces(Sizes, Primary.WorkareaRect, Side, Screen().PixelsPerInch());
    for (size_t I = 0; I < Stacked.size(); ++I) MoveTo(*Stacked[I], Places[I]);
}

// ---- the countdown bar -------------------------------------------------------------------------

TNoticeTimerBar::TNoticeTimerBar(TComponent* AOwner, TfmNotice& Notice) : TDevicePaintBox(AOwner), FNotice(Notice) {}

void TNoticeTimerBar::DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float)
{
    const bool Dark = IsBtnFaceDark();
    // The track is painted over the full width first and the filled part on top. With a width of
    // 400 and a BarWidth of 100, pixels 0 to 100 get the fill colour and the rest stays track.
    Canvas.SetFill(lantra::ColorToWebColor(SharedColor(PaletteTrack, Dark)));
    Canvas.FillRect(0, 0, static_cast<float>(Width), static_cast<float>(Height));
    const int32_t Filled = FNotice.Model().Countdown.BarWidth(Width);
    if (Filled <= 0) return;
    const int Color = FNotice.Kind() == nkShutdown ? PaletteRed : PaletteAccent;
    Canvas.SetFill(lantra::ColorToWebColor(SharedColor(Color, Dark)));
    Canvas.FillRect(0, 0, static_cast<float>(Filled), static_cast<float>(Height));
}

// ---- the notice --------------------------------------------------------------------------------

TfmNotice::TfmNotice(TComponent* AOwner, TNoticeKind Kind) : TForm(AOwner), FModel(Kind)
{
    SetBorderStyle(bsDialog);
    BorderIcons = biSystemMenu;
    SetFormStyle(fsStayOnTop);
    ShowInTaskBar = false;
    // Keeps the place that MoveTo gives the form instead of one chosen when it is shown.
    Position = poDesigned;
    KeyPreview = true;
    // Only a starting size; LayOut sets the real one from the measured body.
    SetClientSize(400, 200);

    hvBody = new TFormHtmlView(this);
    hvBody->SetName("hvBody");
    hvBody->SetParent(this);
    hvBody->TabStop = false;

    auto AddRadio = [this](const char* Name, const char* Caption) {
        auto* Radio = new TRadioButton(this);
        Radio->SetName(Name);
        Radio->SetCaption(Translate(Caption));
        // The reminder controls exist in every notice but stay hidden until PrepareReminder shows
        // them for the quota notice.
        Radio->SetVisible(false);
        Radio->SetParent(this);
        return Radio;
    };
    auto AddList = [this](const char* Name) {
        auto* List = new TComboBox(this);
        List->SetName(Name);
        List->SetStyle(csDropDownList);
        List->SetVisible(false);
        List->SetParent(this);
        return List;
    };
    rbRemindTime = AddRadio("rbRemindTime", "Remind me again in");
    cmbRemindTime = AddList("cmbRemindTime");
    // ReminderAnswer passes on the index of the chosen entry, not its text, so moving or inserting
    // an entry changes what the answers mean.
    for (const char* Item : {"One hour", "One day", "Three days", "A week", "Never in this period"})
        cmbRemindTime->Items.Add(Translate(Item));
    rbRemindSize = AddRadio("rbRemindSize", "Remind me again when I have used");
    cmbRemindSize = AddList("cmbRemindSize");
    // Choosing from a list also selects its radio button, since ReminderAnswer reads only the list
    // whose button is checked.
    cmbRemindTime->OnChange = [this](TObject*) { rbRemindTime->SetChecked(true); };
    cmbRemindSize->OnChange = [this](TObject*) { rbRemindSize->SetChecked(true); };

    bpButtons = new TDialogButtonRow(this);
    bpButtons->SetName("bpButtons");
    bpButtons->SetParent(this);
    bpButtons->SetShowButtons(0);
    bpButtons->SetAutoSize(false);
    btAction = bpButtons->AddButton("");
    btAction->SetName("btAction");
    btAction->OnClick = [this](TObject*) { btActionClick(); };
    btOk = bpButtons->AddButton(Translate("OK"));
    btOk->SetName("btOk");
    // Esc closes the notice as a click on this button does.
    btOk->SetCancel(true);
    btOk->OnClick = [this](TObject*) { Close(); };

    pbTimer = new TNoticeTimerBar(this, *this);
    pbTimer->SetName("pbTimer");
    pbTimer->SetParent(this);

    tmCountdown = new TTimer(this);
    tmCountdown->SetEnabled(false);
    // Sets how smoothly the bar moves, not how long the notice lasts: the time passed comes from
    // NowTick, so late or lost timer messages do not stretch the countdown.
    tmCountdown->SetInterval(100);
    tmCountdown->OnTimer = [this](TObject*) { tmCountdownTimer(); };
    GNotices.push_back(this);
}

TfmNotice::~TfmNotice()
{
    // DoClose has normally taken the model off the stack already. This covers a notice destroyed
    // without closing, whose model would otherwise leave a dangling pointer in GStack.
    std::erase(GNotices, this);
    if (GStack.Remove(FModel)) ArrangeNotices();
}

int TfmNotice::S(int Length) const
{
    // Lengths are given for 96 dpi and rounded to the nearest pixel: 16 becomes 24 at 144 dpi, and
    // 13 becomes 16 (from 16.25) at 120 dpi.
    return static_cast<int>(std::lround(Length * PixelsPerInch() / 96.0));
}

void TfmNotice::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    // Tool windows never get a taskbar button, whoever owns them.
    Params.ExStyle |= WS_EX_TOOLWINDOW;
}

TfmNotice* TfmNotice::CreateNotice(TNoticeKind Kind, const std::string& ImageHtml, const std::string& TitleHtml,
                                   const std::string& DetailHtml, const std::string& ActionCaption, int32_t Seconds)
{
    const std::string Body = NoticeBodyHtml(ImageHtml, TitleHtml, DetailHtml);
    // A notice of this kind that is still up is reused. Its caption, action button and countdown
    // stay as they are, and Seconds and ActionCaption go unused.
    if (TfmNotice* Shown = WindowOf(GStack.Find(Kind))) {
        if (Shown->FModel.ReplaceBody(Body)) {
            Shown->SetBody(Body);
            // The new body brings its own clock text, so the time left is written into it again.
            Shown->RefreshClock();
            Shown->LayOut();
            ArrangeNotices();
        }
        return Shown;
    }
    auto* Notice = Create<TfmNotice>(&Application(), Kind);
    Notice->FModel.BodyHtml = Body;
    // The countdown is set up here, but ShowNotice moves its last tick forward, so time between
    // creating and showing is not counted.
    Notice->FModel.Countdown.Start(Seconds, NowTick());
    Notice->SetCaption(ProductName);
    Notice->btAction->SetCaption(ActionCaption);
    Notice->btAction->SetVisible(!ActionCaption.empty());
    Notice->SetBody(Body);
    return Notice;
}

void TfmNotice::SetBody(const std::string& Html)
{
    // The width is set before the content because the text wraps to it. It must equal the width in
    // LayOut.
    hvBody->SetBounds(S(16), S(12), S(Kind() == nkShutdown ? 428 : 368), hvBody->Height());
    hvBody->SetContent(Html, SharedBaseCss());
}

void TfmNotice::LayOut()
{
    const int BodyWidth = S(Kind() == nkShutdown ? 428 : 368);
    hvBody->SetBounds(S(16), S(12), BodyWidth, hvBody->Height());
    // The height follows from the text wrapped at the width just set, and is kept at one pixel or
    // more.
    hvBody->SetHeight(std::max(1, hvBody->MeasureHeight()));
    const int Width = S(16) + BodyWidth + S(16);
    int Y = hvBody->Top() + hvBody->Height();
    if (Kind() == nkQuota) {
        // Adds the gap, places the control at its preferred height and moves Y below it. It
        // reaches to the right margin: at 96 dpi, with Width 400 and Left 62, it is 322 wide.
        auto Place = [&](TWinControl& Control, int Left, int Gap) {
            int W = 0, H = 0;
            Control.GetPreferredSize(W, H);
            Y += S(Gap);
            Control.SetBounds(Left, Y, Width - S(16) - Left, H);
            Y += H;
        };
        Place(*rbRemindTime, S(62), 8);
        Place(*cmbRemindTime, S(82), 4);
        Place(*rbRemindSize, S(62), 12);
        Place(*cmbRemindSize, S(82), 4);
    }
    const bool Action = btAction->Visible();
    // Enter runs the action where there is one and OK otherwise, so exactly one button is the
    // default.
    btAction->SetDefault(Action);
    btOk->SetDefault(!Action);
    int RowW = 0, RowH = 0;
    bpButtons->GetPreferredSize(RowW, RowH);
    // For example, at 96 dpi a body 100 high ends at 112. The row then starts at 128, and if it is
    // 25 high the bar lies from 166 to 169, which is also the client height.
    Y += S(16);
    bpButtons->SetBounds(S(62), Y, Width - S(62) - S(16), RowH);
    bpButtons->ReAlign();
    Y += RowH + S(13);
    pbTimer->SetBounds(0, Y, Width, S(3));
    SetClientSize(Width, Y + S(3));
}

void TfmNotice::RefreshClock()
{
    // Only the shutdown notice counts down in its text. The element is changed in place and the
    // measured height is dropped, so the window keeps its size as the time changes.
    if (Kind() != nkShutdown) return;
    lantra::TLantraDocument* Document = hvBody->GetDocument();
    if (!Document) return;
    if (lantra::TLantraElement* Clock = Document->GetElementById("clock")) {
        Document->SetElementText(Clock, FModel.Countdown.ClockText());
        hvBody->MeasureHeight();
        hvBody->Invalidate();
    }
}

void TfmNotice::PrepareReminder()
{
    cmbRemindTime->SetItemIndex(0);
    cmbRemindSize->Items.Clear();
    const TSettings& Settings = GetSettings();
    // Fills the list in the same order, so that a list index can be looked up in FSizeChoices
    // later.
    FSizeChoices = RemindSizeChoices(Settings.QuotaNotifyThreshold, ReminderPercent(GetQuota().GetStatus()));
    for (int32_t P : FSizeChoices) cmbRemindSize->Items.Add(GetFormatter().FormatPercent(std::to_string(P)));
    cmbRemindSize->SetItemIndex(0);
    // Set after the lists, so the stored reminder type decides. With a type other than 0 or 1
    // neither button is checked, and ReminderAnswer returns its default answer.
    rbRemindTime->SetChecked(Settings.QuotaReminderType == 0);
    rbRemindSize->SetChecked(Settings.QuotaReminderType == 1);
    for (TControl* C : {static_cast<TControl*>(rbRemindTime), static_cast<TControl*>(cmbRemindTime),
                        static_cast<TControl*>(rbRemindSize), static_cast<TControl*>(cmbRemindSize)})
        C->SetVisible(true);
}

TReminderAnswer TfmNotice::ReminderAnswer() const
{
    TReminderAnswer Answer;
    if (rbRemindTime->Checked()) {
        Answer.Choice = TReminderAnswer::raTime;
        // With nothing selected the index is -1, which is read as the first entry; for the size
        // list, an index outside FSizeChoices gives 100 percent.
        Answer.TimeItem = std::max(0, cmbRemindTime->ItemIndex());
    } else if (rbRemindSize->Checked()) {
        Answer.Choice = TReminderAnswer::raSize;
        const int Index = cmbRemindSize->ItemIndex();
        Answer.SizePercent = Index >= 0 && Index < static_cast<int>(FSizeChoices.size())
                                 ? FSizeChoices[static_cast<size_t>(Index)]
                                 : 100;
    }
    return Answer;
}

void TfmNotice::ShowNotice()
{
    // A notice already on screen keeps its countdown and the reminder choice the user may have
    // made.
    if (Visible()) return;
    if (Kind() == nkQuota) PrepareReminder();
    LayOut();
    FModel.Countdown.LastTick = NowTick();
    tmCountdown->SetEnabled(true);
    // Tells DoClose that the user has seen the notice, so its reminder answer counts.
    FShowing = true;
    // Push names the notices that must make room. Closing each one runs DoClose, which also
    // rearranges the stack.
    for (TNoticeModel* Oldest : GStack.Push(FModel))
        if (TfmNotice* N = WindowOf(Oldest)) N->Close();
    if (IsStackedNotice(Kind())) {
        // The handle must exist before arranging, so that OuterSize measures the real window with
        // its frame.
        HandleNeeded();
        ArrangeNotices();
        const HWND Wnd = static_cast<HWND>(Handle());
        const LONG_PTR Ex = GetWindowLongPtrW(Wnd, GWL_EXSTYLE);
        // Set only while the window appears, so that showing it does not activate it. The old
        // style comes back afterwards, and the user can then click into the notice and use its
        // lists.
        SetWindowLongPtrW(Wnd, GWL_EXSTYLE, Ex | WS_EX_NOACTIVATE);
        // Not Show: it brings the form to the foreground.
        SetVisible(true);
        SetWindowLongPtrW(Wnd, GWL_EXSTYLE, Ex);
        // Arranged again with the size the window has once it is visible.
        ArrangeNotices();
        PaintWindowNow(*this);
        return;
    }
    // The other kinds want an answer: they are centred on the monitor under the mouse pointer and
    // take the focus through Show.
    HandleNeeded();
    POINT Cursor{};
    GetCursorPos(&Cursor);
    const TMonitor Monitor = Screen().MonitorFromPoint(TPoint{Cursor.x, Cursor.y});
    MoveTo(*this, CentredNoticePlace(Monitor.WorkareaRect, OuterSize(*this)));
    RefreshClock();
    Show();
    PaintWindowNow(*this);
}

void TfmNotice::VisibleChanged()
{
    // Hiding, and the kinds outside the stack, take the form's usual path.
    if (!Visible() || !IsStackedNotice(Kind())) {
        TForm::VisibleChanged();
        return;
    }
    // Shown as the form shows itself, but neither activated nor given the focus: the user keeps
    // working where they were.
    HandleNeeded();
    DoShow();
    // A handler run by DoShow may have hidden the form again.
    if (!Visible()) return;
    ShowWindow(static_cast<HWND>(Handle()), SW_SHOWNOACTIVATE);
}

void TfmNotice::tmCountdownTimer()
{
    bool Paused = false;
    if (IsStackedNotice(Kind())) {
        POINT Cursor{};
        // A stacked notice waits while the pointer is over it, so it does not vanish while being
        // read.
        Paused = GetCursorPos(&Cursor) && PointerOverNotice(TPoint{Cursor.x, Cursor.y}, OuterBounds(*this));
    }
    const int32_t SecondsBefore = FModel.Countdown.SecondsLeft();
    // Called during a pause too, with the flag, so that the paused time is not taken for elapsed
    // time at the next tick.
    const bool RanOut = FModel.Countdown.Advance(NowTick(), Paused);
    if (Paused) return;
    pbTimer->Invalidate();
    // The timer fires about ten times a second, but the clock text changes only with the whole
    // seconds.
    if (FModel.Countdown.SecondsLeft() != SecondsBefore) RefreshClock();
    if (RanOut) {
        tmCountdown->SetEnabled(false);
        Close();
    }
}

void TfmNotice::DoClose(TCloseAction& Action)
{
    TForm::DoClose(Action);
    // Set after the inherited call, so the window is freed whatever a close handler chose.
    Action = caFree;
    tmCountdown->SetEnabled(false);
    if (Kind() == nkQuota && FShowing) SaveReminderAnswer(ReminderAnswer(), Now());
    // Cleared once the answer is saved, so a second close cannot save it again.
    FShowing = false;
    // Done before OnClosed runs, so a callback that shows the same kind again gets a new notice
    // and not this closing one.
    if (GStack.Remove(FModel)) ArrangeNotices();
    if (OnClosed) {
        // Once: a second close of a freed-soon notice must not run it again.
        const TClosedEvent Closed = std::exchange(OnClosed, nullptr);
        Closed(*this);
    }
}

void TfmNotice::btActionClick()
{
    // Read before Close, which marks the notice to be freed. The queued call below captures this
    // copy and not the notice, which may be gone by then.
    const TNoticeKind Was = Kind();
    Close();
    switch (Was) {
    case nkTraffic:
        QueueProgramAction(TProgramAction::UsageReport);
        break;
    case nkQuota:
        QueueProgramAction(TProgramAction::Quota);
        break;
    case nkHotkey1:
    case nkHotkey2:
    case nkEmail:
        // The settings window shows the option when it is built; until then it just opens.
        Application().QueueAsyncCall([Was] {
            try {
                if (Was == nkEmail)
                    ShowEmailOption();
                else
                    ShowHotKeyOption(Was == nkHotkey2);
            } catch (const EProgramAction&) {
                // Without a settings window to point at the option, opening that window is the
                // fallback.
                RunProgramAction(TProgramAction::Settings);
            }
        });
        break;
    default:
        break;
    }
}

// ---- the notices by kind -----------------------------------------------------------------------

namespace {

TfmNotice* ShowKind(TNoticeKind Kind, const char* Picture, const std::string& TitleHtml, const std::string& DetailHtml,
                    const std::string& ActionCaption)
{
    // If the kind is already on screen, only its body changes: ShowNotice returns at once for a
    // visible notice.
    TfmNotice* Notice =
        TfmNotice::CreateNotice(Kind, NoticeImageHtml(Picture), TitleHtml, DetailHtml, ActionCaption, NoticeSeconds);
    Notice->ShowNotice();
    return Notice;
}

} // namespace

TfmNotice* ShowTrafficNotice(const std::string& Text, uint64_t DataIn, uint64_t DataOut)
{
    // The notice takes HTML, so plain text is converted first. An empty text adds no blank line
    // above the figures.
    const std::string Detail =
        (Text.empty() ? std::string() : "<div>" + TextToHtml(Text) + "</div>") + StatsTrafficHtml(DataIn, DataOut);
    return ShowKind(nkTraffic, "NOTICE_TRAFFIC", HtmlEscape(Translate("Traffic threshold reached")), Detail,
                    Translate("Usage Report"));
}

TfmNotice* ShowQuotaNotice(const TQuotaStatus& Status, const std::string& UsedText)
{
    TfmNotice* Notice =
        TfmNotice::CreateNotice(nkQuota, NoticeImageHtml("NOTICE_QUOTA"), QuotaNoticeTitleHtml(UsedText),
                                QuotaNoticeDetailHtml(Status), Translate("Show Quota"), NoticeSeconds);
    Notice->ShowNotice();
    return Notice;
}

TfmNotice* ShowHotkeyNotice(uint16_t ShortCut, bool Second)
{
    // Each hotkey has its own kind, so both notices can be up at once instead of one replacing the
    // other's text.
    return ShowKind(Second ? nkHotkey2 : nkHotkey1, "NOTICE_HOTKEY", HtmlEscape(Translate("Hotkey already in use")),
                    FormatHtmlBold(Translate("This hotkey is already in use: %s"), ShortCutToText(ShortCut)),
                    Translate("Change Hotkey"));
}

TfmNotice* ShowEmailNotice(const std::string& ErrorText)
{
    return ShowKind(nkEmail, "NOTICE_EMAIL", HtmlEscape(Translate("Email sending failed")),
                    EmailNoticeDetailHtml(ErrorText), Translate("Email Settings"));
}

TfmNotice* ShowErrorNotice(const std::string& FileName, const std::string& ErrorText)
{
    // The empty caption hides the action button and leaves OK as the default.
    return ShowKind(nkError, "NOTICE_ERROR", HtmlEscape(Translate("Could not save graph data")),
                    ErrorNoticeDetailHtml(FileName, ErrorText), "");
}

TfmNotice* ShowShutdownNotice(std::function<void(bool ClosedBeforeTimeout)> OnClosed)
{
    // Asked before ShowNotice pushes the model, after which the kind would be found every time. If
    // a shutdown notice is already up, the new OnClosed is dropped and the first caller's stays.
    const bool Fresh = WindowOf(GStack.Find(nkShutdown)) == nullptr;
    TfmNotice* Notice =
        TfmNotice::CreateNotice(nkShutdown, NoticeImageHtml("NOTICE_SHUTDOWN"), ShutdownNoticeTitleHtml(),
                                ShutdownNoticeDetailHtml(), "", NoticeSeconds);
    if (Fresh) {
        Notice->btOk->SetCaption(Translate("Cancel Shutdown"));
        // Runs from DoClose, whether the user cancelled or the countdown ran out; the flag passed
        // on tells the two apart.
        if (OnClosed)
            Notice->OnClosed = [OnClosed = std::move(OnClosed)](TfmNotice& N) { OnClosed(N.ClosedBeforeTimeout()); };
    }
    Notice->ShowNotice();
    return Notice;
}

} // namespace tallyra
