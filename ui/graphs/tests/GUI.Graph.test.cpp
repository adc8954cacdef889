// The graph window's portable half: merged application rates, the stored geometry's check, the
// edge hit test, the steps of opacity and zoom, and its row of table ADAPTER.

#include "GUI.Graph.h"

#include "Core.DB.h"
#include "Core.DBFaults.h"
#include "Core.ProcessTrack.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

void AddProcess(TProcessTrack& Track, uint64_t Number, uint32_t Pid, const std::string& File, const std::string& Desc,
                uint64_t Recv, uint64_t Send, bool Excluded = false)
{
    TProcessTableLock Lock(Track);
    TProcessItem Item;
    Item.ProcessId = Pid;
    Item.FileName = File;
    Item.Description = Desc;
    Item.Excluded = Excluded;
    TConnectionItem Connection("tcp", TConnectionEndpoint{});
    // One completed second: the rate is its bytes.
    Connection.AddTraffic(Recv, Send, 1000);
    uint64_t R = 0, S = 0;
    Connection.CloseSecond(R, S);
    Item.Connections.insert_or_assign(Number, std::move(Connection));
    Lock.Processes().insert_or_assign(Number, std::move(Item));
}

TEST(GraphRates, MergedByPathAndDescriptionBusiestFirst)
{
    TProcessTrack Track;
    TProcessRateList List;
    List.Refresh(Track);
    EXPECT_EQ(List.Count(), 0u); // no tracked processes

    AddProcess(Track, 1, 100, "C:\\b.exe", "Browser", 1000, 10);
    AddProcess(Track, 2, 200, "C:\\b.exe", "Browser", 3000, 30); // same program: one row
    AddProcess(Track, 3, 300, "C:\\b.exe", "Other", 5, 0); // another description: its own row
    AddProcess(Track, 4, 400, "C:\\idle.exe", "Idle", 0, 0);
    AddProcess(Track, 5, 500, "C:\\ex.exe", "Excluded", 90000, 0, true);
    AddProcess(Track, 6, 600, "C:\\up.exe", "Uploader", 0, 2000);
    List.Refresh(Track);
    ASSERT_EQ(List.Count(), 3u);
    EXPECT_EQ(List[0].Description, "Browser");
    EXPECT_EQ(List[0].FileName, "C:\\b.exe");
    EXPECT_EQ(List[0].Recv, 4000u);
    EXPECT_EQ(List[0].Send, 40u);
    EXPECT_EQ(JoinPids(List[0].Pids), "100, 200");
    EXPECT_EQ(List[1].Description, "Uploader");
    EXPECT_EQ(List[1].Send, 2000u);
    EXPECT_EQ(List[2].Description, "Other");
    EXPECT_EQ(JoinPids(List[2].Pids), "300");
}

TEST(GraphGeometry, AStoredPlaceOffTheDesktopComesBackCentred)
{
    const platform::TRect Desktop{0, 0, 1920, 1080}, Primary{0, 0, 1920, 1080};
    const TGraphGeometry Centred{480, 405, 960, 270};
    struct TCase {
        TGraphGeometry Stored;
        bool Kept;
    };
    const TCase Cases[] = {
        {{100, 100, 364, 129}, true},
        {{-50, -50, 364, 129}, true}, // within the 50-pixel margin
        {{-51, 100, 364, 129}, false}, // one beyond it
        {{1606, 1001, 364, 129}, true}, // right and bottom edges at the margin
        {{1607, 100, 364, 129}, false},
        {{3000, 100, 364, 129}, false}, // a monitor removed since
        {{100, 100, 0, 129}, false}, // zero width
        {{100, 100, 364, -5}, false},
        {{100, 100, 2021, 129}, false}, // wider than the desktop and margins
        {{2147483000, 0, 2000, 100}, false}, // would wrap in 32 bits
        {{GraphUnset, GraphUnset, GraphUnset, GraphUnset}, false}, // never saved
    };
    for (const TCase& C : Cases) {
        const TGraphGeometry G = CheckGraphGeometry(C.Stored, Desktop, Primary);
        EXPECT_EQ(G == C.Stored, C.Kept) << C.Stored.Left << "," << C.Stored.Top << " " << C.Stored.Width;
        if (!C.Kept) { EXPECT_TRUE(G == Centred); }
    }
    // A second monitor to the left of the primary widens the desktop.
    EXPECT_TRUE(CheckGraphGeometry({-1500, 10, 300, 100}, {-1920, 0, 1920, 1080}, Primary) ==
                (TGraphGeometry{-1500, 10, 300, 100}));
}

TEST(GraphGeometry, EdgesResizeAndTheRestIsClient)
{
    struct TCase {
        int32_t X, Y;
        TGraphHit Hit;
    };
    const TCase Cases[] = {
        {0, 0, ghTopLeft},  {9, 9, ghTopLeft},     {10, 10, ghClient},       {191, 5, ghTopRight},
        {190, 5, ghTop},    {5, 91, ghBottomLeft}, {195, 95, ghBottomRight}, {5, 50, ghLeft},
        {195, 50, ghRight}, {100, 3, ghTop},       {100, 91, ghBottom},      {100, 90, ghClient},
    };
    for (const TCase& C : Cases) EXPECT_EQ(EdgeHitTest(C.X, C.Y, 200, 100), C.Hit) << C.X << "," << C.Y;
}

