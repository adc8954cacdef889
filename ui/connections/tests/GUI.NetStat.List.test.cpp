// The connections list against scripted tables: rows keep their place, ended and changed rows go,
// new ones are appended; rows whose hashes meet stay apart; the texts, the rate lookup and the
// flags only for public addresses.

#include "GUI.NetStat.List.h"

#include "Core.Lang.h"
#include "Core.Formatter.h"
#include "Core.Settings.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace tallyra;

namespace {

// The rows come from Add alone. The empty Refresh leaves them as the test put them in, so two
// tables built one after the other stand for two moments of the system.
class TScriptedNetStat : public TNetStat {
public:
    void Refresh() override {}
    void Add(const std::string& Name, uint16_t LocalPort, TNetStatTcpState State, uint32_t Remote = 0,
             uint32_t Pid = 100, const std::string& Path = "")
    {
        // FromIPv4 takes the first octet in the lowest byte: 0x0500000A is 0A.00.00.05 read
        // backwards, 10.0.0.5. Without a remote address the remote port is 0 too, as for a
        // listening socket; otherwise it is 443.
        AddRow(TIPAddr::FromIPv4(0x0500000A), // 10.0.0.5
               TIPAddr::FromIPv4(Remote), LocalPort, Remote ? 443 : 0, npTCP, State, Pid, Name,
               Path.empty() ? "C:\\" + Name : Path);
    }
};

// Splits the tree's copied text into lines and takes off the '\r' that getline leaves before each
// '\n'. Reading the copy shows what the tree holds in its shown order, filter and sort included.
std::vector<std::string> Lines(TRamuloStringTree& Tree)
{
    std::vector<std::string> Out;
    std::istringstream In(Tree.CopyText(false));
    for (std::string L; std::getline(In, L);)
        if (!L.empty() && L.back() == '\r')
            L.pop_back(), Out.push_back(L);
        else if (!L.empty())
            Out.push_back(L);
    return Out;
}

// The first cell and the state of every shown row.
std::vector<std::string> Rows(TRamuloStringTree& Tree)
{
    std::vector<std::string> Out;
    for (const std::string& L : Lines(Tree)) {
        std::vector<std::string> Cells;
        std::istringstream In(L);
        for (std::string C; std::getline(In, C, '\t');) Cells.push_back(C);
        // The state is the fifth cell. The header line is told by its first cell, and a line with
        // fewer cells is no row.
        if (Cells.size() >= 5 && Cells[0] != "Application") Out.push_back(Cells[0] + " " + Cells[4]);
    }
    return Out;
}

void UseLanguageFile()
{
#ifndef _WIN32
    // The texts come from the source tree's own file here, so the tests don't depend on the folder
    // they are started from.
    SetLanguagesFile(std::string(TALLYRA_SOURCE_DIR) + "/resources/languages.txt");
#endif
}

class NetStatListTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseLanguageFile();
        List.Setup(Tree);
    }
    // Declared before List, so it is destroyed after it: the list is set up on this tree and must
    // not outlive it.
    TRamuloStringTree Tree;
    TNetStatList List;
};

} // namespace

TEST_F(NetStatListTest, RowsKeepTheirPlaceAndAChangedRowMovesToTheEnd)
{
    TScriptedNetStat T;
    T.Add("alpha.exe", 80, tsListen);
    T.Add("beta.exe", 81, tsEstab, 0x08080808);
    T.Add("gamma.exe", 82, tsListen);
    // The empty second argument passes no rate lookup; a refresh has to work without one.
    List.Refresh(T, {});
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"alpha.exe LISTENING", "beta.exe ESTABLISHED", "gamma.exe LISTENING"}));

    // alpha's connection is established now: another row, appended; gamma ended.
    TScriptedNetStat U;
    U.Add("alpha.exe", 80, tsEstab, 0x08080808);
    U.Add("beta.exe", 81, tsEstab, 0x08080808);
    U.Add("delta.exe", 83, tsListen);
    List.Refresh(U, {});
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"beta.exe ESTABLISHED", "alpha.exe ESTABLISHED", "delta.exe LISTENING"}));
    EXPECT_EQ(List.Count(), 3u);

    // Under churn nothing doubles: the same table twice changes nothing.
    List.Refresh(U, {});
    EXPECT_EQ(Rows(Tree).size(), 3u);
}

