#pragma once
// The connections window "Netstat": the computer's open TCP and UDP endpoints, refreshed every
// second, with each program's icon, the remote country's flag and, when applications are
// tracked, each connection's rates; a link fetches the IP-to-country database. Windows only.

#include "Forms.ActnList.h"
#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.Menus.h"
#include "Forms.StdCtrls.h"
#include "GUI.NetStat.List.h"
#include "GUI.ProgramEvents.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

namespace ramulo {
class TRamuloTreeControl;
class TTreeImageList;
} // namespace ramulo

namespace tallyra {

class TProcessIconCache;
class TGeoLocationCache;
class TGeoLocationFetcher;
class IGeoHttp;

class TfmNetStat : public platform::TForm {
public:
    explicit TfmNetStat(platform::TComponent* AOwner);
    ~TfmNetStat() override;

    platform::TEdit* edFind;
    ramulo::TRamuloTreeControl* stNetStatControl;
    TRamuloStringTree* stNetStat;
    platform::TLabel* lbEnableGeolocation;
    platform::TPopupMenu* pmNetstat;
    platform::TAction* acProperties;
    platform::TAction* acOpenLocation;
    platform::TAction* acSearchWeb;

    // One refresh now (what each second of the program's heartbeat runs).
    void RefreshRows();
    TNetStatList& List() { return FList; }
    bool DatabaseLoaded() const;
    bool Downloading() const { return FDownload != nullptr; }
    // Where the database is looked for and stored; the program's folder unless a test says else.
    static std::string& DatabaseFolder();
    // How the download reaches the server; the program's URL client unless a test says else.
    static std::function<std::unique_ptr<IGeoHttp>()>& HttpFactory();
    static std::string& DownloadUrl();

protected:
    void DoShow() override;

private:
    struct TDownload;
    void StartDownload();
    void ShowProgress(int64_t Received);
    void DownloadEnded(bool Success, const std::string& ErrorText);
    void OpenDatabase();
    int32_t IconIndex(const std::string& Path);
    int32_t FlagIndex(const std::string& Address);
    void AddImage(const std::vector<uint8_t>& Pixels, int32_t& Index);

    TNetStatList FList;
    std::unique_ptr<TNetStat> FTable;
    TProcessIconCache* FIcons = nullptr;
    std::unique_ptr<TGeoLocationCache> FGeo;
    // The list's images: the program icons and flags it has shown, each copied in once.
    std::unique_ptr<ramulo::TTreeImageList> FImages;
    std::unordered_map<int32_t, int32_t> FIconImages;
    std::unordered_map<std::string, int32_t> FFlagImages;
    std::shared_ptr<TDownload> FDownload;
    // Last: its end ends the window's subscriptions first.
    TWindowLife Life{this};
};

void RegisterNetStatWindow();

} // namespace tallyra
