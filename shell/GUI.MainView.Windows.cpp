/*
 * Runs the program from a form that is never shown: its tray icon, its menu and a one-second timer
 * are what keep the program working. The constructor builds the menu and the stopped timer;
 * FormCreate makes the helper objects and loads the stored data; NormalStart, reached directly or
 * after the welcome dialog, shows the icon and starts the timer. From then on each timer tick goes
 * to the heartbeat, which calls back into this form for its steps. Settings reach the running
 * objects through ApplySettings, and work that must not run inside the caller is queued to the
 * message loop with the form as owner. FormDestroy takes things down once, dropping queued calls
 * and registered actions before the objects they reach.
 */
#include "GUI.MainView.h"

#include "Core.AutoReports.h"
#include "Core.Common.h"
#include "Core.DB.h"
#include "Core.Lang.h"
#include "Core.Legacy.h"
#include "Core.MultiSync.h"
#include "Core.NetSelection.h"
#include "Core.Notify.h"
#include "Core.PeerSync.h"
#include "Core.ProcessTrack.h"
#include "Core.Quota.h"
#include "Core.Settings.h"
#include "Core.SpeedTest.Auto.h"
#include "Core.Uptime.h"
#include "Forms.Graphics.h"
#include "General.OnlineUpdate.h"
#include "GUI.UpdatePrompts.h"
#include "GUI.Adapters.h"
#include "GUI.AppStart.h"
#include "GUI.Common.h"
#include "GUI.MainView.HotKeys.h"
#include "GUI.MainView.Notices.h"
#include "GUI.MainView.Tray.h"
#include "GUI.ProgramEvents.h"
#include "GUI.Singletons.h"
#include "GUI.LantraDraw.h"
#include "GUI.TrayGraph.h"
#include "Online.Endpoints.h"
#include "OSUtil.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Rtl.Exception.h"
#include "Rtl.StringList.h"
#include "TrayIcon.Windows.h"
#include "Windows.Taskbar.Element.h"
#include "Windows.Taskbar.h"

#include <windows.h>

#include <deque>