TEST_F(NetStatListTest, RowsWithOneHashAreTwoRows)
{
    // Two paths of one length whose checksums meet: the rows' hashes are equal.
    TScriptedNetStat T;
    T.Add("app.exe", 80, tsListen, 0, 100, "plumless");
    T.Add("app.exe", 80, tsListen, 0, 100, "buckeroo");
    // These two checks guard the test itself. Should the hash ever change so that the paths no
    // longer meet, the test fails here instead of passing without a collision.
    ASSERT_EQ(T[0].GetHashCode(), T[1].GetHashCode());
    ASSERT_FALSE(T[0].Equals(T[1]));
    List.Refresh(T, {});
    EXPECT_EQ(List.Count(), 2u);
    EXPECT_EQ(Rows(Tree).size(), 2u);
    // A second refresh has to find each row again by equality, not by hash alone; otherwise one of
    // the two would be taken for the other and be dropped or added anew.
    List.Refresh(T, {});
    EXPECT_EQ(Rows(Tree).size(), 2u);
}

TEST_F(NetStatListTest, AFilterAlsoHoldsForRowsThatArriveLater)
{
    TScriptedNetStat T;
    T.Add("alpha.exe", 80, tsListen);
    T.Add("beta.exe", 81, tsListen);
    List.Refresh(T, {});
    // Upper case on purpose: the filter has to match "alpha.exe" regardless of case.
    List.SetFilterText("ALPHA");
    TScriptedNetStat U;
    U.Add("alpha.exe", 80, tsListen);
    U.Add("beta.exe", 81, tsListen);
    // Two rows arrive under the filter: this one matches and shows, while gamma.exe must come in
    // hidden.
    U.Add("alpha.exe", 90, tsListen);
    U.Add("gamma.exe", 91, tsListen);
    List.Refresh(U, {});
    EXPECT_EQ(Rows(Tree), (std::vector<std::string>{"alpha.exe LISTENING", "alpha.exe LISTENING"}));
    // Clearing the filter brings back beta.exe, hidden by it, and gamma.exe, which had never been
    // shown: four rows in all.
    List.SetFilterText("");
    EXPECT_EQ(Rows(Tree).size(), 4u);
}

TEST(NetStatCells, TextsOfTheColumns)
{
    UseLanguageFile();
    GetSettings().DisplayUnit = 0;
    TNetStatItem Row;
    Row.ProcessId = 4;
    // A row without a module name shows its process id in hexadecimal, except id 0, which is named
    // as the system.
    EXPECT_EQ(NetStatCellText(ncApplication, Row, {}), Translate("Unknown") + " (0x4)");
    Row.ProcessId = 0;
    EXPECT_EQ(NetStatCellText(ncApplication, Row, {}), Translate("System"));
    Row.Protocol = npUDP;
    EXPECT_EQ(NetStatCellText(ncProtocol, Row, {}), "UDP");
    EXPECT_EQ(NetStatCellText(ncRemoteAddress, Row, {}), "*:*");
    // A rate pair is download first, upload second. Below 1024 the cell stays empty, so 1023 gives
    // no text and 1024 gives the arrow and the speed.
    EXPECT_EQ(NetStatCellText(ncUpload, Row, {0, 1023}), "");
    EXPECT_EQ(NetStatCellText(ncUpload, Row, {0, 1024}), "\u25B2 " + GetFormatter().FormatSpeed(1024));
    EXPECT_EQ(NetStatCellText(ncDownload, Row, {1023, 0}), "");
    EXPECT_EQ(NetStatCellText(ncDownload, Row, {4096, 0}), "\u25BC " + GetFormatter().FormatSpeed(4096));
}