TEST(GraphGeometry, OpacityAndZoomSteps)
{
    EXPECT_EQ(GraphAlphaPlus(200), 225);
    EXPECT_EQ(GraphAlphaPlus(206), 255); // above 230
    EXPECT_EQ(GraphAlphaPlus(255), 255);
    EXPECT_EQ(GraphAlphaMinus(100), 75);
    EXPECT_EQ(GraphAlphaMinus(74), 25); // below 50
    EXPECT_EQ(GraphAlphaMinus(25), 25);
    EXPECT_EQ(GraphOpacityAlpha(50), 128); // 127.5 to even
    EXPECT_EQ(GraphOpacityAlpha(100), 255);
    EXPECT_EQ(GraphOpacityAlpha(250), 255); // a damaged option
    EXPECT_EQ(GraphOpacityAlpha(-3), 0);
    double Z = 1.0;
    for (int I = 0; I < 30; ++I) Z = GraphZoomStep(Z, 0.2);
    EXPECT_DOUBLE_EQ(Z, 5.4);
    for (int I = 0; I < 30; ++I) Z = GraphZoomStep(Z, -0.2);
    EXPECT_DOUBLE_EQ(Z, 0.4);
    EXPECT_DOUBLE_EQ(GraphZoomStep(GraphZoomStep(1.0, 0.2), -0.2), 1.0);
}

TEST(GraphToolbar, PicturesTakeTheInkThatStandsOutOnTheGraphsColour)
{
    struct TCase {
        uint32_t Background; // 0x00BBGGRR
        uint32_t Ink;
    };
    const TCase Cases[] = {
        {0xFFFFFF, GraphToolbarDarkInk}, // Frost, Cranberry
        {0xF8FFFE, GraphToolbarDarkInk}, // Springtime
        {0x000000, GraphToolbarLightInk}, // Sunset, the dark scheme's
        {0x808080, GraphToolbarLightInk}, // Citrus: the dark grey would barely show
        {0x6C403F, GraphToolbarLightInk}, // Ocean
        {0x00FFFF, GraphToolbarDarkInk}, // yellow reads light and blue dark: the channels are
        {0xFF0000, GraphToolbarLightInk}, // weighed apart, and the bytes read as blue, green, red
    };
    for (const TCase& C : Cases) EXPECT_EQ(GraphToolbarInk(C.Background), C.Ink) << std::hex << C.Background;
}

TEST(GraphRow, SavedAndReadBackAndDamagedValuesReadAsDefaults)
{
    testkit::TScratchFolder Folder;
    TTallyraDB DB(Folder.File("graph.db3"));
    {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO ADAPTER (NAME, DESC, KIND, ACTIVE) VALUES ('eth0', 'Ethernet', 0, 1)");
    }
    TGraphRow Row = ReadGraphRow(DB, "eth0");
    EXPECT_TRUE(Row.Geometry == TGraphGeometry{}); // NULL until first saved
    EXPECT_DOUBLE_EQ(Row.Font, 1.0);
    EXPECT_FALSE(Row.Pinned);

    SaveGraphGeometry(DB, "eth0", {10, 20, 364, 129});
    SaveGraphState(DB, "eth0", 1.4, true, 2, true);
    Row = ReadGraphRow(DB, "eth0");
    EXPECT_TRUE(Row.Geometry == (TGraphGeometry{10, 20, 364, 129}));
    EXPECT_DOUBLE_EQ(Row.Font, 1.4);
    EXPECT_TRUE(Row.Pinned);
    EXPECT_TRUE(Row.Locked);
    EXPECT_EQ(Row.Dock, 2);

    {
        TDBLock Guard(DB);
        DB.Execute(
            "UPDATE ADAPTER SET GRAPH_DOCK = 7, GRAPH_FONT = 1e300, GRAPH_LEFT = 99999999999 WHERE NAME = 'eth0'");
    }
    Row = ReadGraphRow(DB, "eth0");
    EXPECT_EQ(Row.Dock, 0);
    EXPECT_DOUBLE_EQ(Row.Font, 1.0);
    EXPECT_EQ(Row.Geometry.Left, GraphUnset);
    EXPECT_TRUE(ReadGraphRow(DB, "no such adapter").Geometry == TGraphGeometry{});
}

// Each save of a graph window under I/O faults: the row keeps its old values or takes all the new.
TEST(GraphRowFaults, EachSaveIsWholeOrAbsent)
{
    const auto Seed = [](TTallyraDB& DB) {
        TDBLock Guard(DB);
        DB.Execute("INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (1, 'eth0', 0, 'E', 1)");
    };
    const auto State = [](TTallyraDB& DB) {
        return test::Query(DB, "SELECT GRAPH_LEFT, GRAPH_TOP, GRAPH_WIDTH, GRAPH_HEIGHT, GRAPH_PINNED,"
                               " GRAPH_FONT, GRAPH_DOCK, GRAPH_LOCKED FROM ADAPTER");
    };
    test::ExpectDatabaseWriteWholeOrAbsent(
        Seed,
        [](TTallyraDB& DB) {
            SaveGraphGeometry(DB, "eth0", {10, 20, 364, 129});
        },
        State);
    test::ExpectDatabaseWriteWholeOrAbsent(
        Seed, [](TTallyraDB& DB) { SaveGraphState(DB, "eth0", 1.4, true, 2, true); }, State);
}

} // namespace
} // namespace tallyra
