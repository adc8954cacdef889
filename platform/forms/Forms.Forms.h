#pragma once
// Forms, the application object with its message loop, and the screen with its monitors.

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Forms.ControlHost.h"
#include "Forms.Controls.h"

struct HMONITOR__;

namespace platform {

class TMainMenu;

enum TFormBorderStyle : uint8_t { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };
enum TFormStyle : uint8_t { fsNormal, fsStayOnTop };
enum TPosition : uint8_t {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter,
    poWorkAreaCenter
};
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
enum TBorderIcon : uint8_t { biSystemMenu = 1, biMinimize = 2, biMaximize = 4 };
using TBorderIcons = uint8_t;
enum TWindowState : uint8_t { wsNormal, wsMinimized, wsMaximized };

using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

class TMonitor {
public:
    HMONITOR__* Handle = nullptr;
    int MonitorNum = 0;
    bool Primary = false;
    TRect BoundsRect;
    TRect WorkareaRect;
    int PixelsPerInch = 96;
};

// A top-level window. Left and Top are the outer window's position; Width and Height are the
// client area's size, as forms are designed. A form's constructor builds its controls at 96 DPI;
// create forms with Create<T>(Owner) or Application().CreateForm<T>() so that the load step runs.
class TCustomForm : public TCustomControl {
public:
    explicit TCustomForm(TComponent* AOwner);
    ~TCustomForm() override;
    // Loads the form: translation hook over every component, scaling from the designed 96 DPI
    // to the monitor's, auto-size, then OnCreate.
    void AfterConstruction() override;
    // OnDestroy and the screen's removal handlers, once. Free and the owner call it while the
    // form is whole; a form deleted plainly gets it from the base destructor, after its own
    // class's members are gone, so forms whose OnDestroy uses them are freed with Free.
    void BeforeDestruction() override;

    void Show();
    void Hide() { SetVisible(false); }
    // Runs a modal loop until ModalResult is set; timers, queued calls and other windows'
    // painting go on meanwhile; the other windows of the program are disabled.
    TModalResult ShowModal();
    void Close();
    virtual bool CloseQuery();
    // Frees the form from the message loop, after the current message.
    void Release();
    bool Modal() const { return FModal; }
    TModalResult ModalResult() const { return FModalResult; }
    void SetModalResult(TModalResult Value);

    TFormBorderStyle BorderStyle() const { return FBorderStyle; }
    void SetBorderStyle(TFormBorderStyle Value);
    TBorderIcons BorderIcons = biSystemMenu | biMinimize | biMaximize;
    TFormStyle FormStyle() const { return FFormStyle; }
    void SetFormStyle(TFormStyle Value);
    TPosition Position = poDesigned;
    bool KeyPreview = false;
    bool ShowInTaskBar = true;
    TWindowState WindowState() const;
    void SetWindowState(TWindowState Value);

    TWinControl* ActiveControl() const { return FActiveControl; }
    void SetActiveControl(TWinControl* Value);
    // The buttons Return and Escape press (set by the buttons' Default and Cancel).
    TControl* DefaultControl = nullptr;
    TControl* CancelControl = nullptr;
    TMainMenu* Menu() const { return FMenu; }
    void SetMenu(TMainMenu* Value);

    int PixelsPerInch() const { return FPixelsPerInch; }
    // The monitor showing most of the form (the primary monitor before it has a window).
    const TMonitor& Monitor() const;
    void AutoAdjustLayout(int FromPPI, int ToPPI) override;
    void SetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void SetClientSize(int AWidth, int AHeight) override;
    void BringToFront();
    bool Active() const;
    // True when a menu or action of the form took the key.
    virtual bool IsShortCut(uint16_t Key, TShiftState Shift);

    TNotifyEvent OnCreate;
    TNotifyEvent OnDestroy;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;
    // Handlers that run when the form is about to be shown, before OnShow and before its window
    // appears (controls inside that fit themselves to the form's final size).
    void AddHandlerShowing(const void* Owner, std::function<void(TCustomForm*)> Handler);
    void RemoveHandlersShowing(const void* Owner);

