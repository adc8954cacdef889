/*
 * Compares the running program's version with the text a web address returns and reports the
 * result in the chosen language. Check starts a worker thread, which reads the local version, asks
 * the server and stores one outcome code. When the thread ends, its termination handler passes it
 * to the owner's ThreadDone, which stamps the day and picks the message or opens the download
 * page. Owner and thread point at each other, and each pointer is cleared when the other side goes
 * away.
 */
#include "General.OnlineUpdate.h"

#include "Core.Settings.h"
#include "Net.UrlClient.h"
#include "Reporting.Base.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

#include <cmath>
#include <map>
#include <mutex>

namespace tallyra {

namespace {

constexpr size_t OnlineThreadStackSize = 4 * 1024 * 1024;
constexpr int32_t AutoCheckDays = 8;

// The English texts double as lookup keys, and their order is the column order of each row in
// Translations. A text added, removed or moved here needs the same change in every row.
const char* const UpdateTextKeys[] = {
    "Would you like to check for new versions of %s automatically?",
    "Checking for Updates",
    "Update Found",
    "New version of %s is available!",
    "Your version",
    "New version",
    ": ",
    "Download Now",
    "Later",
    "No new version is available at this time. You are using the latest version.",
    "Unable to get version information from the server",
    "Unable to read local version information",
    "Unexpected exception occurred",
    "Check Automatically",
    "Not Now",
};
constexpr size_t UpdateTextCount = std::size(UpdateTextKeys);

// A row needs a string in every column, with "" where there is no translation: UpdateTexts
// dereferences each pointer, and a column left out would be null.
struct TLanguageTexts {
    const char* Language;
    const char* Texts[UpdateTextCount];
};

const TLanguageTexts Translations[] = {
#include "General.OnlineUpdate.Texts.inc"
};

using TUpdateTexts = std::map<std::string, std::map<std::string, std::string>>;

void AddUpdateText(TUpdateTexts& Texts, const std::string& Language, const std::string& Key, const std::string& Text)
{
    // emplace keeps the first text stored under a key, so a later duplicate in the same language
    // is ignored. English is entered first and therefore cannot be replaced by a row of the table.
    Texts[Language].emplace(Key, Text);
}

// The table is built once, on the first call, and only read afterwards, so lookups from several
// threads need no lock.
const TUpdateTexts& UpdateTexts()
{
    static const TUpdateTexts Texts = [] {
        TUpdateTexts Result;
        for (const char* Key : UpdateTextKeys) AddUpdateText(Result, "English", Key, Key);
        for (const TLanguageTexts& L : Translations)
            for (size_t i = 0; i < UpdateTextCount; ++i)
                if (*L.Texts[i]) AddUpdateText(Result, L.Language, UpdateTextKeys[i], L.Texts[i]);
        return Result;
    }();
    return Texts;
}

// Guards the two replaceable procedures below. Callers copy the procedure under the lock and run
// it after releasing it, so one that is slow, or that calls a setter itself, cannot block on this
// lock.
std::mutex GSeamLock;
TLocalVersionReader GLocalVersionReader;
TOpenUrlProc GOpenUrlProc;

std::string HtmlEscape(const std::string& Text)
{
    return TTagStreamWriter::Escape(Text);
}

int32_t Today()
{
    // floor goes to the earlier day for negative values too: -1.5 gives -2, where a plain cast
    // would give -1.
    return int32_t(std::floor(platform::Date()));
}

} // namespace

std::string TranslateUpdateText(const std::string& Language, const std::string& Text)
{
    const TUpdateTexts& Texts = UpdateTexts();
    const auto L = Texts.find(Language);
    if (L == Texts.end()) return Text;
    const auto T = L->second.find(Text);
    return T == L->second.end() ? Text : T->second;
}

std::string DownloadQuestionHtml(const std::string& Language, const std::string& Product,
                                 const std::string& LocalVersion, const std::string& NewVersion)
{
    const auto T = [&](const char* Text) { return TranslateUpdateText(Language, Text); };
    // The template is escaped before the product name goes in. Escaping the finished text instead
    // would turn the <b> tags into visible characters.
    const std::string Heading = platform::StringReplace(HtmlEscape(T("New version of %s is available!")), "%s",
                                                        "<b>" + HtmlEscape(Product) + "</b>");
    return Heading + "<div class=\"detail\">" + HtmlEscape(T("Your version") + T(": ") + LocalVersion) + "<br>" +
           HtmlEscape(T("New version") + T(": ")) + "<b>" + HtmlEscape(NewVersion) + "</b></div>";
}

// Returns the reader installed before, so a caller can put it back later. An empty function brings
// back PlatformProductVersion.
TLocalVersionReader SetLocalVersionReader(TLocalVersionReader Reader)
{
    std::lock_guard<std::mutex> Guard(GSeamLock);
    std::swap(Reader, GLocalVersionReader);
    return Reader;
}

TOpenUrlProc SetOpenUrlProc(TOpenUrlProc Proc)
{
    std::lock_guard<std::mutex> Guard(GSeamLock);
    std::swap(Proc, GOpenUrlProc);
    return Proc;
}

std::string GetLocalVersion()
{
    TLocalVersionReader Reader;
    {
        std::lock_guard<std::mutex> Guard(GSeamLock);
        Reader = GLocalVersionReader;
    }
    // Standard exceptions from a reader become ECannotReadLocal with their text kept, so Execute
    // sees one type for a local failure. Anything else passes through to its catch-all.
    try {
        return Reader ? Reader() : PlatformProductVersion();
    } catch (const ECannotReadLocal&) {
        throw;
    } catch (const std::exception& E) {
        throw ECannotReadLocal(E.what());
    }
}

std::string GetRemoteVersion(const std::string& VersionUrl, const std::string& LocalVersion)
{
    // The tick count makes the address differ from one check to the next, so a cache on the way
    // does not answer with an old version text.
    const std::string Url = platform::Format("%s?ver=%s&random=%s", VersionUrl, LocalVersion,
                                             std::to_string(platform::GetClock().TickCount64()));
    TUrlClient Client;
    std::string Body;
    if (!Client.Get(Url, Body)) throw ECannotReadRemote("transport error");
    // Get also succeeds for error statuses, so without this test the body of a 404 page would be
    // taken for a version.
    if (Client.StatusCode < 200 || Client.StatusCode > 299)
        throw ECannotReadRemote(platform::Format("HTTP %d", Client.StatusCode));
    return platform::Trim(Body);
}

TOnlineThread::TOnlineThread(TOnlineUpdate* Owner, bool Automatic, std::string VersionUrl)
    : TThread(true, OnlineThreadStackSize), Owner(Owner), Automatic(Automatic), VersionUrl(std::move(VersionUrl))
{}

// The local version comes first because the server request carries it. Empty texts are raised as
// errors so that they never reach the comparison, and the catch-all keeps any exception from
// leaving the thread.
void TOnlineThread::Execute()
{
    try {
        LocalVersion = GetLocalVersion();
        if (LocalVersion.empty()) throw ECannotReadLocal("empty product version");
        RemoteVersion = GetRemoteVersion(VersionUrl, LocalVersion);
        if (RemoteVersion.empty()) throw ECannotReadRemote("empty version text");
        // Any difference counts, with no notion of older or newer: local 2.1 against remote 2.0
        // also gives uoNewVersion.
        Outcome = LocalVersion == RemoteVersion ? uoSameVersion : uoNewVersion;
    } catch (const ECannotReadLocal&) {
        Outcome = uoNoLocalVersion;
    } catch (const ECannotReadRemote&) {
        Outcome = uoNoRemoteVersion;
    } catch (...) {
        Outcome = uoUnexpected;
    }
}

void TOnlineThread::NotifyOwner()
{
    if (Owner) Owner->ThreadDone(*this);
}

TOnlineUpdate::TOnlineUpdate(std::string VersionUrl, std::string DownloadUrl)
    : VersionUrl(std::move(VersionUrl)), DownloadUrl(std::move(DownloadUrl))
{}

TOnlineUpdate::~TOnlineUpdate()
{
    // The thread frees itself, so only its way back is cut. Owner has no lock, so this must run on
    // the main thread, where NotifyOwner reads it.
    if (Thread) Thread->Owner = nullptr;
}

void TOnlineUpdate::CheckAutomatically()
{
    // With LastCheck at 45000, day 45007 gives 7 and starts nothing, while day 45008 gives 8 and
    // does. The initial 0 makes the first check due at once.
    if (AutoCheck && Today() - LastCheck >= AutoCheckDays) Check(true);
}

void TOnlineUpdate::Check(bool Automatic)
{
    // Only one check runs at a time. The flag is only ever cleared here, so an automatic call
    // cannot silence a check the user asked for.
    if (Thread) {
        if (!Automatic) Thread->Automatic = false;
        return;
    }
    auto* T = new TOnlineThread(this, Automatic, VersionUrl);
    // The handler, the self-freeing flag and Thread are all set before Start, because a quick
    // check could otherwise end before they are in place.
    T->OnTerminate = [T](platform::TThread&) { T->NotifyOwner(); };
    T->SetFreeOnTerminate(true);
    Thread = T;
    T->Start();
}

std::string TOnlineUpdate::Translate(const std::string& Text) const
{
    return TranslateUpdateText(Language, Text);
}

bool TOnlineUpdate::ShowMessage(uint8_t Kind, const std::string& Text)
{
    if (ShowMessageProc) return ShowMessageProc(Kind, Text);
    return PlatformMessageBox(Kind, Text);
}

void TOnlineUpdate::OpenDownloadPage()
{
    TOpenUrlProc Proc;
    {
        std::lock_guard<std::mutex> Guard(GSeamLock);
        Proc = GOpenUrlProc;
    }
    if (Proc)
        Proc(DownloadUrl);
    else
        PlatformOpenUrl(DownloadUrl);
}

void TOnlineUpdate::ThreadDone(TOnlineThread& Sender)
{
    // The checker's own table, not the program's translator.
    const auto T = [this](const char* Text) { return Translate(Text); };
    // Cleared before any callback runs, so a Check called from one of them starts a new thread
    // instead of finding this finished one.
    if (Thread == &Sender) Thread = nullptr;
    // Stamped whatever the outcome, so a failed check also waits the full 8 days before the next
    // automatic one.
    LastCheck = Today();
    if (AutoCheck && OnChecked) OnChecked(*this);
    switch (Sender.Outcome) {
    case uoNewVersion:
        // A new version is announced for automatic checks too; the other outcomes stay silent
        // unless the check is a manual one.
        if (UpdateFoundProc) {
            if (UpdateFoundProc(Sender.LocalVersion, Sender.RemoteVersion)) OpenDownloadPage();
        } else {
            // The host installs the download question; this plain one stands in for it until then.
            const std::string Text = platform::StringReplace(T("New version of %s is available!"), "%s", ProductName) +
                                     "\n" + T("New version") + T(": ") + Sender.RemoteVersion + "\n" +
                                     T("Your version") + T(": ") + Sender.LocalVersion;
            if (ShowMessage(umQuestion, Text)) OpenDownloadPage();
        }
        return;
    case uoSameVersion:
        if (!Sender.Automatic)
            ShowMessage(umInformation,
                        T("No new version is available at this time. You are using the latest version."));
        return;
    case uoNoLocalVersion:
        if (!Sender.Automatic) ShowMessage(umError, T("Unable to read local version information"));
        return;
    case uoNoRemoteVersion:
        if (!Sender.Automatic) ShowMessage(umError, T("Unable to get version information from the server"));
        return;
    default:
        if (!Sender.Automatic) ShowMessage(umError, T("Unexpected exception occurred"));
        return;
    }
}

} // namespace tallyra