namespace tallyra {

using namespace platform;

namespace {

constexpr const char* HelpAddress = "https://www.brindlecomb.com/products/tallyra/help/";

// The menu's pictures by image index: the settings, an adapter's graph, the usage report, the speed
// test and the quota.
constexpr const char* MenuImages[] = {"PAGE_MAIN", "IF_ETHERNET", "PAGE_GENERAL", "STATS_SPEED", "NOTICE_QUOTA"};
// Positions in MenuImages, which FillMenuImages adds to the image list in order. Position 1, the
// adapter's picture, is written as a plain 1 in BuildGraphMenu, so inserting a name in the array
// shifts both places.
constexpr int imSettings = 0, imUsageReport = 2, imSpeedTest = 3, imQuota = 4;

// Splits the icon styles between two painters: for these three UpdateTrayGraph draws the rate
// histories, for the others UpdateTrayIcon paints a fixed picture. The argument is the raw byte of
// the setting; a value that matches no style gives false.
bool IsGraphIconKind(uint8_t Kind)
{
    const auto K = static_cast<TGraphIconKind>(Kind);
    return K == TGraphIconKind::ikHistogram || K == TGraphIconKind::ikThickBars || K == TGraphIconKind::ikThinBars;
}

// The entries of windows not built in stand hidden between the separators around them.
void ShowSeparatorsBetweenItems(TMenuItem* Parent)
{
    std::vector<TMenuEntry> Entries;
    for (int I = 0; I < Parent->Count(); ++I) {
        TMenuItem* Item = Parent->Items(I);
        Entries.push_back({Item->IsLine(), Item->Visible()});
        if (Item->Count() > 0) ShowSeparatorsBetweenItems(Item);
    }
    const std::vector<bool> Shown = MenuEntriesShown(Entries);
    // Writes back separators alone. The visibility of ordinary items belongs to their actions'
    // OnUpdate or to the widget code, and setting it here would override them.
    for (int I = 0; I < Parent->Count(); ++I)
        if (Entries[static_cast<size_t>(I)].Separator) Parent->Items(I)->SetVisible(Shown[static_cast<size_t>(I)]);
}

} // namespace

// Builds what needs no window or stored data; the rest waits for OnCreate. The timer stays off
// until NormalStart, so no tick can reach the heartbeat before FormCreate has made it.
TfmMainView::TfmMainView(TComponent* AOwner) : TForm(AOwner)
{
    SetName("fmMainView");
    SetCaption(ProductName);
    pmMain = new TPopupMenu(this);
    alMain = new TActionList(this);
    ilMain = new TImageList(this, 16, 16);
    FillMenuImages();
    pmMain->SetImages(ilMain);
    tmRead = new TTimer(this);
    tmRead->SetEnabled(false);
    tmRead->SetInterval(1000);
    tmRead->OnTimer = [this](TObject* Sender) { tmReadTimer(Sender); };
    CreateMenu();
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
    OnDestroy = [this](TObject* Sender) { FormDestroy(Sender); };
    // The notices get two callbacks in place of the form itself: one queues a call under this
    // form's ownership, so that RemoveAsyncCalls in FormDestroy drops it, the other ends the
    // program.
    FNotices = std::make_unique<TMainViewNotices>(
        [this](std::function<void()> Call) { Application().QueueAsyncCall(std::move(Call), this); },
        [this] { ExitProgram(); });
}

// A form whose creation failed is deleted plainly; its end runs here, while its members live.
TfmMainView::~TfmMainView()
{
    if (!FDestroyed) FormDestroy(this);
    // The base class destructor runs after this class's members are gone, so it must find no
    // handler that would still reach them.
    OnDestroy = nullptr;
}

// Joining alMain matters: UpdateActions on that list is what runs the OnUpdate handlers that
// decide whether an entry shows and can be used.
TAction* TfmMainView::AddAction(const char* Caption, TNotifyEvent OnExecute)
{
    auto* Action = new TAction(this);
    Action->SetCaption(Caption);
    Action->SetActionList(alMain);
    Action->OnExecute = std::move(OnExecute);
    return Action;
}

TMenuItem* TfmMainView::AddItem(TMenuItem* Parent, TAction* Action)
{
    auto* Item = new TMenuItem(this);
    Item->SetAction(Action);
    Parent->Add(Item);
    return Item;
}

TMenuItem* TfmMainView::AddSeparator(TMenuItem* Parent)
{
    auto* Item = new TMenuItem(this);
    Item->SetCaption("-");
    Parent->Add(Item);
    return Item;
}

// The menu of the tray icon. Entries whose window comes with a later layer are hidden until that
// window is registered; the taskbar widget's entries wait for the widget likewise.
void TfmMainView::CreateMenu()
{
    // Makes the click handler for one window. W and Password are copied into it because it runs
    // long after CreateMenu has returned; of the windows below, the settings alone pass true.
    auto Window = [](TMenuWindow W, bool Password) {
        return [W, Password](TObject*) { ShowSingletonForm(W, Password); };
    };
    acSpeedTest = AddAction("Speed Test", Window(TMenuWindow::SpeedTest, false));
    acUsageReport = AddAction("Usage Report", Window(TMenuWindow::UsageReport, false));
    acQuota = AddAction("Quota...", Window(TMenuWindow::Quota, false));
    acSettings = AddAction("Settings...", Window(TMenuWindow::Settings, true));
    // AutoCheck flips the mark before this handler runs, so Checked() is already the new state and
    // can be stored as it is. The taskbar entry below works the same way.
    acClickThroughMode = AddAction("Click-Through Mode", [this](TObject*) {
        GetSettings().ClickThrough = acClickThroughMode->Checked();
        GetSettings().Save();
        // The open graph windows take the new click-through state.
        NotifyProgramEvent(TProgramEvent::SettingsApplied);
    });
    acClickThroughMode->AutoCheck = true;
    acDisplayMenuBar = AddAction("Display Speed in Menu Bar", {});
    acDisplayTaskBar = AddAction("Display Speed in Taskbar", [this](TObject*) {
        GetSettings().TaskBar = acDisplayTaskBar->Checked();
        GetSettings().Save();
        ApplySettings();
    });
    acDisplayTaskBar->AutoCheck = true;
    acConnectionMonitor = AddAction("Connection Monitor", Window(TMenuWindow::ConnectionMonitor, false));
    acNetstat = AddAction("Netstat", Window(TMenuWindow::NetStat, false));
    acHelp = AddAction("Help", [](TObject*) { GetOSUtil().ShellOpen(HelpAddress); });
    // The about box is no single-instance window: its unit registers the program action.
    acAbout = AddAction("About Tallyra", [](TObject*) { RunProgramAction(TProgramAction::About); });
    acCheckUpdates = AddAction("Check for Updates", [this](TObject*) {
        // The updater exists from FormCreate until FormDestroy, while the action lives as long as
        // the form, hence the test.
        if (FOnlineUpdate) FOnlineUpdate->Check(false);
    });
    acExit = AddAction("Exit", [this](TObject*) {
        // The password is asked in this action and not in ExitProgram. TProgramAction::Exit runs
        // the action and so asks as well; QuitNow calls ExitProgram directly and does not.
        if (!PasswordAccepted()) return;
        ExitProgram();
    });
    acSpeedTest->SetImageIndex(imSpeedTest);
    acUsageReport->SetImageIndex(imUsageReport);
    acQuota->SetImageIndex(imQuota);
    acSettings->SetImageIndex(imSettings);

    const std::pair<TAction*, TMenuWindow> Windows[] = {{acSpeedTest, TMenuWindow::SpeedTest},
                                                        {acUsageReport, TMenuWindow::UsageReport},
                                                        {acQuota, TMenuWindow::Quota},
                                                        {acSettings, TMenuWindow::Settings},
                                                        {acConnectionMonitor, TMenuWindow::ConnectionMonitor},
                                                        {acNetstat, TMenuWindow::NetStat}};
    // The handlers take their own copies of the action and window, since the array ends with this
    // function while they run before each opening of the menu.
    for (const auto& [Action, W] : Windows) {
        Action->OnUpdate = [Action = Action, W = W](TObject*) {
            Action->SetEnabled(true);
            Action->SetVisible(IsMenuWindowRegistered(W));
        };
    }
    acAbout->OnUpdate = [this](TObject*) {
        acAbout->SetEnabled(true);
        acAbout->SetVisible(IsProgramActionRegistered(TProgramAction::About));
    };
    // Two separate conditions: the entry is there when opacity is enabled in the settings, and can
    // be used while at least one graph is open.
    acClickThroughMode->OnUpdate = [this](TObject*) {
        acClickThroughMode->SetEnabled(AdapterList().AnyGraphOpen());
        acClickThroughMode->SetVisible(GetSettings().EnableOpacity);
    };
    // The menu bar has no speed display on this platform.
    acDisplayMenuBar->OnUpdate = [this](TObject*) {
        acDisplayMenuBar->SetEnabled(false);
        acDisplayMenuBar->SetVisible(false);
    };
    acDisplayTaskBar->OnUpdate = [this](TObject*) {
        acDisplayTaskBar->SetEnabled(true);
        acDisplayTaskBar->SetVisible(true);
    };
    // One handler serves both actions, so it learns from Sender which of them is being updated.
    acHelp->OnUpdate = acExit->OnUpdate = [](TObject* Sender) {
        if (auto* Action = dynamic_cast<TCustomAction*>(Sender)) Action->SetEnabled(true);
    };

    TMenuItem* Root = pmMain->Items();
    // Marks the border of the adapter entries: BuildGraphMenu clears and refills everything above
    // this separator, so it has to be the first fixed item of the menu.
    pmiGraphSeparator = AddSeparator(Root);
    for (TAction* Action : {acSpeedTest, acUsageReport, acQuota, acSettings}) AddItem(Root, Action);
    AddSeparator(Root);
    for (TAction* Action : {acClickThroughMode, acDisplayMenuBar, acDisplayTaskBar}) AddItem(Root, Action);
    CreateTaskbarMenu(Root);
    AddSeparator(Root);
    for (TAction* Action : {acConnectionMonitor, acNetstat}) AddItem(Root, Action);
    AddSeparator(Root);
    AddItem(Root, acHelp);
    // This item has no action; it is the parent of the submenu with the about box, the update
    // check and the languages.
    auto* Product = new TMenuItem(this);
    Product->SetCaption(ProductName);
    Root->Add(Product);
    AddItem(Product, acAbout);
    AddItem(Product, acCheckUpdates);
    AddSeparator(Product);
    pmiLanguage = new TMenuItem(this);
    pmiLanguage->SetCaption("Language");
    Product->Add(pmiLanguage);
    AddItem(Root, acExit);
}

// Each picture at 16, 24 and 32 pixels: the menu takes the one of its resolution.
void TfmMainView::FillMenuImages()
{
    for (const char* Name : MenuImages) {
        std::vector<std::unique_ptr<TBitmap>> Sizes;
        // A size that cannot be rendered is left out and the others still serve; just a picture
        // with no size at all clears the whole list.
        for (int Pixels : {16, 24, 32})
            if (auto Bitmap = lantra::RenderResourceImage(Name, Pixels, Pixels)) Sizes.push_back(std::move(Bitmap));
        // Without its pictures (a build without the resources) the menu shows no images at all
        // rather than some at the wrong index.
        if (Sizes.empty()) {
            ilMain->Clear();
            return;
        }
        // The list borrows plain pointers from Sizes, which owns the bitmaps and frees them at the
        // end of each pass.
        std::vector<const TBitmap*> List;
        for (const auto& B : Sizes) List.push_back(B.get());
        ilMain->AddMultipleResolutions(List);
    }
}

// The order counts. The heartbeat, the hot key grabbers and the updater must exist, and the
// adapters and settings must be loaded, before StartOrWelcome at the end, since it can lead
// straight to ApplySettings, which uses them all.
void TfmMainView::FormCreate(TObject*)
{
    // The form is never shown, but its window must exist: the system asks it to close (the task
    // list, a session end) and tells it when the session ends.
    HandleNeeded();
    TrayIcon = new TTrayIcon(this);
    TrayIcon->PopupMenu = pmMain;
    if (TrayIcon->SupportsClick()) TrayIcon->OnClick = [this](TObject* Sender) { TrayIconClick(Sender); };
    TrayIcon->OnPopupOpen = [this](TObject* Sender) { TrayIconHover(Sender); };
    TrayIcon->OnPopupClose = [this](TObject* Sender) { TrayIconLeave(Sender); };
    // The steps build on each other: the hover card is closed first, UpdateActions then sets which
    // items show, and the separators are worked out from that result. Swapping the last two would
    // place separators by the state of the previous opening.
    pmMain->OnPopup = [this](TObject* Sender) {
        TrayIconLeave(Sender);
        alMain->UpdateActions();
        ShowSeparatorsBetweenItems(pmMain->Items());
    };
    alMain->UpdateActions();

    // The form is its own IHeartbeatSteps: the methods under the heartbeat heading are what the
    // heartbeat calls back, and CurrentHeartbeatOptions is handed to it afresh on each tick.
    FHeartbeat.reset(new THeartbeat(static_cast<IHeartbeatSteps&>(*this), GetMultiSync().IsCollector()));
    FHeartbeat->OnTrafficLogError = [this](const std::string& Error) { ReportTrafficLogError(Error); };
    InstallExceptionBox();
    RegisterActions();
    TrayGraph = std::make_unique<TTrayGraph>();

    FGraphHotKeyGrabber = CreateHotKeyGrabber();
    FGraphHotKeyGrabber->OnHotKey = [this](THotKeyGrabber*) { ToggleGraphs(); };
    FUsageHotKeyGrabber = CreateHotKeyGrabber();
    FUsageHotKeyGrabber->OnHotKey = [this](THotKeyGrabber*) { acUsageReport->Execute(); };
    auto Queue = [this](std::function<void()> Call) { Application().QueueAsyncCall(std::move(Call), this); };
    TellHotKeyInUse(*FGraphHotKeyGrabber, false, Queue);
    TellHotKeyInUse(*FUsageHotKeyGrabber, true, Queue);
    // The user may press the keys in the settings window: they rest while it is open.
    auto IsSettings = [](TCustomForm* Form) {
        const TSingletonForm* Settings = FindSingletonRegistration(TMenuWindow::Settings);
        return Settings && TFormKey(typeid(*Form)) == Settings->Key;
    };
    // Both screen handlers are registered with this form as owner, so that FormDestroy can remove
    // them in one call.
    Screen().AddHandlerFormAdded(this, [this, IsSettings](TCustomForm* Form) {
        if (IsSettings(Form)) ApplyHotKeys(true);
    });
    Screen().AddHandlerRemoveForm(this, [this, IsSettings](TCustomForm* Form) {
        if (IsSettings(Form)) ApplyHotKeys(false);
    });
    FOnlineUpdate = std::make_unique<TOnlineUpdate>(endpoints::VersionUrl, endpoints::DownloadUrl);
    FOnlineUpdate->Language = Lang().CurrentName();
    InstallUpdatePrompts(*FOnlineUpdate);
    // Stores the time of the check so that ApplySettings can hand it back to the updater, also
    // after a restart; without it each start would count from an old check.
    FOnlineUpdate->OnChecked = [](TOnlineUpdate& Sender) {
        GetSettings().UpdateLastAutoCheck = Sender.LastCheck;
        GetSettings().Save();
    };

    AdapterList().OnGraphChange = [this](TAdapterItemEx&) { alMain->UpdateActions(); };
    // What is pending and what the file holds add up again, under the database lock.
    AdapterList().OnMinuteSaved = [] { NotifyProgramEvent(TProgramEvent::MinuteSave); };
    GetNetSelection().Load();
    AdapterList().LoadFromDatabase();
    GetSettings().Load();
    // Before any window a user sees; a changed setting takes effect at the next start.
    FDarkMode = new TDarkMode(this);
    if (GetSettings().DarkMode) FDarkMode->Apply();
    try {
        TLegacyDeskBand::Hide();
    } catch (const EOSError&) {
        // A shell without desk bands (Wine has none) cannot be showing the old one either.
    }
    AutoReports().Load();
    BuildLanguageMenu();
    TellDatabaseFallback();
    StartOrWelcome();
}

// What the windows reach of the main view; the about box registers its own.
void TfmMainView::RegisterActions()
{
    // Wraps the menu action instead of repeating its work, so a call from another window goes
    // through the same handler as a click on the menu entry.
    auto Run = [](TAction* Action) { return [Action] { Action->Execute(); }; };
    RegisterProgramAction(TProgramAction::UsageReport, Run(acUsageReport));
    RegisterProgramAction(TProgramAction::Quota, Run(acQuota));
    RegisterProgramAction(TProgramAction::Settings, Run(acSettings));
    RegisterProgramAction(TProgramAction::SpeedTest, Run(acSpeedTest));
    RegisterProgramAction(TProgramAction::ConnectionMonitor, Run(acConnectionMonitor));
    RegisterProgramAction(TProgramAction::NetStat, Run(acNetstat));
    RegisterProgramAction(TProgramAction::CheckUpdates, Run(acCheckUpdates));
    RegisterProgramAction(TProgramAction::Help, Run(acHelp));
    RegisterProgramAction(TProgramAction::Exit, Run(acExit));
    RegisterProgramAction(TProgramAction::ToggleGraphs, [this] { ToggleGraphs(); });
    RegisterProgramAction(TProgramAction::ApplySettings, [this] { ApplySettings(); });
    RegisterProgramAction(TProgramAction::QuitNow, [this] { ExitProgram(); });
    RegisterProgramAction(TProgramAction::BuildGraphMenu, [this] { BuildGraphMenu(); });
}

// Registers an empty handler for each action of RegisterActions. The two lists must match: an
// action forgotten here would keep a call into a form that no longer exists.
void TfmMainView::UnregisterActions()
{
    for (TProgramAction Action :
         {TProgramAction::UsageReport, TProgramAction::Quota, TProgramAction::Settings, TProgramAction::SpeedTest,
          TProgramAction::ConnectionMonitor, TProgramAction::NetStat, TProgramAction::CheckUpdates,
          TProgramAction::Help, TProgramAction::Exit, TProgramAction::ToggleGraphs, TProgramAction::ApplySettings,
          TProgramAction::QuitNow, TProgramAction::BuildGraphMenu})
        RegisterProgramAction(Action, {});
}

// The database fell back to memory, or was found damaged and recovered: the user learns it at
// start, once, from the message loop.
void TfmMainView::TellDatabaseFallback()
{
    // Damage is looked at first and ends the function, so a database that was recovered brings one
    // message, not two. The texts are copied into the queued call because it runs later, from the
    // message loop.
    TTallyraDB& DB = GetDatabase();
    if (!DB.DamagedFile().empty()) {
        const std::string File = DB.RequestedFile(), Aside = DB.DamagedFile();
        const TTallyraDB::TRecovery& R = DB.Recovery();
        const std::string Detail =
            DB.Damage() + "\n" +
            Format("%d rows recovered, %d left out, %d damaged places skipped", R.Rows, R.Refused, R.Gaps);
        Application().QueueAsyncCall(
            [File, Aside, Detail] {
                ShowErrorDetail(Format(Translate("The database %s was damaged. What could still be read was copied "
                                                 "into a new file, which the program now uses; the damaged file was "
                                                 "kept as %s."),
                                       File, Aside),
                                Detail);
            },
            this);
        return;
    }
    if (!DB.InMemory()) return;
    const std::string File = DB.RequestedFile();
    const std::string Error = DB.OpenError();
    Application().QueueAsyncCall(
        [File, Error] {
            ShowErrorDetail(
                Format(Translate("The database %s cannot be used. Nothing of this run will be saved."), File), Error);
        },
        this);
}

// On a first start the adapters are found and saved before the dialog opens, so that WelcomeClosed
// has items to switch on or off. NormalStart then waits for the answer; until it runs there is no
// icon and no tick.
void TfmMainView::StartOrWelcome()
{
    if (!GetSettings().FirstStart) {
        NormalStart();
        return;
    }
    AdapterList().SyncWithInterfaces();
    AdapterList().SaveToDatabase();
    GetSettings().Save();
    Application().QueueAsyncCall(
        [this] {
            if (const TWelcomeFactory& Welcome = WelcomeDialog())
                Welcome([this](int Mode) { WelcomeClosed(Mode); });
            else
                WelcomeClosed(-1); // the dialog's default answer: the mode stays as it is
        },
        this);
}

// Mode 0 or 1 becomes the track mode; another answer, such as the -1 used when there is no dialog,
// leaves the stored one. The tests below look at the setting and not at Mode, so a stored track
// mode of 1 gets the same treatment as a chosen one.
void TfmMainView::WelcomeClosed(int Mode)
{
    TSettings& Settings = GetSettings();
    if (Mode == 0 || Mode == 1) Settings.TrackMode = static_cast<uint8_t>(Mode);
    if (Settings.TrackMode == 1) Settings.TrayHover = 6;
    Settings.Save();
    if (Settings.TrackMode == 1) {
        // In track mode 1 the akApplications items stay active and all others are switched off,
        // also those that were active before.
        for (const auto& Item : AdapterList().Items()) Item->SetActive(Item->Kind == akApplications);
        AdapterList().SaveToDatabase();
    }
    // After an import the settings are read again, and that must come before NormalStart, which
    // applies them to the running objects.
    if (TLegacyData::Import()) Settings.Load();
    NormalStart();
}

// The timer is started last, so that the first tick finds the interfaces matched, the settings
// applied and the notices wired.
void TfmMainView::NormalStart()
{
    TrayIcon->SetVisible(true);
    ApplySettings();
    RestorePinnedGraphs();
    UpdateTrayIcon();
    AdapterList().SyncWithInterfaces();
    TNotifyHandler& Notify = GetNotifyHandler();
    Notify.OnShowGraphs = [](TNotifyHandler&) {
        for (const auto& Item : AdapterList().Items())
            if (Item->Active() && !Item->HasGraph()) Item->ShowGraph();
    };
    FNotices->Wire(Notify);
    tmRead->SetEnabled(true);
}

void TfmMainView::RestorePinnedGraphs()
{
    // The pinned adapters are collected under the database lock and their windows opened after it
    // is released, so that no window is created while the lock and the query are held.
    std::deque<TAdapterItemEx*> Pinned;
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        // One statement serves all adapters: each pass binds a name, steps once and resets before
        // the next name is bound. An adapter without a row counts as not pinned.
        DB.Prepare("SELECT GRAPH_PINNED FROM ADAPTER WHERE NAME = :NAME");
        // Declared after the guard and therefore destroyed before it, so the query is closed while
        // the lock is still held.
        TQueryCloser Closer(DB);
        for (const auto& Item : AdapterList().Items()) {
            DB.BindTextByName("NAME", Item->Name);
            if (DB.Step() && DB.ColumnIntByName("GRAPH_PINNED") != 0) Pinned.push_back(Item.get());
            DB.Reset();
        }
    }
    // A pinned adapter that is not active gets no window.
    for (TAdapterItemEx* Item : Pinned)
        if (Item->Active() && !Item->HasGraph()) Item->ShowGraph();
}

