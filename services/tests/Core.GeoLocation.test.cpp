// The country cache over the first database of a folder, and the download's rules: the old file is
// replaced only by a complete, readable database, over a fake and over tests/http_peer.py.
#include "Core.GeoLocation.h"

#include "Services.TestUtil.h"

#include "Net.UrlClient.h"
#include "Rtl.Streams.h"
#include "Testkit.FileFaults.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>
#include <filesystem>

using namespace tallyra;
using namespace tallyra::test;

namespace {

// Reads a test database from the source tree, whose path is set at build time. The bytes come as a
// string, which lets the tests cut or pad them.
std::string Fixture(const std::string& Name)
{
    platform::TMemoryStream S;
    S.LoadFromFile(std::string(TALLYRA_SOURCE_DIR) + "/core/tests/mmdb/" + Name);
    return std::string(S.Bytes().begin(), S.Bytes().end());
}

// A missing file gives a text no database equals, so a comparison fails with a readable value
// where loading would break off the test.
std::string ReadFile(const std::string& Path)
{
    if (!std::filesystem::exists(Path)) return "(missing)";
    platform::TMemoryStream S;
    S.LoadFromFile(Path);
    return std::string(S.Bytes().begin(), S.Bytes().end());
}

void WriteFile(const std::string& Path, const std::string& Bytes)
{
    platform::WriteFileAtomically(Path, Bytes);
}

// Counts the entries of the folder itself, subfolders included but not their contents. The folder
// has to exist, as the iterator throws otherwise.
size_t FileCount(const std::string& Folder)
{
    return size_t(std::distance(std::filesystem::directory_iterator(Folder), std::filesystem::directory_iterator()));
}

// An address without a country gives an empty code, whether its record names none, no record
// exists, it is of the wrong family or it is no address at all. The caller is not told which.
TEST(GeoCountryCache, CountriesOfAddresses)
{
    testkit::TScratchFolder Dir("geo");
    WriteFile(Dir.File("countries.mmdb"), Fixture("ipv4-24.mmdb"));
    TGeoLocationCache Cache(Dir.Path());
    ASSERT_TRUE(Cache.Loaded());
    struct TCase {
        const char* Address;
        const char* Code;
    };
    const TCase Cases[] = {
        {"1.2.3.4", "de"},
        {"5.6.7.8", "jp"},
        {"1.2.3.4", "de"}, // answered from memory
        {"100.64.0.1", ""}, // a record without a country
        {"9.9.9.9", ""}, // no record
        {"::1", ""}, // IPv6 on an IPv4 database
        {"not an address", ""},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Address);
        EXPECT_EQ(Cache.CountryCode(c.Address), c.Code);
    }
    // The reader holds a copy: the file may be replaced while the cache lives.
    WriteFile(Dir.File("countries.mmdb"), "replaced");
    // An address not asked for before, so the answer cannot come from the remembered ones and has
    // to be looked up in the reader's copy.
    EXPECT_EQ(Cache.CountryCode("5.6.7.9"), "jp");
}

TEST(GeoCountryCache, WhichFileIsUsed)
{
    testkit::TScratchFolder Dir("geo");
    EXPECT_FALSE(TGeoLocationCache(Dir.Path()).Loaded()) << "an empty folder";
    EXPECT_FALSE(TGeoLocationCache(Dir.File("missing")).Loaded()) << "a missing folder";

    std::filesystem::create_directory(Dir.File("a.mmdb"));
    // This is a good database under another extension. Were it taken into account, Loaded would be
    // true below.
    WriteFile(Dir.File("b.txt"), Fixture("ipv4-24.mmdb"));
    WriteFile(Dir.File("c.MMDB"), "not a database");
    EXPECT_FALSE(TGeoLocationCache(Dir.Path()).Loaded()) << "the first file is not a database; no other is tried";

    // Sorts before c.MMDB with or without regard to case, so it is now the first candidate and the
    // broken file no longer matters.
    WriteFile(Dir.File("B.mmdb"), Fixture("ipv6-24.mmdb"));
    TGeoLocationCache Cache(Dir.Path());
    ASSERT_TRUE(Cache.Loaded());
    EXPECT_EQ(std::filesystem::path(Cache.FileName()).filename(), "B.mmdb");
    EXPECT_EQ(Cache.CountryCode("2001:db8::1"), "jp");
}

