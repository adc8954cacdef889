/*
 * Answers which country an address belongs to, from a database file found in a folder, and
 * downloads a replacement for that file. Lookups go from the remembered answers to the reader, and
 * a missing file, refused address or bad record ends as an empty string. A download is held in
 * memory and has to pass the cancel, completeness, status and reader checks in that order before
 * the disk is touched. The two halves share only the folder: a cache already built keeps its
 * reader, so a new file counts for caches constructed later.
 */
#include "Core.GeoLocation.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "Net.UrlClient.h"
#include "Rtl.Format.h"
#include "Rtl.Strings.h"

namespace tallyra {

namespace {

std::filesystem::path Utf8Path(const std::string& Text)
{
    // Going through u8string makes the path take the bytes as UTF-8; a plain narrow string would
    // be read in the system's code page on Windows.
    return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

std::string PathText(const std::filesystem::path& Path)
{
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

std::string FirstDatabaseFile(const std::string& Folder)
{
    std::vector<std::string> Names;
    std::error_code Error;
    // With the error_code overloads a missing or unreadable folder ends the loop instead of
    // raising. An entry whose type cannot be read is skipped, and the next successful increment
    // clears Error again.
    for (std::filesystem::directory_iterator It(Utf8Path(Folder), Error), End; !Error && It != End;
         It.increment(Error)) {
        if (!It->is_regular_file(Error)) continue;
        const std::string Name = PathText(It->path().filename());
        // The length test keeps substr in range and asks for a name before the suffix: "a.mmdb"
        // (6) passes, ".mmdb" (5) does not.
        if (Name.size() > 5 && platform::LowerCase(Name.substr(Name.size() - 5)) == ".mmdb") Names.push_back(Name);
    }
    if (Names.empty()) return {};
    // Directory order is unspecified, so the smallest name is taken to make the choice repeatable.
    // The comparison is by bytes: "B.mmdb" comes before "a.mmdb".
    return PathText(Utf8Path(Folder) / Utf8Path(*std::min_element(Names.begin(), Names.end())));
}

// RFC 9110's phrases for the answers a file server gives; the URL client keeps only the code.
const char* ReasonPhrase(int32_t Status)
{
    switch (Status) {
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 429:
        return "Too Many Requests";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "";
    }
}

} // namespace

TGeoLocationCache::TGeoLocationCache(const std::string& Folder)
{
    const std::string File = FirstDatabaseFile(Folder);
    if (File.empty()) return;
    try {
        // The reader keeps its own copy, so the file is closed again at once and a download may
        // replace it.
        platform::TFileStream Stream(File, platform::fmOpenRead | platform::fmShareDenyWrite);
        FReader = std::make_unique<TMMDBReader>(Stream);
        // Set only once the reader has accepted the file, so a failed load leaves the name empty
        // too.
        FFileName = File;
    } catch (const std::exception&) {
        // A file that cannot be read, or is too large to hold, gives no flags and no message.
        FReader.reset();
    }
}

std::string TGeoLocationCache::CountryCode(const std::string& AddressText)
{
    if (!FReader) return {};
    const auto Known = FCodes.find(AddressText);
    if (Known != FCodes.end()) return Known->second;
    if (FCodes.size() >= MaxEntries) FCodes.clear();
    // Empty answers are remembered as well, so an address without a country is not looked up again
    // until the map is cleared.
    return FCodes[AddressText] = LookUp(AddressText);
}

std::string TGeoLocationCache::LookUp(const std::string& AddressText) const
{
    try {
        static constexpr std::string_view Path[] = {"country", "iso_code"};
        std::unique_ptr<TJsonNode> Code;
        if (!FReader->LookupPath(AddressText, Path, Code) || Code->Kind() != TJsonNodeKind::jkString) return {};
        return platform::LowerCase(Code->Text());
    } catch (const std::exception&) {
        // A refused address or a malformed record gives no flag; the window goes on.
        return {};
    }
}

bool TGeoUrlHttp::Get(const std::string& Url, int32_t& Status, std::string& Body, const TGeoProgress& Progress)
{
    TUrlClient Client;
    Client.MaxBodySize = MaxBodySize;
    Client.OnProgress = Progress;
    const bool Complete = Client.Get(Url, Body);
    Status = Client.StatusCode;
    return Complete;
}

TGeoDownloadResult DownloadGeoDatabase(IGeoHttp& Http, const std::string& Url, const std::string& Folder,
                                       const std::atomic<bool>& Cancelled, const TGeoProgress& Progress)
{
    TGeoDownloadResult Result;
    int32_t Status = 0;
    std::string Body;
    const bool Complete = Http.Get(Url, Status, Body, [&](int64_t Received) {
        if (Cancelled) return false;
        if (Progress) return Progress(Received);
        return true;
    });
    // Tested before Complete, because a cancelled transfer is also incomplete and would otherwise
    // be reported as an error.
    if (Cancelled) return Result;
    if (!Complete) {
        Result.ErrorText =
            platform::Format("HTTP GET %s: no complete response (no connection, cut short or over %d MiB)", Url,
                             int32_t(MaxGeoDatabaseSize / (1024 * 1024)));
        return Result;
    }
    if (Status != 200) {
        // For a status without a phrase, Trim removes the blank left at the end: 418 gives "HTTP
        // GET <url>: 418".
        Result.ErrorText = platform::Trim(platform::Format("HTTP GET %s: %d %s", Url, Status, ReasonPhrase(Status)));
        return Result;
    }
    try {
        platform::TStringStream Stream(Body);
        // Constructing the reader is the whole test; the object is then dropped and Body itself is
        // written.
        TMMDBReader Check(Stream);
    } catch (const EMMDBError& E) {
        Result.ErrorText = platform::Format("HTTP GET %s: not a usable database: %s", Url, E.Message());
        return Result;
    }
    try {
        platform::WriteFileAtomically(PathText(Utf8Path(Folder) / GeoDatabaseFileName), Body);
    } catch (const platform::Exception& E) {
        Result.ErrorText = E.Message();
        return Result;
    }
    Result.Success = true;
    return Result;
}

TGeoDownloadResult TGeoLocationFetcher::Execute(IGeoHttp& Http, const std::string& Url, const std::string& Folder)
{
    // The callback uses this object, so the fetcher has to outlive the transfer. Received is
    // stored before OnProgress runs, and true is returned since stopping goes through Cancelled,
    // which is not reset here: after Terminate a further Execute reports a cancel.
    return DownloadGeoDatabase(Http, Url, Folder, Cancelled, [this](int64_t Count) {
        Received = Count;
        if (OnProgress) OnProgress(Count);
        return true;
    });
}

} // namespace tallyra