void TfmMainView::FormDestroy(TObject*)
{
    // Can be reached twice, through OnDestroy and from the destructor; the second call does
    // nothing.
    if (FDestroyed) return;
    FDestroyed = true;
    // Queued calls, registered actions and the timer all lead into this form, so they are stopped
    // before the objects they use are freed.
    Application().RemoveAsyncCalls(this);
    UnregisterActions();
    tmRead->SetEnabled(false);
    TaskbarWidget.reset();
    TrayGraph.reset();
    try {
        // SessionEnding sets FSaved when its save went through, and a second save is then skipped.
        // An error is reported and the teardown goes on, since the steps below must run in either
        // case.
        if (!FSaved) AdapterList().SaveToDatabase();
    } catch (...) {
        Application().HandleException(this);
    }
    // Must follow the save, which writes out what these items still hold.
    AdapterList().Clear();
    // The screen handlers call ApplyHotKeys, which dereferences both grabbers, so they go before
    // the grabbers do.
    Screen().RemoveAllHandlersOfObject(this);
    FGraphHotKeyGrabber.reset();
    FUsageHotKeyGrabber.reset();
    FOnlineUpdate.reset();
    EndSpeedTest();
}

// A running test is aborted and its thread's last calls to the main thread are served, so that no
// such call outlives the objects it reaches.
void TfmMainView::EndSpeedTest()
{
    if (IsAutoSpeedTestRunning()) {
        AutoSpeedTest().Abort();
        // The thread may be waiting for the main thread, so a plain wait could block both. The
        // test is repeated after ProcessMessages because the run may have ended there; otherwise
        // CheckSynchronize waits up to 50 ms for the next call, which keeps the loop from
        // spinning.
        while (IsAutoSpeedTestRunning()) {
            Application().ProcessMessages();
            if (IsAutoSpeedTestRunning()) platform::CheckSynchronize(50);
        }
    }
    FreeAutoSpeedTest();
}