// Answers one GET from a script.
class TFakeHttp : public IGeoHttp {
public:
    // What Get returns; false stands for a transfer that brought no whole response, whatever the
    // status says.
    bool Complete = true;
    int32_t Status = 200;
    std::string Body;
    // If set, this flag is raised inside Get, so the cancel arrives after the request has begun
    // and before its result is used.
    std::atomic<bool>* CancelDuring = nullptr;
    std::string AskedFor;

    // Fills the outputs in every case and reports no progress.
    bool Get(const std::string& Url, int32_t& OutStatus, std::string& OutBody, const TGeoProgress&) override
    {
        AskedFor = Url;
        if (CancelDuring) *CancelDuring = true;
        OutStatus = Status;
        OutBody = Body;
        return Complete;
    }
};

// Each case starts with a valid old database and a scripted answer. The error text decides the
// rest: empty means the new file is in place, otherwise the old bytes must still be there.
TEST(GeoDownload, ReplacesTheOldFileOnlyWithAReadableDatabase)
{
    const std::string Url = "https://geo.example/download/support/geolite2.mmdb";
    const std::string Good = Fixture("ipv6-28.mmdb");
    struct TCase {
        const char* Name;
        bool Complete;
        int32_t Status;
        std::string Body;
        std::string Error;
    };
    // The body with status 299 is a good database and is refused all the same, so a usable body
    // does not make up for the status; a status without a known phrase is given as a bare number.
    // The body one byte short shows that the data is checked to its end, with the offset equal to
    // the length received.
    const TCase Cases[] = {
        {"complete", true, 200, Good, ""},
        {"not found", true, 404, "error page", "HTTP GET " + Url + ": 404 Not Found"},
        {"unknown status", true, 299, Good, "HTTP GET " + Url + ": 299"},
        {"cut or oversized", false, 200, "",
         "HTTP GET " + Url + ": no complete response (no connection, cut short or over 1024 MiB)"},
        {"one byte short", true, 200, Good.substr(0, Good.size() - 1),
         "HTTP GET " + Url + ": not a usable database: Data ends early at offset " + std::to_string(Good.size() - 1)},
        {"empty", true, 200, "", "HTTP GET " + Url + ": not a usable database: Cannot find metadata"},
        {"a web page", true, 200, "<html>maintenance</html>",
         "HTTP GET " + Url + ": not a usable database: Cannot find metadata"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        // A new folder for each case, so that the count of 1 below means the target alone.
        testkit::TScratchFolder Dir("geo");
        const std::string Target = Dir.File(GeoDatabaseFileName);
        const std::string Old = Fixture("ipv4-24.mmdb");
        WriteFile(Target, Old);
        TFakeHttp Http;
        Http.Complete = c.Complete;
        Http.Status = c.Status;
        Http.Body = c.Body;
        std::atomic<bool> Cancelled{false};
        const TGeoDownloadResult R = DownloadGeoDatabase(Http, Url, Dir.Path(), Cancelled);
        EXPECT_EQ(Http.AskedFor, Url);
        EXPECT_EQ(R.ErrorText, c.Error);
        EXPECT_EQ(R.Success, c.Error.empty());
        EXPECT_EQ(ReadFile(Target) == Good, c.Error.empty());
        if (!R.Success) { EXPECT_EQ(ReadFile(Target), Old); }
        EXPECT_EQ(FileCount(Dir.Path()), 1u) << "no temporary file is left behind";
    }
}

// A write of the new file that fails at any step keeps the old database, says so, and leaves
// nothing beside it.
TEST(GeoDownload, AFailedWriteKeepsTheOldDatabase)
{
    const std::string Url = "https://geo.example/x", Good = Fixture("ipv6-28.mmdb"), Old = Fixture("ipv4-24.mmdb");
    testkit::TScratchFolder Dir("geo");
    const std::string Target = Dir.File(GeoDatabaseFileName);
    testkit::TFileFaults Faults(Dir.Path());
    // Every round puts the old database back first, since a good round before it has replaced the
    // file. Old and new are different fixtures, so the checks can tell which one is there.
    const int Failures = testkit::RunFileFaultLoop(
        Faults, [&] { WriteFile(Target, Old); },
        [&] {
            TFakeHttp Http;
            Http.Body = Good;
            std::atomic<bool> Cancelled{false};
            const TGeoDownloadResult R = DownloadGeoDatabase(Http, Url, Dir.Path(), Cancelled);
            EXPECT_EQ(R.Success, R.ErrorText.empty()) << R.ErrorText;
            return R.Success;
        },
        [&](bool Failed, bool) {
            EXPECT_EQ(ReadFile(Target) == Old, Failed);
            EXPECT_EQ(ReadFile(Target) == Good, !Failed);
            EXPECT_EQ(FileCount(Dir.Path()), 1u);
        });
    EXPECT_GT(Failures, 0);
}

TEST(GeoDownload, CancelWritesNothingAndSaysNothing)
{
    testkit::TScratchFolder Dir("geo");
    TFakeHttp Http;
    Http.Body = Fixture("ipv4-24.mmdb");
    std::atomic<bool> Cancelled{false};
    // The body is a complete, valid database, so nothing but the cancel can keep it from being
    // written. A cancel is told from a failure by the empty error text beside Success being false.
    Http.CancelDuring = &Cancelled;
    const TGeoDownloadResult R = DownloadGeoDatabase(Http, "https://geo.example/x", Dir.Path(), Cancelled);
    EXPECT_FALSE(R.Success);
    EXPECT_EQ(R.ErrorText, "");
    EXPECT_EQ(FileCount(Dir.Path()), 0u);
}

TEST(GeoDownload, AFolderThatCannotBeWrittenIsReported)
{
    testkit::TScratchFolder Dir("geo");
    TFakeHttp Http;
    Http.Body = Fixture("ipv4-24.mmdb");
    std::atomic<bool> Cancelled{false};
    // The folder does not exist and the download does not create it. As the answer itself is good,
    // the error has to come from writing the file.
    const TGeoDownloadResult R = DownloadGeoDatabase(Http, "https://geo.example/x", Dir.File("gone"), Cancelled);
    EXPECT_FALSE(R.Success);
    EXPECT_NE(R.ErrorText.find("Cannot create file"), std::string::npos) << R.ErrorText;
}

TEST(GeoDownload, OverTheUrlClient)
{
    THttpPeer Peer;
    ASSERT_TRUE(Peer.Error.empty()) << Peer.Error;
    Peer.Write("geolite2.mmdb", Fixture("ipv6-32.mmdb"));
    Peer.Write("broken.mmdb", Fixture("ipv6-32.mmdb").substr(0, 100));
    struct TCase {
        const char* Path;
        bool Success;
        const char* ErrorStart;
    };
    // The failing answers come first and the good one last, because all of them share one target:
    // its text "old" has to survive three failures before it is replaced.
    const TCase Cases[] = {
        {"/file/broken.mmdb", false, ": not a usable database: "},
        {"/short", false, ": no complete response"},
        {"/status/503", false, ": 503 Service Unavailable"},
        {"/file/geolite2.mmdb", true, ""},
    };
    testkit::TScratchFolder Dir("geo");
    const std::string Target = Dir.File(GeoDatabaseFileName);
    WriteFile(Target, "old");
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Path);
        TGeoUrlHttp Http;
        std::atomic<bool> Cancelled{false};
        const std::string Url = Peer.Url(c.Path);
        const TGeoDownloadResult R = DownloadGeoDatabase(Http, Url, Dir.Path(), Cancelled);
        EXPECT_EQ(R.Success, c.Success);
        // Compares the beginning of the message, as the end depends on the transport or the
        // reader. The 9 is the length of "HTTP GET ", so the cut falls right after ErrorStart.
        EXPECT_EQ(R.ErrorText.substr(0, std::min(R.ErrorText.size(), Url.size() + 9 + std::strlen(c.ErrorStart))),
                  c.Success ? "" : "HTTP GET " + Url + c.ErrorStart);
        EXPECT_EQ(ReadFile(Target), c.Success ? Fixture("ipv6-32.mmdb") : "old");
    }
    EXPECT_TRUE(TGeoLocationCache(Dir.Path()).Loaded());
}

