/*
 * Shows the system's open connections in a filterable tree, with program icons, country flags and
 * transfer rates. Each heartbeat reads the connection table again, takes a snapshot of the
 * per-process rates and hands both to FList, which keeps the rows and calls back into the window
 * for image indexes. Icons and flags end up in one image list, FImages, with a map for each kind
 * from its source to its index there. Flags need a database on disk; when none loads and its
 * folder is writable, a label offers the download, and a successful one reopens the database in
 * place.
 */
#include "GUI.NetStat.h"

#include "Core.Common.h"
#include "Core.Formatter.h"
#include "Core.GeoLocation.h"
#include "Core.Lang.h"
#include "Core.ProcessTrack.Windows.h"
#include "Core.Settings.h"
#include "GUI.Common.h"
#include "GUI.LantraDraw.h"
#include "GUI.ProcessIcon.h"
#include "GUI.ProcessLookup.h"
#include "GUI.ProcessProperties.h"
#include "GUI.Singletons.h"
#include "OSUtil.h"
#include "Online.Endpoints.h"
#include "Ramulo.Control.h"
#include "Ramulo.Header.h"
#include "Ramulo.Painting.h"
#include "Rtl.Format.h"

#include <windows.h>

#include <algorithm>
#include <cstring>

namespace tallyra {

using namespace platform;

namespace {

// The folder of the running executable in UTF-8, without a trailing separator: "C:\Apps\tool.exe"
// gives "C:\Apps". A path without a separator gives ".".
std::string ProgramFolder()
{
    wchar_t Module[MAX_PATH] = {};
    const DWORD N = GetModuleFileNameW(nullptr, Module, MAX_PATH);
    std::wstring Path(Module, N);
    const size_t Slash = Path.find_last_of(L"\\/");
    Path = Slash == std::wstring::npos ? L"." : Path.substr(0, Slash);
    // The first call only measures. With the length passed explicitly no terminator is counted, so
    // the string gets exactly the bytes the second call writes.
    const int Bytes =
        WideCharToMultiByte(CP_UTF8, 0, Path.c_str(), static_cast<int>(Path.size()), nullptr, 0, nullptr, nullptr);
    std::string Out(static_cast<size_t>(Bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, Path.c_str(), static_cast<int>(Path.size()), Out.data(), Bytes, nullptr, nullptr);
    return Out;
}

// Copies a picture into a W by H block of four bytes a pixel, the shape FImages takes. A larger
// picture is cut off; a smaller one leaves zeros to its right and below. A 16x11 picture in 16x16
// fills 704 of the 1024 bytes.
std::vector<uint8_t> BitmapPixels(const TBitmap& Bitmap, int W, int H)
{
    std::vector<uint8_t> Bytes(static_cast<size_t>(W) * H * 4, 0);
    const int CW = std::min(W, Bitmap.Width()), CH = std::min(H, Bitmap.Height());
    // Row by row, because the target's rows are W pixels apart even where the bitmap is narrower.
    for (int Y = 0; Y < CH; ++Y)
        std::memcpy(Bytes.data() + static_cast<size_t>(Y) * W * 4, Bitmap.ScanLine(Y), static_cast<size_t>(CW) * 4);
    return Bytes;
}

} // namespace

// The transfer runs on a thread of its own; the window hears of its progress and end through queued
// calls, and a window that closed first (having cancelled the fetcher) hears nothing.
struct TfmNetStat::TDownload {
    TGeoLocationFetcher Fetcher;
    // A progress call is queued only when none is waiting, so a fast transfer cannot flood the
    // main thread; the call shows the latest count.
    std::atomic<bool> ProgressQueued{false};
    std::thread Worker;
};

// Returned by reference so that callers can set it. Empty stands for the program's own folder, a
// choice made at each place of use.
std::string& TfmNetStat::DatabaseFolder()
{
    static std::string Folder;
    return Folder;
}

// Asked once for each download; the worker shares the object it returns until the transfer ends.
std::function<std::unique_ptr<IGeoHttp>()>& TfmNetStat::HttpFactory()
{
    static std::function<std::unique_ptr<IGeoHttp>()> Factory = [] { return std::make_unique<TGeoUrlHttp>(); };
    return Factory;
}

std::string& TfmNetStat::DownloadUrl()
{
    static std::string Url = endpoints::GeoDataUrl;
    return Url;
}

TfmNetStat::TfmNetStat(TComponent* AOwner) : TForm(AOwner)
{
    SetCaption(Translate("Netstat"));
    Position = poScreenCenter;
    SetClientSize(765, 461);
    SetBorderWidth(12);
    // Closing frees the form, so the destructor has to cope with a download still running.
    OnClose = [](TObject*, TCloseAction& Action) { Action = caFree; };

    edFind = new TEdit(this);
    edFind->SetParent(this);
    edFind->SetAlign(alTop);
    edFind->SetTextHint(Translate("Find..."));
    edFind->BorderSpacing.Bottom = 8;
    edFind->OnChange = [this](TObject*) { FList.SetFilterText(edFind->Text()); };

    lbEnableGeolocation = new TLabel(this);
    lbEnableGeolocation->SetParent(this);
    lbEnableGeolocation->SetAlign(alBottom);
    lbEnableGeolocation->BorderSpacing.Top = 4;
    lbEnableGeolocation->SetCaption(Translate("Download IP address database and enable geolocation"));
    lbEnableGeolocation->Font().SetStyle(fsBold | fsUnderline);
    lbEnableGeolocation->SetCursor(crHandPoint);
    lbEnableGeolocation->OnClick = [this](TObject*) { StartDownload(); };

    auto Tree = std::make_unique<TRamuloStringTree>();
    stNetStat = Tree.get();
    // The control takes ownership of the tree; stNetStat stays behind as a plain pointer to it.
    stNetStatControl = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stNetStatControl->SetParent(this);
    stNetStatControl->SetAlign(alClient);

    auto* Actions = new TActionList(this);
    const auto AddAction = [&](const char* Caption, TNotifyEvent Execute) {
        auto* A = new TAction(this);
        A->SetCaption(Translate(Caption));
        A->SetActionList(Actions);
        A->OnExecute = std::move(Execute);
        // Captures A by value, since the handler outlives this call. The actions still check the
        // selection themselves when they run.
        A->OnUpdate = [this, A](TObject*) { A->SetEnabled(FList.Selected() != nullptr); };
        return A;
    };
    acProperties = AddAction("Properties", [this](TObject*) {
        const TNetStatItemEx* I = FList.Selected();
        if (!I) return;
        auto* Properties = Create<TfmProcessProperties>(this);
        Properties->AddProperty(Translate("Process ID"), std::to_string(I->Item.ProcessId));
        Properties->AddProperty(Translate("Application"), I->Item.ModulePath);
        std::string Description;
        if (!I->Item.ModulePath.empty() &&
            DefaultProcessCollectorOS().GetFileDescription(I->Item.ModulePath, Description) && !Description.empty())
            Properties->AddProperty(Translate("Description"), Description);
        Properties->Show();
    });
    acOpenLocation = AddAction("Open File Location", [this](TObject*) {
        if (const TNetStatItemEx* I = FList.Selected()) ProcessLookup().OpenFileLocation(I->Item.ModulePath);
    });
    acSearchWeb = AddAction("Search the Web", [this](TObject*) {
        if (const TNetStatItemEx* I = FList.Selected()) ProcessLookup().SearchWeb(I->Item.ModuleName);
    });
    pmNetstat = new TPopupMenu(this);
    for (TAction* A : {acProperties, acOpenLocation, acSearchWeb}) {
        auto* Item = new TMenuItem(this);
        Item->SetAction(A);
        pmNetstat->Items()->Add(Item);
    }
    stNetStatControl->SetPopupMenu(pmNetstat);

    // The table: by program name, owned rows only, TCP only listening or established.
    FTable = CreateNetStat();
    FTable->SortBy = 1;
    FTable->SkipUnowned = true;
    FTable->StateMask = static_cast<uint16_t>((1u << tsListen) | (1u << tsEstab));

    FIcons = new TProcessIconCache(this);
    FImages = std::make_unique<ramulo::TTreeImageList>(FIcons->Width(), FIcons->Height());
    // Setup adds the columns, so it has to come before they are hidden or moved below.
    FList.Setup(*stNetStat);
    stNetStat->Images = FImages.get();
    FList.ProgramIcon = [this](const std::string& Path) { return IconIndex(Path); };
    FList.CountryFlag = [this](const std::string& Address) { return FlagIndex(Address); };
    auto& Columns = stNetStat->Header().Columns();
    const bool Rates = GetSettings().TrackMode == 1;
    Columns[ncUpload].SetVisible(Rates);
    Columns[ncDownload].SetVisible(Rates);
    // Only the places on screen change: download moves to position 5 and upload to 6. The column
    // indexes stay, so texts, sorting and colours still find their column.
    if (GetSettings().DisplayOrder == 0) {
        Columns[ncDownload].SetPosition(ncUpload);
        Columns[ncUpload].SetPosition(ncDownload);
    }
    stNetStat->OnPaintText = [](ramulo::TRamuloCustomStringTree&, ramulo::TTreeDrawingCanvas& Canvas, PRamuloNode,
                                TColumnIndex Column, ramulo::TRamuloStringTextType) {
        const TColor C = Column == ncUpload ? GetSettings().SendColor : GetSettings().RecvColor;
        if (Column == ncUpload || Column == ncDownload) Canvas.Font.Color = lantra::ColorToWebColor(C);
    };

    // Opened before the label is decided on, as DatabaseLoaded looks at FGeo. The folder tested
    // for writing is the one the download would be stored in.
    OpenDatabase();
    lbEnableGeolocation->SetVisible(
        !DatabaseLoaded() &&
        GetOSUtil().IsDirectoryWritable(DatabaseFolder().empty() ? ProgramFolder() : DatabaseFolder()));
    SetActiveControl(edFind);
    Life.On(TProgramEvent::Heartbeat, [this] { RefreshRows(); });
    // Fills the list at once instead of leaving it empty until the first heartbeat.
    RefreshRows();
}

TfmNetStat::~TfmNetStat()
{
    // A running download is cancelled and left to end on its own; nothing it does reaches here.
    if (FDownload) {
        FDownload->Fetcher.Terminate();
        // Destroying a std::thread that is still joinable ends the program. Once detached, the
        // worker keeps the download alive through its own shared pointer.
        if (FDownload->Worker.joinable()) FDownload->Worker.detach();
    }
    // Queued calls hold a bare pointer to this window, so those still waiting must go before it
    // does.
    Application().RemoveAsyncCalls(this);
}

void TfmNetStat::DoShow()
{
    TForm::DoShow();
    // The longest IPv4 endpoint text, 21 characters, stands in for the real rows when the columns
    // are sized, before the form grows.
    stNetStat->SetColumnSample(ncLocalAddress, "255.255.255.255:65535", false);
    stNetStat->SetColumnSample(ncRemoteAddress, "255.255.255.255:65535", true);
    stNetStat->GrowFormToFit();
}

void TfmNetStat::RefreshRows()
{
    FTable->Update();
    // The lambda limits the lock to the copying: it is released on return, before the slower work
    // on the tree. Refresh uses the snapshot only during the call, so passing it by reference is
    // enough.
    const TConnectionRates Rates = [] {
        TProcessTableLock Lock(ProcessTrack());
        return TConnectionRates(Lock.Processes());
    }();
    FList.Refresh(*FTable, [&Rates](const TNetStatItem& Row) { return Rates(Row); });
}

bool TfmNetStat::DatabaseLoaded() const
{
    return FGeo && FGeo->Loaded();
}

void TfmNetStat::OpenDatabase()
{
    FGeo = std::make_unique<TGeoLocationCache>(DatabaseFolder().empty() ? ProgramFolder() : DatabaseFolder());
    FFlagImages.clear();
    // While no database is loaded, FlagIndex answers -1 and the list remembers that for each
    // address. Without this, those rows would stay without flags after a download.
    FList.ClearFlags();
}

void TfmNetStat::AddImage(const std::vector<uint8_t>& Pixels, int32_t& Index)
{
    // The count before adding is the index the new image gets.
    Index = FImages->Count();
    FImages->Add(Pixels);
}

int32_t TfmNetStat::IconIndex(const std::string& Path)
{
    // Translates an index of the icon cache into one of FImages, copying each icon on first use.
    // An index outside the cache gives -1 and is not remembered, so it can be asked for again.
    const int32_t Source = FIcons->GetImageIndex(Path);
    if (Source < 0 || Source >= FIcons->TreeImages().Count()) return -1;
    auto Found = FIconImages.find(Source);
    if (Found != FIconImages.end()) return Found->second;
    int32_t Index = -1;
    AddImage(FIcons->TreeImages().RawImage(Source), Index);
    FIconImages.emplace(Source, Index);
    return Index;
}

int32_t TfmNetStat::FlagIndex(const std::string& Address)
{
    if (!DatabaseLoaded()) return -1;
    const std::string Code = FGeo->CountryCode(Address);
    if (Code.empty()) return -1;
    auto Found = FFlagImages.find(Code);
    if (Found != FFlagImages.end()) return Found->second;
    int32_t Index = -1;
    const int W = FImages->Width(), H = FImages->Height();
    // A picture that cannot be rendered leaves Index at -1.
    if (auto Picture = lantra::RenderResourceImage("flag_" + Code, W, H)) AddImage(BitmapPixels(*Picture, W, H), Index);
    FFlagImages.emplace(Code, Index); // a country without a flag is not tried again
    return Index;
}

void TfmNetStat::StartDownload()
{
    if (FDownload) return; // one download at a time
    lbEnableGeolocation->Font().SetStyle(0);
    lbEnableGeolocation->SetCursor(crDefault);
    lbEnableGeolocation->SetCaption("...");
    auto Download = std::make_shared<TDownload>();
    FDownload = Download;
    // Folder, address and transport are settled here on the main thread, and the worker gets its
    // own copies.
    const std::string Folder = DatabaseFolder().empty() ? ProgramFolder() : DatabaseFolder();
    std::shared_ptr<IGeoHttp> Http = HttpFactory()();
    const std::string Url = DownloadUrl();
    // The queued calls run on the main thread, where a closed window has cancelled before it went.
    TDownload* Raw = Download.get();
    // Holds a bare pointer, as a shared one stored inside the download's own fetcher would keep
    // the download alive for ever.
    Download->Fetcher.OnProgress = [Raw, this](int64_t) {
        // exchange returns the old value: true means a call is already waiting and will show the
        // newer count too.
        if (Raw->ProgressQueued.exchange(true)) return;
        Application().QueueAsyncCall(
            [Raw, this] {
                // Compares the pointers before touching Raw, which may already be freed once
                // DownloadEnded has let go of it.
                if (FDownload.get() != Raw) return; // ended meanwhile
                // Cleared before the count is read, so progress that arrives from here on queues a
                // call of its own.
                Raw->ProgressQueued = false;
                if (Raw->Fetcher.Cancelled) return;
                ShowProgress(Raw->Fetcher.Received);
            },
            this);
    };
    Download->Worker = std::thread([Download, Http, Url, Folder, this] {
        const TGeoDownloadResult R = Download->Fetcher.Execute(*Http, Url, Folder);
        if (Download->Fetcher.Cancelled) return;
        Application().QueueAsyncCall(
            [Download, R, this] {
                if (Download->Fetcher.Cancelled) return;
                DownloadEnded(R.Success, R.ErrorText);
            },
            this);
    });
}

void TfmNetStat::ShowProgress(int64_t Received)
{
    if (!FDownload) return;
    // A negative count is raised to 0 first; converted to unsigned, -1 would show as about 18
    // quintillion bytes.
    lbEnableGeolocation->SetCaption(
        FormatLabelValue(Translate("Download"), GetFormatter().FormatBytes(uint64_t(std::max<int64_t>(Received, 0)))));
}

void TfmNetStat::DownloadEnded(bool Success, const std::string& ErrorText)
{
    // Queuing this call was the worker's last step, so the wait is short. The join must come
    // before the reset, which may destroy the thread object.
    if (FDownload && FDownload->Worker.joinable()) FDownload->Worker.join();
    FDownload.reset();
    if (Success) {
        OpenDatabase();
        lbEnableGeolocation->SetVisible(false);
        stNetStatControl->Invalidate();
    } else {
        // The label stays clickable, and with FDownload empty again a click starts a new attempt.
        lbEnableGeolocation->SetCaption(ErrorText);
    }
}

void RegisterNetStatWindow()
{
    RegisterSingletonForm<TfmNetStat>("TfmNetStat", TMenuWindow::NetStat);
}

} // namespace tallyra