// Runs at start, from the settings window by way of the program action, and when the taskbar entry
// is toggled. Its steps therefore have to bear being repeated while everything is running.
void TfmMainView::ApplySettings()
{
    const TSettings& Settings = GetSettings();
    // Applied from the settings window's Apply button, the keys still rest while it stays open.
    const TSingletonForm* SettingsWindow = FindSingletonRegistration(TMenuWindow::Settings);
    ApplyHotKeys(SettingsWindow && FindSingletonForm(SettingsWindow->Key));
    BuildGraphMenu();
    GetDatabase().ResetHourStatus();
    acDisplayTaskBar->SetChecked(Settings.TaskBar);
    // Queued because the request may come from the menu that the widget itself opened; freeing the
    // widget at once could pull it away under its own handler.
    Application().QueueAsyncCall([this] { ApplyTaskbarWidget(); }, this);
    // The icon is told to report hovering just when the setting asks for a card and a pop-up is
    // registered to show it.
    TrayIcon->SetHoverPopup(Settings.TrayHover != 0 && TrayPopup().Show);
    // 1 is left and 2 is right. With another value neither entry is checked here.
    if (Settings.TaskAnchor == 1) acTaskbarAnchorLeft->SetChecked(true);
    if (Settings.TaskAnchor == 2) acTaskbarAnchorRight->SetChecked(true);
    acTaskShowRates->SetChecked(Settings.TaskShowRates);
    acTaskShowGraph->SetChecked(Settings.TaskShowGraph);
    acTaskShowLabels->SetChecked(Settings.TaskShowLabels);
    acClickThroughMode->SetChecked(Settings.ClickThrough);
    alMain->UpdateActions();
    const std::string RangesError = ApplyCustomRanges(Settings.Hidden->CustomRanges);
    if (!RangesError.empty())
        Application().QueueAsyncCall(
            [RangesError] { ShowErrorDetail(Translate("The custom address ranges cannot be used."), RangesError); },
            this);
    // Both services need their own setting and the heartbeat's permission. PauseCollection and
    // ResumeCollection switch them later, when that permission changes.
    const bool Allowed = Heartbeat().IsMonitoringAllowed();
    Uptime().SetActive(Settings.EnableUptime && Allowed);
    PeerSync().SetActive(Settings.EnablePeerSync && Allowed);
    GetNotifyHandler().ResetWindow();
    // The updater must hold the switch and the last check before CheckAutomatically, which takes
    // no arguments and has nothing else from here to go by.
    FOnlineUpdate->AutoCheck = Settings.EnableUpdateAutoCheck;
    FOnlineUpdate->LastCheck = Settings.UpdateLastAutoCheck;
    FOnlineUpdate->CheckAutomatically();
    UpdateTrayIcon();
    // Sent last, so that the listeners find the new settings already in force.
    NotifyProgramEvent(TProgramEvent::SettingsApplied);
}