// A body past the URL client's default limit arrives whole, one past the download's own bound
// does not, and a fetcher told to terminate ends a running transfer at its next report.
TEST(GeoDownload, TheFetcherCountsBytesIsBoundedAndCancelsMidTransfer)
{
    THttpPeer Peer;
    ASSERT_TRUE(Peer.Error.empty()) << Peer.Error;
    const std::string Good = Fixture("ipv6-32.mmdb");
    // A valid database padded past 16 MiB: the data section may hold bytes no record points at.
    std::string Big = Good;
    // The marker stands before the metadata at the end of the file, and the last occurrence
    // counts, hence rfind. The escape \xEF ends before the M, which is no hexadecimal digit.
    const size_t Marker = Big.rfind("\xAB\xCD\xEFMaxMind.com");
    ASSERT_NE(Marker, std::string::npos);
    // The padding goes in before the marker so that the metadata stays last. It is by itself one
    // byte longer than the default limit, so the whole body is over it whatever the fixture's
    // size.
    Big.insert(Marker, size_t(TUrlClient::DefaultMaxBodySize) + 1, '\0');
    Peer.Write("big.mmdb", Big);
    testkit::TScratchFolder Dir("geo");

    TGeoLocationFetcher Fetcher;
    std::vector<int64_t> Counts;
    Fetcher.OnProgress = [&](int64_t Received) { Counts.push_back(Received); };
    TGeoUrlHttp Http;
    const TGeoDownloadResult R = Fetcher.Execute(Http, Peer.Url("/file/big.mmdb"), Dir.Path());
    EXPECT_TRUE(R.Success) << R.ErrorText;
    EXPECT_EQ(Fetcher.Received, int64_t(Big.size()));
    ASSERT_FALSE(Counts.empty());
    // The counts are running totals, so they may repeat but not fall, and the last one is the full
    // size.
    EXPECT_TRUE(std::is_sorted(Counts.begin(), Counts.end()));
    EXPECT_EQ(Counts.back(), int64_t(Big.size()));
    EXPECT_EQ(ReadFile(Dir.File(GeoDatabaseFileName)).size(), Big.size());

    // The bound, lowered here so that the endless answer reaches it soon.
    testkit::TScratchFolder Other("geo");
    TGeoLocationFetcher Bounded;
    TGeoUrlHttp Small;
    // The bound is 1 MiB, 1048576 bytes. The answer has no end of its own, so the transfer stops
    // by this bound or not at all.
    Small.MaxBodySize = 1 << 20;
    const std::string Endless = Peer.Url("/endless");
    const TGeoDownloadResult Over = Bounded.Execute(Small, Endless, Other.Path());
    EXPECT_FALSE(Over.Success);
    EXPECT_EQ(Over.ErrorText.rfind("HTTP GET " + Endless + ": no complete response", 0), 0u) << Over.ErrorText;
    EXPECT_LE(Bounded.Received, int64_t(1) << 20);

    TGeoLocationFetcher Cancelled;
    int Reports = 0;
    Cancelled.OnProgress = [&](int64_t Received) {
        ++Reports;
        // Terminate is called from within the progress report, while the transfer is running. The
        // count of 1 below shows that the first report already brought bytes and that none
        // followed it.
        if (Received > 0) Cancelled.Terminate();
    };
    const TGeoDownloadResult Cut = Cancelled.Execute(Http, Endless, Other.Path());
    EXPECT_FALSE(Cut.Success);
    EXPECT_EQ(Cut.ErrorText, "");
    EXPECT_EQ(Reports, 1) << "the transfer ends at the first report after the cancel";
    // Holds for the bounded download as well, which used the same folder.
    EXPECT_EQ(FileCount(Other.Path()), 0u);
}

} // namespace