TEST(NetStatRates, TheRowsConnectionInTheApplicationsTable)
{
    TProcessDict Processes;
    TProcessItem P;
    P.ProcessId = 100;
    TConnectionEndpoint E;
    E.LocalAddress = TIPAddr(); // unspecified: any local address matches
    E.RemoteAddress = TIPAddr::FromIPv4(0x08080808);
    E.LocalPort = 80;
    E.RemotePort = 443;
    // The IP protocol number of TCP; it has to agree with the npTCP of the scripted rows for the
    // lookup to match.
    E.Protocol = 6;
    TConnectionItem C("c", E);
    for (int I = 0; I < 3; ++I) C.AddTraffic(3000, 1000, 1000 + I * 1000);
    // Read before the next line moves C into the process.
    const TRatePair Want{C.RecvRate(), C.SendRate()};
    P.Connections.try_emplace(1, std::move(C));
    Processes.try_emplace(1, std::move(P));

    TScriptedNetStat T;
    T.Add("a.exe", 80, tsEstab, 0x08080808, 100);
    T.Add("a.exe", 80, tsEstab, 0x08080808, 200); // another process
    T.Add("a.exe", 81, tsEstab, 0x08080808, 100); // another port
    // A later process of the same id does not answer for it.
    TProcessItem Later;
    Later.ProcessId = 100;
    // Only the port changes, so this connection fits row T[2] in every respect. That row must
    // still get no rates, because the process stored under 1 already answers for id 100.
    E.LocalPort = 81;
    Later.Connections.try_emplace(1, "d", E);
    Later.Connections.begin()->second.AddTraffic(5000, 5000, 1000);
    Processes.try_emplace(2, std::move(Later));
    const TConnectionRates Rates(Processes);
    EXPECT_EQ(Rates(T[0]), Want);
    EXPECT_EQ(Rates(T[1]), TRatePair{});
    EXPECT_EQ(Rates(T[2]), TRatePair{});
}

TEST_F(NetStatListTest, OnlyPublicAddressesAskForAFlagAndOnlyOnce)
{
    std::vector<std::string> Asked;
    List.CountryFlag = [&](const std::string& Address) {
        Asked.push_back(Address);
        return 7;
    };
    TScriptedNetStat T;
    T.Add("a.exe", 80, tsEstab, 0x08080808);
    T.Add("b.exe", 81, tsEstab, 0x08080808);
    T.Add("c.exe", 82, tsEstab, 0x0302010A); // 10.1.2.3
    T.Add("d.exe", 83, tsEstab, 0x0101A8C0); // 192.168.1.1
    List.Refresh(T, {});
    // Painting asks every row's images; the text of the copy does not, so ask as painting would.
    for (PRamuloNode N = Tree.GetFirst(); N; N = Tree.GetNext(N)) {
        bool Ghosted = false;
        int32_t Index = -1;
        // Calls the tree's image event directly, for the remote address column, in place of a
        // paint.
        Tree.OnGetImageIndex(Tree, N, ramulo::ikNormal, ncRemoteAddress, Ghosted, Index);
    }
    EXPECT_EQ(Asked, (std::vector<std::string>{"8.8.8.8"}));
}

TEST_F(NetStatListTest, RatesSortByValueAndTextsNaturally)
{
    GetSettings().DisplayUnit = 0;
    TScriptedNetStat T;
    T.Add("app10.exe", 80, tsEstab, 0x08080808);
    T.Add("app2.exe", 81, tsEstab, 0x08080808);
    T.Add("app1.exe", 82, tsEstab, 0x08080808);
    // 1.5 MB/s, 900 KB/s and 2 KB/s: their texts alone would sort 1.5, 2, 900.
    const std::map<uint16_t, uint64_t> Down{{80, 1536 * 1024}, {81, 900 * 1024}, {82, 2048}};
    List.Refresh(T, [&](const TNetStatItem& Row) { return TRatePair{Down.at(Row.LocalPort), 0}; });
    // By value the order is 2048 (app1), 921600 (app2), 1572864 (app10).
    Tree.SortTree(ncDownload, ramulo::sdAscending);
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"app1.exe ESTABLISHED", "app2.exe ESTABLISHED", "app10.exe ESTABLISHED"}));
    // Natural order compares the digits as numbers, 10 before 2 before 1. Plain text order would
    // put app2 before app10.
    Tree.SortTree(ncApplication, ramulo::sdDescending);
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"app10.exe ESTABLISHED", "app2.exe ESTABLISHED", "app1.exe ESTABLISHED"}));
}