void TfmMainView::ApplyHotKeys(bool Suspended)
{
    // The namespace is needed: inside the class the plain name finds this member, which hides the
    // free function of the same name.
    tallyra::ApplyHotKeys(*FGraphHotKeyGrabber, *FUsageHotKeyGrabber, GetSettings().GraphHotkey,
                          GetSettings().UsageHotkey, Suspended);
}

void TfmMainView::ExitProgram()
{
    Close();
}

// ---- heartbeat -----------------------------------------------------------------------------

void TfmMainView::tmReadTimer(TObject*)
{
    // The notices are looked at after the tick, once the heartbeat has run its steps for this
    // second.
    Heartbeat().Tick(CurrentHeartbeatOptions());
    ShowWaitingNotices();
}

bool TfmMainView::NetworkRuleHolds()
{
    // A NetSelection of 0 means no rule, so it holds without the current network being looked up.
    return GetSettings().NetSelection == 0 || GetNetSelection().CheckCurrentNetwork();
}

bool TfmMainView::IsCollector()
{
    return IsCollectingInstance();
}

bool TfmMainView::AnyDeviceFailed()
{
    return AdapterList().AnyDeviceFailed;
}

// Goes by the settings instead of switching on whatever PauseCollection switched off, so a service
// the user has disabled stays off.
void TfmMainView::ResumeCollection()
{
    Uptime().SetActive(GetSettings().EnableUptime);
    PeerSync().SetActive(GetSettings().EnablePeerSync);
}

void TfmMainView::PauseCollection()
{
    Uptime().SetActive(false);
    PeerSync().SetActive(false);
    AdapterList().ResetActiveItems();
}

void TfmMainView::SyncWithInterfaces()
{
    AdapterList().SyncWithInterfaces();
}

void TfmMainView::CheckNotifications()
{
    GetNotifyHandler().Check(AdapterList().InHistory.GetItem(0), AdapterList().OutHistory.GetItem(0));
}

void TfmMainView::WriteTrafficLog()
{
    const THidden& Hidden = *GetSettings().Hidden;
    // An empty file name turns the log off.
    if (Hidden.GraphDataFile.empty()) return;
    // Expanded at each write, so the setting may hold environment variables, as in
    // "%TEMP%\traffic.txt".
    const std::string Path = GetOSUtil().ExpandEnvironment(Hidden.GraphDataFile);
    // The same period goes into both sums, so the received and sent figures of one line cover the
    // same span.
    const uint64_t Received = SumNewest(AdapterList().InHistory, Hidden.GraphDataPeriod);
    const uint64_t Sent = SumNewest(AdapterList().OutHistory, Hidden.GraphDataPeriod);
    AppendTrafficLog(Path, TrafficLogLine(Now(), Received, Sent, LocaleFormatSettings()));
}

void TfmMainView::ReportTrafficLogError(const std::string& Error)
{
    // Shown from the message loop, so that the second that failed runs to its end first.
    const std::string Path = GetOSUtil().ExpandEnvironment(GetSettings().Hidden->GraphDataFile);
    Application().QueueAsyncCall([this, Path, Error] { FNotices->ShowErrorNotice(Path, Error); }, this);
}

