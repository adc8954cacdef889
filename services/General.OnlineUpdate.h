#pragma once
// Whether the maker's web server offers another version of the program than the running one:
// checked on a thread of its own, automatically every 8 days or at the user's command, with the
// outcome reported on the main thread through the host's two callbacks. Its texts come from a
// table of its own in 33 languages.

#include "Rtl.Exception.h"
#include "Rtl.Threads.h"

#include <cstdint>
#include <functional>
#include <string>

namespace tallyra {

class ECannotReadLocal : public platform::Exception {
public:
    using platform::Exception::Exception;
};
class ECannotReadRemote : public platform::Exception {
public:
    using platform::Exception::Exception;
};

enum TUpdateMessageKind : uint8_t { umInformation = 0, umError = 1, umQuestion = 2 };

enum TUpdateOutcome : int32_t {
    uoSameVersion = 0,
    uoNewVersion = 1,
    uoNoLocalVersion = 2,
    uoNoRemoteVersion = 3,
    uoUnexpected = 4,
};

class TOnlineUpdate;

class TOnlineThread : public platform::TThread {
public:
    TOnlineThread(TOnlineUpdate* Owner, bool Automatic, std::string VersionUrl);

    TOnlineUpdate* Owner;
    bool Automatic;
    std::string VersionUrl;
    std::string LocalVersion;
    std::string RemoteVersion;
    TUpdateOutcome Outcome = uoUnexpected;

    // The termination handler (main thread): hands the end to the owner, when there still is one.
    void NotifyOwner();

protected:
    void Execute() override;
};

class TOnlineUpdate {
public:
    TOnlineUpdate(std::string VersionUrl, std::string DownloadUrl);
    // A check under way finishes alone and unheard.
    ~TOnlineUpdate();
    TOnlineUpdate(const TOnlineUpdate&) = delete;
    TOnlineUpdate& operator=(const TOnlineUpdate&) = delete;

    std::string Language = "English";
    bool AutoCheck = false;
    int32_t LastCheck = 0; // day number of the last finished check
    std::string VersionUrl;
    std::string DownloadUrl;
    TOnlineThread* Thread = nullptr;
    std::function<void(TOnlineUpdate& Sender)> OnChecked;
    std::function<bool(uint8_t Kind, const std::string& Text)> ShowMessageProc;
    std::function<bool(const std::string& LocalVersion, const std::string& NewVersion)> UpdateFoundProc;

    // A check when automatic checking is on and 8 days passed since the last one.
    void CheckAutomatically();
    // A manual call while a check runs makes that one show its outcome.
    void Check(bool Automatic);
    std::string Translate(const std::string& Text) const;
    bool ShowMessage(uint8_t Kind, const std::string& Text);
    void OpenDownloadPage();

private:
    friend class TOnlineThread;
    void ThreadDone(TOnlineThread& Sender);
};

// The translation from the language's table; the text itself when either is missing.
std::string TranslateUpdateText(const std::string& Language, const std::string& Text);

// The HTML of the download question (the host shows it in its message box with the buttons
// "Download Now" and "Later" of the language).
std::string DownloadQuestionHtml(const std::string& Language, const std::string& Product,
                                 const std::string& LocalVersion, const std::string& NewVersion);

// The running program's "ProductVersion"; raises ECannotReadLocal. Tests install another reader.
std::string GetLocalVersion();
using TLocalVersionReader = std::function<std::string()>;
TLocalVersionReader SetLocalVersionReader(TLocalVersionReader Reader);
// The server's version text for the running version (trimmed); raises ECannotReadRemote.
std::string GetRemoteVersion(const std::string& VersionUrl, const std::string& LocalVersion);

// Opens a page in the default browser; tests install a recorder.
using TOpenUrlProc = std::function<void(const std::string& Url)>;
TOpenUrlProc SetOpenUrlProc(TOpenUrlProc Proc);

// The platform halves.
std::string PlatformProductVersion();
// A value of the program file's version resource ("ProductVersion", "LegalCopyright"); raises
// ECannotReadLocal when the file, the resource or the value is missing.
std::string PlatformVersionValue(const std::string& Name);
void PlatformOpenUrl(const std::string& Url);
bool PlatformMessageBox(uint8_t Kind, const std::string& Text);

} // namespace tallyra