TEST_F(NetStatListTest, RowsThatEndTogetherLeaveTheRestInOrderAndNumbered)
{
    TScriptedNetStat T;
    for (uint16_t Port = 80; Port < 86; ++Port) T.Add("p" + std::to_string(Port) + ".exe", Port, tsListen);
    List.Refresh(T, {});
    TScriptedNetStat U;
    for (uint16_t Port : {81, 83, 85}) U.Add("p" + std::to_string(Port) + ".exe", Port, tsListen);
    List.Refresh(U, {});
    EXPECT_EQ(Rows(Tree), (std::vector<std::string>{"p81.exe LISTENING", "p83.exe LISTENING", "p85.exe LISTENING"}));
    uint32_t Index = 0;
    // The rows left had the indexes 1, 3 and 5; after the removal they must count 0, 1, 2 without
    // gaps.
    for (PRamuloNode N = Tree.GetFirst(); N; N = Tree.GetNextSibling(N)) EXPECT_EQ(N->Index, Index++);
}

TEST_F(NetStatListTest, AHeaderSortHoldsForNewRowsAndChangedRates)
{
    TScriptedNetStat T;
    T.Add("charlie.exe", 80, tsEstab, 0x08080808);
    T.Add("alpha.exe", 81, tsEstab, 0x08080808);
    List.Refresh(T, {});
    Tree.Header().SetSortColumn(ncApplication);
    List.Refresh(T, {});
    TScriptedNetStat U;
    U.Add("charlie.exe", 80, tsEstab, 0x08080808);
    U.Add("alpha.exe", 81, tsEstab, 0x08080808);
    U.Add("bravo.exe", 82, tsEstab, 0x08080808);
    List.Refresh(U, {});
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"alpha.exe ESTABLISHED", "bravo.exe ESTABLISHED", "charlie.exe ESTABLISHED"}));

    // By download rate, descending: the order follows the rates from one refresh to the next.
    Tree.Header().SetSortColumn(ncDownload);
    Tree.Header().SetSortDirection(ramulo::sdDescending);
    std::map<uint16_t, uint64_t> Down{{80, 1}, {81, 2}, {82, 3}};
    // Captures Down by reference, so the new rates assigned below reach the next refresh through
    // the same function.
    const auto Rates = [&](const TNetStatItem& Row) { return TRatePair{Down.at(Row.LocalPort), 0}; };
    List.Refresh(U, Rates);
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"bravo.exe ESTABLISHED", "alpha.exe ESTABLISHED", "charlie.exe ESTABLISHED"}));
    Down = {{80, 30}, {81, 2}, {82, 3}};
    // The table is the same, so no row comes or goes; only port 80 rises from 1 to 30. The refresh
    // must sort again for the rates alone: 30, 3, 2.
    List.Refresh(U, Rates);
    EXPECT_EQ(Rows(Tree),
              (std::vector<std::string>{"charlie.exe ESTABLISHED", "bravo.exe ESTABLISHED", "alpha.exe ESTABLISHED"}));
}