    void WndProc(TMessage& Message) override;

protected:
    friend class TWinControl;
    friend class TApplication;
    friend void host::NoteActiveControl(TWinControl& Form, TWinControl* Control);
    void Notification(TComponent* AComponent, TOperation Operation) override;
    void CreateParams(TCreateParams& Params) override;
    void CreateWnd() override;
    void InitializeWnd() override;
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void VisibleChanged() override;
    void TextChanged() override;
    // The form's show notification: OnShow. Dialog bases extend it.
    virtual void DoShow();
    virtual void DoHide();
    virtual void DoClose(TCloseAction& Action);
    // Places the form by Position once its size is known.
    void ApplyPosition();
    // Where the next modal loop returns to after it closes.
    void CloseModal();
    void UpdateOuterBounds();
    // Puts Menu() into the window (or takes it out), keeping the client size.
    void ShowMenuInWindow();
    uint32_t WindowStyle() const;
    uint32_t WindowExStyle() const;

    TWinControl* FActiveControl = nullptr;

private:
    TFormBorderStyle FBorderStyle = bsSizeable;
    TFormStyle FFormStyle = fsNormal;
    TMainMenu* FMenu = nullptr;
    int FPixelsPerInch = 96;
    bool FModal = false;
    bool FPositioned = false;
    bool FDestroyNotified = false;
    std::vector<std::pair<const void*, std::function<void(TCustomForm*)>>> FShowingHandlers;
    TModalResult FModalResult = mrNone;
    mutable TMonitor FMonitor;
};

class TForm : public TCustomForm {
public:
    explicit TForm(TComponent* AOwner) : TCustomForm(AOwner) {}
};

using TExceptionEvent = std::function<void(TObject* Sender, const std::exception& E)>;
using TIdleEvent = std::function<void(TObject* Sender, bool& Done)>;

class TApplication : public TComponent {
public:
    TApplication();
    ~TApplication() override;

    // Per-monitor DPI awareness, common controls, the utility window and the main-thread queue.
    void Initialize();
    // Creates a form owned by the application; the first becomes the main form.
    template <class T> T* CreateForm()
    {
        T* F = Create<T>(this);
        if (!FMainForm) FMainForm = F;
        return F;
    }
    TCustomForm* MainForm() const { return FMainForm; }
    void SetMainForm(TCustomForm* Value) { FMainForm = Value; }
    bool ShowMainForm = true;
    // The title set, else the program file's name without its extension.
    std::string Title() const;
    void SetTitle(const std::string& Value) { FTitle = Value; }

    // The message loop: runs until Terminate.
    void Run();
    // Handles every waiting message and queued call, then returns.
    void ProcessMessages();
    // Handles one message, or idles (and waits for the next one) when there is none.
    void HandleMessage();
    // One idle step: action updates, OnIdle and the queued calls; with Wait it then sleeps until
    // the next message.
    void Idle(bool Wait);
    void Terminate();
    bool Terminated() const { return FTerminated; }
    int ModalLevel() const { return static_cast<int>(FModalForms.size()); }

    // Runs Method on the main thread from the message loop; safe from any thread. Owner tags
    // the call for RemoveAsyncCalls.
    void QueueAsyncCall(std::function<void()> Method, const void* Owner = nullptr);
    void RemoveAsyncCalls(const void* Owner);

    // Called inside a catch block: OnException when set, else a message box.
    void HandleException(TObject* Sender);
    void ShowException(const std::exception& E);
    TExceptionEvent OnException;
    TIdleEvent OnIdle;
    // Runs at every idle step before OnIdle (the action lists' update handlers register here).
    void AddIdleHandler(const void* Owner, std::function<void()> Handler);
    void RemoveIdleHandler(const void* Owner);
    // Runs when the program becomes the active one again after another program was; AsFirst puts
    // the handler before those already there.
    void AddHandlerActivate(const void* Owner, std::function<void()> Handler, bool AsFirst = false);
    void RemoveHandlerActivate(const void* Owner);
    // The program's windows report that it became active or inactive.
    void ActiveChanged(bool Active);
    bool Active() const { return FActive; }

