/*
 * Builds, sizes, places and retires one tray pop-up at a time. The handlers create the form and
 * give it its content callback; ShowPopup renders before showing, so that FormShow places a window
 * that already has its size, and a heartbeat renders again and moves the window only if that size
 * changed. GCurrent is set in the constructor and shared by the handlers. A close that arrives
 * while a show or an update is still running is put off by the lock count, since an accepted close
 * frees the form.
 */
#include "GUI.TrayClickPopup.h"

#include "Core.Settings.h"
#include "GUI.UsageOverview.h"
#include "GUI.Windows.h"
#include "Windows.Taskbar.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

namespace tallyra {

using namespace platform;

namespace {

TfmTrayClickPopup* GCurrent = nullptr;

constexpr int MinimumWidth = 200; // at 96 dpi
constexpr int UpdatesShown = 10;

} // namespace

void TPopupCard::MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y)
{
    // The view's own handling comes first: closing may free the form and this view with it, so
    // nothing follows.
    TFormHtmlView::MouseUp(Button, Shift, X, Y);
    if (TCustomForm* Form = GetParentForm(this)) Form->Close();
}

TfmTrayClickPopup::TfmTrayClickPopup(TComponent* AOwner) : TForm(AOwner)
{
    SetName("fmTrayClickPopup");
    SetBorderStyle(bsNone);
    SetFormStyle(fsStayOnTop);
    ShowInTaskBar = false;
    SetBounds(0, 0, 256, 192);
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnShow = [this](TObject* Sender) { FormShow(Sender); };
    OnClose = [this](TObject* Sender, TCloseAction& Action) { FormClose(Sender, Action); };
    GCurrent = this;
    Life.On(TProgramEvent::Heartbeat, [this] { UpdatePopup(); });
}

TfmTrayClickPopup::~TfmTrayClickPopup()
{
    // A newer pop-up may have taken GCurrent over already, and its pointer must outlive this one.
    if (GCurrent == this) GCurrent = nullptr;
}

// A tool window: no taskbar button, and shown beside the taskbar without taking the focus away.
void TfmTrayClickPopup::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    Params.ExStyle |= WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE;
}

void TfmTrayClickPopup::FormCreate(TObject*)
{
    const TSettings& S = GetSettings();
    if (!S.FontName.empty() && S.FontName != "default") Font().SetName(S.FontName);
    if (S.FontSize > 0) Font().SetSize(S.FontSize);
    Card = new TPopupCard(this);
    Card->SetParent(this);
    Card->SetBorderSingle(false);
}

void TfmTrayClickPopup::Locked(const std::function<void()>& Work)
{
    ++FLockCount;
    try {
        Work();
    } catch (...) {
        --FLockCount;
        if (FLockCount == 0 && FClosePending) Close();
        throw;
    }
    // The count drops before Close, or FormClose would put the close off again. Nothing may touch
    // the form afterwards, as this Close can free it.
    --FLockCount;
    if (FLockCount == 0 && FClosePending) Close();
}

void TfmTrayClickPopup::ShowPopup()
{
    RenderContent();
    Locked([this] { Show(); });
}

bool TfmTrayClickPopup::RenderContent()
{
    const std::string Html = OnGetContent ? OnGetContent(*this) : std::string();
    // An empty HTML equals FLastHtml's first value, so without the page count the first load of an
    // empty card would be skipped.
    if (Html == FLastHtml && Card->PageLoads() > 0) return false;
    FLastHtml = Html;
    Card->SetContent(Html, CardsStyle() + ".card{border-radius:0}");
    const int Width = std::max({Scale96ToForm(MinimumWidth), FPopupWidth, Card->PreferredContentWidth()});
    FPopupWidth = Width;
    // The width is set first because the height that fits the content depends on it.
    Card->SetBounds(0, 0, Width, Card->Height());
    Card->UpdateAutoHeight();
    const bool Changed = Width != ClientWidth() || Card->Height() != ClientHeight();
    if (Changed) SetClientSize(Width, Card->Height());
    return Changed;
}

void TfmTrayClickPopup::UpdatePopup()
{
    // The tenth update still renders; the eleventh heartbeat closes.
    if (++FUpdateCount > UpdatesShown) {
        Close();
        return;
    }
    Locked([this] {
        if (RenderContent()) PositionPopup();
    });
}

bool TfmTrayClickPopup::FindTaskbarEdge(TRect& Taskbar, TTaskbarEdge& Edge)
{
    APPBARDATA Data{};
    Data.cbSize = sizeof(Data);
    static_assert(sizeof(APPBARDATA) == 48, "the shell's 48-byte record");
    // The shell's answer serves as a check that a taskbar exists; the rectangle comes from the
    // layout list below. Item points into that list, so its edges are copied before EndRead, and
    // afterwards it is only compared with null.
    if (SHAppBarMessage(ABM_GETTASKBARPOS, &Data) == 0) return false;
    TMultimonTray& Tray = MultimonTray();
    Tray.BeginRead();
    const TTaskbarLayoutItem* Item = Tray.FindByMonitor(GetSettings().TaskMonitor);
    if (Item) Taskbar = {Item->Left, Item->Top, Item->Right, Item->Bottom};
    Tray.EndRead();
    if (!Item) return false;
    const RECT R{Taskbar.Left, Taskbar.Top, Taskbar.Right, Taskbar.Bottom};
    MONITORINFO Info{};
    Info.cbSize = sizeof(Info);
    if (!GetMonitorInfoW(MonitorFromRect(&R, MONITOR_DEFAULTTONEAREST), &Info)) return false;
    const RECT& M = Info.rcMonitor;
    Edge = TaskbarEdgeOf(Taskbar, {M.left, M.top, M.right, M.bottom});
    return true;
}

void TfmTrayClickPopup::PositionPopup()
{
    TRect Taskbar;
    TTaskbarEdge Edge = teNone;
    if (!FindTaskbarEdge(Taskbar, Edge)) Edge = teNone;
    const TPoint At = PopupPosition(Edge, Taskbar, Width(), Height(), FAnchor);
    SetBounds(At.X, At.Y, Width(), Height());
}

void TfmTrayClickPopup::FormShow(TObject*)
{
    POINT Cursor{};
    // Taken once per show, so that later repositioning does not follow the mouse.
    if (GetCursorPos(&Cursor)) FAnchor = {Cursor.x, Cursor.y};
    PositionPopup();
}

void TfmTrayClickPopup::FormClose(TObject*, TCloseAction& Action)
{
    if (FLockCount > 0) {
        FClosePending = true;
        Action = caNone;
        return;
    }
    Life.End();
    Action = caFree;
}

TfmTrayClickPopup* CurrentTrayPopup()
{
    return GCurrent;
}

TTrayPopupHandlers TrayClickPopupHandlers()
{
    TTrayPopupHandlers Handlers;
    Handlers.Show = [](int Kind, std::function<std::string(int Kind)> GetContent) {
        if (GCurrent) GCurrent->Close();
        auto* Popup = Create<TfmTrayClickPopup>(&Application());
        Popup->Tag = Kind;
        Popup->OnGetContent = [GetContent = std::move(GetContent)](TfmTrayClickPopup& P) {
            return GetContent(static_cast<int>(P.Tag));
        };
        Popup->ShowPopup();
    };
    Handlers.Close = [] {
        if (GCurrent) GCurrent->Close();
    };
    Handlers.IsShown = [] { return GCurrent != nullptr && GCurrent->Visible(); };
    return Handlers;
}

} // namespace tallyra