void TfmMainView::MinuteSave()
{
    // The windows hear of it once the save is committed (OnMinuteSaved), not as it starts.
    AdapterList().MinuteSave();
}

void TfmMainView::ReportMinuteSave()
{
    AdapterList().ReportMinuteSave();
}

void TfmMainView::CheckQuotaReminder()
{
    FNotices->CheckQuotaReminder(Now());
}

void TfmMainView::RunDueReports()
{
    AutoReports().RunDue();
}

// Does nothing for the picture styles, which UpdateTrayIcon paints; otherwise the two would
// overwrite each other's icon. The size is asked for at each drawing, so a changed icon size is
// followed.
void TfmMainView::UpdateTrayGraph()
{
    if (!IsGraphIconKind(GetSettings().GraphIconKind)) return;
    int Width = 0, Height = 0;
    TrayIcon->GetIconSize(Width, Height);
    TrayGraph->SetSize(Width, Height);
    TrayGraph->Draw(AdapterList().InHistory, AdapterList().OutHistory);
    TBitmap Bitmap;
    TrayGraph->CopyTo(Bitmap);
    TrayIcon->Icon().FromBitmap(Bitmap);
}

void TfmMainView::StartScheduledSpeedTest()
{
    // The service decides again from the same tick and settings, and knows whether it can start.
    CheckSpeedTestSchedule(Heartbeat().Ticks(), IsCollector());
}

void TfmMainView::UpdateOpenWindows()
{
    if (TaskbarWidget) TaskbarWidget->Heartbeat();
    NotifyProgramEvent(TProgramEvent::Heartbeat);
}

void TfmMainView::UpdateTrayIcon()
{
    if (!TrayIcon) return;
    auto Kind = static_cast<TGraphIconKind>(GetSettings().GraphIconKind);
    // A style this version does not know (stored by a later one, or damaged) shows the default
    // picture: without one the program would have no icon to be reached by.
    if (Kind > TGraphIconKind::ikThinBars) Kind = TGraphIconKind::ikColor;
    const char* Resource = Kind == TGraphIconKind::ikMonoDark    ? "MAIN_ICON_MONO_DARK"
                           : Kind == TGraphIconKind::ikMonoLight ? "MAIN_ICON_MONO_LIGHT"
                           : Kind == TGraphIconKind::ikColor     ? "MAIN_ICON"
                                                                 : nullptr;
    // The graph styles end here without a picture: UpdateTrayGraph draws their icon with the next
    // heartbeat.
    if (!Resource) return;
    int Width = 0, Height = 0;
    TrayIcon->GetIconSize(Width, Height);
    const THeartbeat* Beat = FHeartbeat.get();
    const bool Failed = Beat && Beat->LastDeviceFailed();
    // The colour icon turns grey while collection is paused, a device has failed or another
    // instance collects. The mono icons never turn grey, but Failed is passed on for them too.
    const bool Grey = Kind == TGraphIconKind::ikColor && Beat && (Beat->Paused() || Failed || !Beat->LastCollector());
    TBitmap Bitmap;
    DrawTrayPicture(Bitmap, nullptr, Resource, Width, Height, Grey, Failed);
    TrayIcon->Icon().FromBitmap(Bitmap);
}

// ---- tray menu and handlers ----------------------------------------------------------------

void TfmMainView::TrayIconClick(TObject*)
{
    // A click while the card is open just closes it, and the chosen action needs another click.
    // The taskbar widget uses this handler too, so both behave alike.
    const TTrayPopupHandlers& Popup = TrayPopup();
    if (Popup.IsShown && Popup.IsShown()) {
        Popup.Close();
        return;
    }
    RunTrayAction(GetSettings().TrayClick);
}

void TfmMainView::RunTrayAction(uint8_t TrayClick)
{
    // The track mode takes part in the choice, so one TrayClick value can lead to different
    // commands. Windows are opened by way of the menu's actions, which keeps a click and the menu
    // entry on one path.
    const TTrayAction Action = TrayClickAction(TrayClick, GetSettings().TrackMode);
    switch (Action.Command) {
    case TTrayCommand::Card:
        ShowTrayPopup(Action.CardKind);
        break;
    case TTrayCommand::UsageReport:
        acUsageReport->Execute();
        break;
    case TTrayCommand::ToggleGraphs:
        ToggleGraphs();
        break;
    case TTrayCommand::Quota:
        acQuota->Execute();
        break;
    case TTrayCommand::Netstat:
        acNetstat->Execute();
        break;
    case TTrayCommand::ConnectionMonitor:
        acConnectionMonitor->Execute();
        break;
    case TTrayCommand::None:
        break;
    }
}

void TfmMainView::TrayIconHover(TObject*)
{
    const int Card = TrayHoverCard(GetSettings().TrayHover, GetSettings().TrackMode);
    // Card 0, the rate, is a valid kind, so the test is for not negative; -1 stands for no card.
    if (Card >= 0) ShowTrayPopup(Card);
}

void TfmMainView::TrayIconLeave(TObject*)
{
    const TTrayPopupHandlers& Popup = TrayPopup();
    if (Popup.IsShown && Popup.IsShown()) Popup.Close();
}

void TfmMainView::ShowTrayPopup(int Kind)
{
    const TTrayPopupHandlers& Popup = TrayPopup();
    if (!Popup.Show) return;
    // The pop-up gets a function instead of finished HTML, so it can ask for the card again, or
    // for another kind, and get the figures of that moment.
    Popup.Show(Kind, [this](int CardKind) { return BuildTrayCard(CardKind); });
}

std::string TfmMainView::BuildTrayCard(int Kind)
{
    return BuildTrayCardHtml(Kind, AdapterList(), GetDatabase(), ProcessTrack(), Now());
}

void TfmMainView::ToggleGraphs()
{
    TAdapterListEx& List = AdapterList();
    // Read once before the loop, because opening the first graph would change the answer for the
    // rest. With three active adapters and one graph open, the call closes that one and opens
    // none; the next call opens all three.
    const bool AnyOpen = List.AnyGraphOpen();
    for (const auto& Item : List.Items()) {
        if (!Item->Active()) continue;
        if (!AnyOpen)
            Item->ShowGraph();
        else if (Item->HasGraph())
            Item->CloseGraph();
    }
}