TEST(NetStatRates, ConnectionsOfOnePortPairAreToldApartByAddressAndTheFirstAnswers)
{
    TProcessDict Processes;
    TProcessItem P;
    P.ProcessId = 100;
    // Adds one connection to process 100 and returns its rates, read before the move. A Local of 0
    // leaves the local address unspecified, which matches any row's.
    const auto Add = [&](uint64_t Number, uint32_t Local, uint32_t Remote, uint32_t Bytes) {
        TConnectionEndpoint E;
        E.LocalAddress = Local ? TIPAddr::FromIPv4(Local) : TIPAddr();
        E.RemoteAddress = TIPAddr::FromIPv4(Remote);
        E.LocalPort = 80;
        E.RemotePort = 443;
        E.Protocol = 6;
        TConnectionItem C("c", E);
        uint64_t Received = 0, Sent = 0;
        for (int I = 0; I < 3; ++I) {
            C.AddTraffic(Bytes, Bytes, 1000 + I * 1000);
            C.CloseSecond(Received, Sent);
        }
        const TRatePair Pair{C.RecvRate(), C.SendRate()};
        P.Connections.try_emplace(Number, std::move(C));
        return Pair;
    };
    const TRatePair First = Add(1, 0x0500000A, 0x08080808, 3000); // 10.0.0.5
    const TRatePair Other = Add(2, 0, 0x04040404, 6000);
    const TRatePair Second = Add(3, 0, 0x08080808, 9000); // matches too, after the first
    // If these rates were equal, the checks below could not tell which connection answered.
    ASSERT_NE(First, Other);
    ASSERT_NE(First, Second);
    Processes.try_emplace(1, std::move(P));
    // Many other connections, so that the index has more than a few keys.
    TProcessItem Q;
    Q.ProcessId = 101;
    // One of these also has the port pair 80 and 443, but under process 101, so it must not answer
    // for rows of process 100.
    for (uint16_t Port = 1; Port < 300; ++Port) {
        TConnectionEndpoint E;
        E.LocalPort = Port;
        E.RemotePort = 443;
        E.Protocol = 6;
        Q.Connections.try_emplace(Port, "q", E);
    }
    Processes.try_emplace(2, std::move(Q));

    TScriptedNetStat T;
    T.Add("a.exe", 80, tsEstab, 0x08080808, 100);
    T.Add("a.exe", 80, tsEstab, 0x04040404, 100);
    T.Add("a.exe", 80, tsEstab, 0x01010101, 100);
    const TConnectionRates Rates(Processes);
    EXPECT_EQ(Rates(T[0]), First);
    EXPECT_EQ(Rates(T[1]), Other);
    EXPECT_EQ(Rates(T[2]), TRatePair{});
}

TEST_F(NetStatListTest, NewRowsTakeTheirPlacesInADescendingTextSortAfterTheirEquals)
{
    TScriptedNetStat T;
    T.Add("b.exe", 80, tsListen);
    T.Add("a.exe", 81, tsListen);
    T.Add("c.exe", 82, tsListen);
    List.Refresh(T, {});
    Tree.Header().SetSortColumn(ncApplication);
    Tree.Header().SetSortDirection(ramulo::sdDescending);
    List.Refresh(T, {});
    TScriptedNetStat U;
    U.Add("b.exe", 80, tsListen);
    U.Add("a.exe", 81, tsListen);
    U.Add("c.exe", 82, tsListen);
    // Same name as the first row but another state, so that the expected order can tell the two
    // equals apart.
    U.Add("b.exe", 90, tsEstab);
    U.Add("d.exe", 91, tsListen);
    U.Add("aa.exe", 92, tsListen);
    List.Refresh(U, {});
    const std::vector<std::string> Want{"d.exe LISTENING",   "c.exe LISTENING",  "b.exe LISTENING",
                                        "b.exe ESTABLISHED", "aa.exe LISTENING", "a.exe LISTENING"};
    EXPECT_EQ(Rows(Tree), Want);
    // A full sort must change nothing: placing new rows one by one has to agree with it, also on
    // the order of equals.
    Tree.SortTree(ncApplication, ramulo::sdDescending);
    EXPECT_EQ(Rows(Tree), Want);
    uint32_t Index = 0;
    for (PRamuloNode N = Tree.GetFirst(); N; N = Tree.GetNextSibling(N)) EXPECT_EQ(N->Index, Index++);
}