    // Hints: Hint is the hint of the control under the mouse; OnHint fires when it changes.
    std::string Hint;
    TNotifyEvent OnHint;
    bool ShowHint = true;
    int HintPause = 500;
    int HintHidePause = 2500;
    void HintMouseMessage(TControl* Control);
    void CancelHint();
    // A control is being freed: the application lets go of it (its pending or shown hint).
    void ControlDestroyed(const TControl* Control);
    bool HintVisible() const;

    // The utility window (timers, wake-ups, clipboard).
    TWindowHandle Handle() const { return FHandle; }

private:
    friend intptr_t UtilityWindowProc(TWindowHandle, uint32_t, uintptr_t, intptr_t);
    bool ProcessMessage();
    bool PreTranslateMessage(void* Msg);
    bool DialogKey(TWinControl* Target, uint16_t Key, TShiftState Shift);
    void DrainQueue();
    void ShowHintNow();

    TCustomForm* FMainForm = nullptr;
    std::string FTitle;
    TWindowHandle FHandle = nullptr;
    bool FTerminated = false;
    bool FInitialized = false;
    std::vector<TCustomForm*> FModalForms; // the modal loops running, innermost last
    std::vector<std::pair<const void*, std::function<void()>>> FIdleHandlers;
    std::vector<std::pair<const void*, std::function<void()>>> FActivateHandlers;
    bool FActive = false;
    TControl* FHintControl = nullptr;
    std::unique_ptr<TCustomForm> FHintWindow;
    friend class TCustomForm;
};

TApplication& Application();

// A hidden top-level window of the main thread whose every message goes to Method (which
// sets the result, calling DefWindowProc itself where it wants the default). It receives
// broadcasts such as registered shell messages. An exception in Method reaches
// Application().HandleException.
TWindowHandle AllocateHWnd(std::function<void(TMessage& Message)> Method);
void DeallocateHWnd(TWindowHandle Window);

class TScreen : public TComponent {
public:
    TScreen();
    int FormCount() const { return static_cast<int>(FForms.size()); }
    TCustomForm* Forms(int Index) const { return FForms.at(static_cast<size_t>(Index)); }
    TCustomForm* ActiveForm() const { return FActiveForm; }
    TWinControl* ActiveControl() const;
    TNotifyEvent OnActiveFormChange;
    // Called with each form once it is constructed (with its final class) and when it is
    // freed (before its destructors run, when freed by Free or its owner).
    void AddHandlerFormAdded(const void* Owner, std::function<void(TCustomForm*)> Handler);
    void AddHandlerRemoveForm(const void* Owner, std::function<void(TCustomForm*)> Handler);
    void RemoveAllHandlersOfObject(const void* Owner);

    int MonitorCount();
    // Monitors are read afresh by every call (they come and go); the results are copies.
    TMonitor Monitors(int Index);
    TMonitor PrimaryMonitor();
    TMonitor MonitorFromWindow(TWindowHandle Window);
    TMonitor MonitorFromPoint(TPoint P);
    TMonitor MonitorFromRect(const TRect& R);
    TRect WorkAreaRect();
    TRect DesktopRect();
    int Width();
    int Height();
    // The system's pixels per inch (that of the primary monitor).
    int PixelsPerInch();
    // Installed font families, sorted.
    std::vector<std::string> Fonts();
    // A cursor other than crDefault overrides every control's.
    TCursor Cursor() const { return FCursor; }
    void SetCursor(TCursor Value);
    void* Cursors(TCursor Cursor);

private:
    friend class TCustomForm;
    void RefreshMonitors();
    void AddForm(TCustomForm* F);
    void RemoveForm(TCustomForm* F);
    void NotifyFormAdded(TCustomForm* F);
    void NotifyFormRemoved(TCustomForm* F);
    void SetActiveForm(TCustomForm* F);

    std::vector<TCustomForm*> FForms;
    TCustomForm* FActiveForm = nullptr;
    std::vector<TMonitor> FMonitors;
    TCursor FCursor = crDefault;
    std::vector<std::pair<const void*, std::function<void(TCustomForm*)>>> FAdded, FRemoved;
};

TScreen& Screen();

} // namespace platform