void TfmMainView::BuildGraphMenu()
{
    TMenuItem* Root = pmMain->Items();
    // The separator's index is the number of adapter entries above it. With two adapters it goes
    // 2, 1, 0 as the top item is taken out and freed.
    while (Root->IndexOf(pmiGraphSeparator) > 0) {
        TMenuItem* Item = Root->Items(0);
        Root->Remove(Item);
        Item->Free();
    }
    int Active = 0;
    for (const auto& Adapter : AdapterList().Items()) {
        if (!Adapter->Active()) continue;
        ++Active;
        auto* Item = new TMenuItem(this);
        Item->SetCaption(Adapter->GetDisplayName());
        Item->SetChecked(Adapter->HasGraph());
        Item->ImageIndex = 1;
        // The address serves as an identity only: GraphMenuClick compares it with the adapters of
        // the list and does not follow it, so an entry whose adapter has left the list cannot
        // reach freed memory.
        Item->Tag = reinterpret_cast<intptr_t>(Adapter.get());
        Item->OnClick = [this](TObject* Sender) { GraphMenuClick(Sender); };
        // Each entry goes in at the top, so the menu shows the adapters in the reverse of the
        // list's order: A, B, C reads C, B, A.
        Root->Insert(0, Item);
    }
    // Without an active adapter a greyed entry stands above the separator, to tell the user why
    // there are no graphs to open.
    if (Active == 0) {
        auto* Item = new TMenuItem(this);
        Item->SetCaption(Translate("Not Configured"));
        Item->SetEnabled(false);
        Item->ImageIndex = 1;
        Root->Insert(0, Item);
    }
}

void TfmMainView::GraphMenuClick(TObject* Sender)
{
    auto* Item = dynamic_cast<TMenuItem*>(Sender);
    if (!Item) return;
    for (const auto& Adapter : AdapterList().Items()) {
        if (reinterpret_cast<intptr_t>(Adapter.get()) != Item->Tag) continue;
        if (Adapter->HasGraph())
            Adapter->CloseGraph();
        else
            Adapter->ShowGraph();
        return;
    }
}

// LanguageClick takes the caption as the language's name, so the names must be used as captions
// untranslated.
void TfmMainView::BuildLanguageMenu()
{
    pmiLanguage->Clear();
    TStringList Names;
    Lang().GetLanguageNames(Names);
    for (int I = 0; I < Names.Count(); ++I) {
        auto* Item = new TMenuItem(this);
        Item->SetCaption(Names[I]);
        Item->RadioItem = true;
        Item->SetChecked(Names[I] == Lang().CurrentName());
        Item->OnClick = [this](TObject* Sender) { LanguageClick(Sender); };
        pmiLanguage->Add(Item);
    }
}

void TfmMainView::LanguageClick(TObject* Sender)
{
    auto* Item = dynamic_cast<TMenuItem*>(Sender);
    if (!Item) return;
    Item->SetChecked(true);
    TSettings& Settings = GetSettings();
    // Two questions are kept apart: whether the stored choice changed, and whether it differs from
    // the language now loaded. Running in A and choosing B sends the event and asks for a restart;
    // choosing B again asks without the event; going back to A sends the event but asks nothing.
    const bool Changed = Settings.CurrLang != Item->Caption();
    Settings.CurrLang = Item->Caption();
    Settings.Save();
    if (Changed) NotifyProgramEvent(TProgramEvent::LanguageChanged);
    if (Settings.CurrLang != Lang().CurrentName()) PromptRestart([this] { ExitProgram(); });
}

// ---- taskbar widget ------------------------------------------------------------------------

void TfmMainView::CreateTaskbarMenu(TMenuItem* Root)
{
    // Makes the handler for a yes/no widget setting, with Field naming the member to store. Action
    // is captured by reference because the handler is built before AddAction has returned the
    // pointer it will need.
    auto Option = [this](bool TSettings::*Field, TAction*& Action) {
        return [this, Field, &Action](TObject*) {
            GetSettings().*Field = Action->Checked();
            GetSettings().Save();
            if (TaskbarWidget) TaskbarWidget->ApplySettings();
        };
    };
    // Value is what TaskAnchor stores, 1 for left and 2 for right. Action is a reference for the
    // same reason as above, and the widget is adjusted from the message loop once the menu has
    // finished.
    auto Anchor = [this](uint8_t Value, TAction*& Action) {
        return [this, Value, &Action](TObject*) {
            Action->SetChecked(true);
            GetSettings().TaskAnchor = Value;
            GetSettings().Save();
            Application().QueueAsyncCall([this] { ApplyTaskbarWidget(); }, this);
        };
    };
    acTaskbarAnchorRight = AddAction("Show on Right", Anchor(2, acTaskbarAnchorRight));
    acTaskbarAnchorLeft = AddAction("Show on Left", Anchor(1, acTaskbarAnchorLeft));
    // One shared group, so that checking one side unchecks the other. The display entries that
    // WidgetCreated adds use group 2 and leave this pair alone.
    for (TAction* A : {acTaskbarAnchorRight, acTaskbarAnchorLeft}) A->GroupIndex = 1;
    acTaskShowGraph = AddAction("Display the Graph", Option(&TSettings::TaskShowGraph, acTaskShowGraph));
    acTaskShowLabels = AddAction("Display the Graph Labels", Option(&TSettings::TaskShowLabels, acTaskShowLabels));
    acTaskShowRates = AddAction("Display Upload/Download Rates", Option(&TSettings::TaskShowRates, acTaskShowRates));
    for (TAction* A : {acTaskShowGraph, acTaskShowLabels, acTaskShowRates}) A->AutoCheck = true;
    // The anchor entries show just for a widget that uses automation, and each is enabled when the
    // widget can stand on that side. Without a widget they are hidden and disabled.
    auto AnchorUpdate = [this](TAction*& Action, bool Left) {
        return [this, &Action, Left](TObject*) {
            Action->SetVisible(acDisplayTaskBar->Checked() && TaskbarWidget && TaskbarWidget->UsesAutomation());
            Action->SetEnabled(TaskbarWidget &&
                               (Left ? TaskbarWidget->CanAnchorLeft() : TaskbarWidget->CanAnchorRight()));
        };
    };
    acTaskbarAnchorLeft->OnUpdate = AnchorUpdate(acTaskbarAnchorLeft, true);
    acTaskbarAnchorRight->OnUpdate = AnchorUpdate(acTaskbarAnchorRight, false);
    acTaskShowRates->OnUpdate = [this](TObject*) {
        acTaskShowRates->SetVisible(true);
        acTaskShowRates->SetEnabled(acDisplayTaskBar->Checked());
    };
    acTaskShowGraph->OnUpdate = [this](TObject*) {
        acTaskShowGraph->SetVisible(true);
        acTaskShowGraph->SetEnabled(acDisplayTaskBar->Checked() && GetSettings().LineType != 2);
    };
    // The labels belong to the graph, so they need the graph's own mark as well as the conditions
    // of the entry above.
    acTaskShowLabels->OnUpdate = [this](TObject*) {
        acTaskShowLabels->SetVisible(true);
        acTaskShowLabels->SetEnabled(acDisplayTaskBar->Checked() && acTaskShowGraph->Checked() &&
                                     GetSettings().LineType != 2);
    };

    pmiTaskbarWidgetSettings = new TMenuItem(this);
    pmiTaskbarWidgetSettings->SetCaption("Taskbar Widget Settings");
    // This item has no action to update it: WidgetCreated shows it and FreeTaskbarWidget hides it
    // again.
    pmiTaskbarWidgetSettings->SetVisible(false);
    Root->Add(pmiTaskbarWidgetSettings);
    for (TAction* A : {acTaskbarAnchorRight, acTaskbarAnchorLeft})
        AddItem(pmiTaskbarWidgetSettings, A)->RadioItem = true;
    AddSeparator(pmiTaskbarWidgetSettings);
    for (TAction* A : {acTaskShowGraph, acTaskShowLabels, acTaskShowRates}) AddItem(pmiTaskbarWidgetSettings, A);
}

