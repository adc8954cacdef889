#pragma once
// The IP-to-country database of the connections window: the country of each remote address, read
// from the first "*.mmdb" beside the program, and the download that fetches geolite2.mmdb.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "General.Maxmind.h"

namespace tallyra {

inline constexpr const char* GeoDatabaseFileName = "geolite2.mmdb";

// The bound of a download against a server that never stops sending: 1 GiB, where the published
// IP-to-country databases are a few MiB and even the city-level ones stay below 100 MiB.
inline constexpr int64_t MaxGeoDatabaseSize = int64_t(1) << 30;

// Told the bytes received so far; false ends the transfer.
using TGeoProgress = std::function<bool(int64_t Received)>;

// Address text -> lower-case ISO country code, through the database of a folder.
class TGeoLocationCache {
public:
    // Opens the first file matching "*.mmdb" (in name order, letters in any case) directly in
    // Folder. No file, or one that is not a usable database, leaves the cache without one.
    explicit TGeoLocationCache(const std::string& Folder);

    bool Loaded() const { return FReader != nullptr; }
    // The file in use; empty when none is loaded.
    const std::string& FileName() const { return FFileName; }

    // The record's country / iso_code in lower case; empty when the database has no country for
    // the address or refuses it (a malformed record, an address text that is not an address).
    std::string CountryCode(const std::string& AddressText);

    // Remembered answers; the memory starts afresh when it is full.
    static constexpr size_t MaxEntries = 4096;

private:
    std::string FFileName;
    std::unique_ptr<TMMDBReader> FReader;
    std::unordered_map<std::string, std::string> FCodes;

    std::string LookUp(const std::string& AddressText) const;
};

// How the download reaches the server: the program's URL client, a fake in tests.
class IGeoHttp {
public:
    virtual ~IGeoHttp() = default;
    // True when a complete response arrived, with its status and body. Progress, when set, hears
    // of the body as it comes; its false cuts the transfer short (the answer is then false).
    virtual bool Get(const std::string& Url, int32_t& Status, std::string& Body, const TGeoProgress& Progress) = 0;
};

// Over TUrlClient (HTTPS with the server's certificate verified).
class TGeoUrlHttp : public IGeoHttp {
public:
    int64_t MaxBodySize = MaxGeoDatabaseSize;
    bool Get(const std::string& Url, int32_t& Status, std::string& Body, const TGeoProgress& Progress) override;
};

struct TGeoDownloadResult {
    bool Success = false;
    // Why the database was not replaced; empty on success and after a cancel.
    std::string ErrorText;
};

// Fetches Url and stores the body as geolite2.mmdb in Folder. The old file is replaced only by a
// complete response with status 200 that the reader accepts, written beside it first and then
// renamed over it; anything else keeps the old file and says why. When Cancelled is set by the
// time the response is in, nothing is written and nothing reported.
// Cancelled also ends a running transfer at its next progress report; Progress (optional) hears of
// the bytes received so far.
TGeoDownloadResult DownloadGeoDatabase(IGeoHttp& Http, const std::string& Url, const std::string& Folder,
                                       const std::atomic<bool>& Cancelled, const TGeoProgress& Progress = {});

// One download of the database, shared by the thread that runs it and the window that started it:
// the window reads the byte count and, when it closes, cancels and lets the thread end alone.
class TGeoLocationFetcher {
public:
    std::atomic<int64_t> Received{0};
    std::atomic<bool> Cancelled{false};
    // Runs on the download's thread after each report; the window passes the count on to its own.
    std::function<void(int64_t Received)> OnProgress;

    void Terminate() { Cancelled = true; }
    TGeoDownloadResult Execute(IGeoHttp& Http, const std::string& Url, const std::string& Folder);
};

} // namespace tallyra