// Brings the widget in line with the setting and may be called at any time. Turned on without a
// widget, it creates one; turned off with one, it frees it; a widget that stays or is new takes
// the settings and its place; off without one, nothing happens.
void TfmMainView::ApplyTaskbarWidget()
{
    const TSettings& Settings = GetSettings();
    if (Settings.TaskBar && !TaskbarWidget) {
        TWidgetEvents Events;
        Events.Click = [this](TObject* Sender) { TrayIconClick(Sender); };
        Events.Hover = [this](TObject* Sender) { TrayIconHover(Sender); };
        Events.Leave = [this](TObject* Sender) { TrayIconLeave(Sender); };
        Events.ContextPopup = [this](TObject* Sender) {
            TrayIconLeave(Sender);
            POINT P{};
            GetCursorPos(&P);
            // Windows closes a pop-up menu on a click elsewhere only if its owner is the
            // foreground window; without this call the menu would stay open.
            SetForegroundWindow(static_cast<HWND>(Handle()));
            pmMain->Popup(P.x, P.y);
        };
        TaskbarWidget = std::make_unique<TTaskbarElement>([this](TTaskbarElement& W) { WidgetCreated(W); },
                                                          [this](TTaskbarElement& W) { WidgetFailed(W); }, Events);
    }
    if (!Settings.TaskBar && TaskbarWidget) FreeTaskbarWidget();
    if (TaskbarWidget) {
        TaskbarWidget->ApplySettings();
        TaskbarWidget->Reposition();
    }
}

void TfmMainView::FreeTaskbarWidget()
{
    TaskbarWidget.reset();
    // The entries of this submenu act on the widget, so they go with it.
    pmiTaskbarWidgetSettings->SetVisible(false);
}

void TfmMainView::WidgetCreated(TTaskbarElement& Sender)
{
    pmiTaskbarWidgetSettings->SetVisible(true);
    // The display entries are built once, though a widget can be created many times. With a single
    // display the flag stays false, so the next widget looks again and finds one that was plugged
    // in since.
    if (FMonitorItemsBuilt || !Sender.UsesAutomation()) return;
    TMultimonTray& Tray = MultimonTray();
    Tray.BeginRead();
    if (Tray.Count() > 1) {
        FMonitorItemsBuilt = true;
        // The chosen layout item is compared by address, so the lookup and the comparisons must
        // lie in the same BeginRead and EndRead pair.
        const TTaskbarLayoutItem* Chosen = Tray.FindByMonitor(GetSettings().TaskMonitor);
        for (int I = 0; I < Tray.Count(); ++I) {
            auto* Item = new TMenuItem(this);
            Item->SetCaption(Format(Translate("Display %u"), unsigned(I + 1)));
            Item->RadioItem = true;
            Item->GroupIndex = 2;
            Item->SetChecked(Tray.Items(I) == Chosen);
            // Counts from 0 while the caption counts from 1: "Display 1" carries Tag 0.
            Item->Tag = I;
            Item->OnClick = [this](TObject* S) { MonitorMenuClick(S); };
            pmiTaskbarWidgetSettings->Add(Item);
        }
    }
    Tray.EndRead();
}

void TfmMainView::WidgetFailed(TTaskbarElement& Widget)
{
    if (&Widget != TaskbarWidget.get()) return;
    // The widget is calling from its own queued call: it is freed after that has returned.
    Application().QueueAsyncCall(
        [this, &Widget] {
            // Tested again because the widget may have been freed or replaced while the call was
            // waiting. Just the address is compared, so a widget that is gone is not touched.
            if (&Widget != TaskbarWidget.get()) return;
            FreeTaskbarWidget();
            // The entry and the stored setting are switched off too, so that neither the next
            // ApplySettings nor the next start tries the failed widget again.
            acDisplayTaskBar->SetChecked(false);
            GetSettings().TaskBar = false;
            GetSettings().Save();
        },
        this);
}

void TfmMainView::MonitorMenuClick(TObject* Sender)
{
    auto* Item = dynamic_cast<TMenuItem*>(Sender);
    if (!Item) return;
    Item->SetChecked(true);
    TMultimonTray& Tray = MultimonTray();
    Tray.BeginRead();
    // The entries are not rebuilt when displays change, so an index may point past the end by now;
    // the stored display then stays. The name is saved and not the index, since the order of the
    // displays can change.
    if (Item->Tag >= 0 && Item->Tag < Tray.Count())
        GetSettings().TaskMonitor = Tray.Items(static_cast<int>(Item->Tag))->MonitorName;
    Tray.EndRead();
    if (TaskbarWidget) TaskbarWidget->RequestRebuild();
    GetSettings().Save();
}

// ---- session end ---------------------------------------------------------------------------

// The system may end the process as soon as WM_ENDSESSION returns, so the data is saved here.
void TfmMainView::SessionEnding()
{
    // Stopped first, so that no tick adds to the data while it is saved or afterwards.
    tmRead->SetEnabled(false);
    try {
        AdapterList().SaveToDatabase();
        // Set after the save has returned, so a save that threw leaves it false and FormDestroy
        // tries once more.
        FSaved = true;
    } catch (const std::exception&) {
        // A save that fails here cannot be shown any more; the pending bytes stay for FormDestroy.
    }
    Application().Terminate();
}

void TfmMainView::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_QUERYENDSESSION:
        // TRUE lets the session end. Nothing is saved yet, because another program may still
        // refuse and the session then goes on.
        Message.Result = TRUE;
        return;
    case WM_ENDSESSION:
        // WParam is zero when the session end was called off; the program then carries on with its
        // timer running.
        if (Message.WParam) SessionEnding();
        Message.Result = 0;
        return;
    default:
        TForm::WndProc(Message);
    }
}

} // namespace tallyra
