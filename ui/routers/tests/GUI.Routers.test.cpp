// The routers' and adapters' rules on the host: the SNMP settings' lists, the refusals of OK, the
// UPnP lists, and the adapter list's duplicates, edits and deletions over a scratch database
// (what a deletion leaves is read back with the sqlite3 tool).
#include "GUI.Routers.h"

#include "Core.DBFaults.h"
#include "Core.Monitoring.TestUtil.h"
#include "Core.TestUtil.h"
#include "GUI.HtmlError.h"
#include "Testkit.Globals.h"

#include <gtest/gtest.h>

using namespace tallyra;
using namespace testkit;

namespace {

// The lists run in display order, not code order, so both mappings are checked against tables:
// position 3 of the authentication list shows SHA224 and has code 5, and code 5 leads back to
// position 3.
TEST(SnmpSettingsValues, ListPositionsShowTheirCodes)
{
    const uint8_t Auth[] = {6, 0, 1, 5, 2, 3, 4};
    const uint8_t Priv[] = {7, 0, 1, 2, 3, 4, 5, 6};
    // ASSERT stops the test on a size mismatch, because the loops below index the item lists by
    // table position and would read past a shorter list.
    ASSERT_EQ(SnmpAuthTypeItems().size(), std::size(Auth));
    ASSERT_EQ(SnmpPrivTypeItems().size(), std::size(Priv));
    for (int P = 0; P < static_cast<int>(std::size(Auth)); ++P) {
        EXPECT_EQ(AuthCodeAtPosition(P), Auth[P]) << SnmpAuthTypeItems()[P];
        EXPECT_EQ(AuthPositionOfCode(Auth[P]), P);
    }
    for (int P = 0; P < static_cast<int>(std::size(Priv)); ++P) {
        EXPECT_EQ(PrivCodeAtPosition(P), Priv[P]) << SnmpPrivTypeItems()[P];
        EXPECT_EQ(PrivPositionOfCode(Priv[P]), P);
    }
    EXPECT_EQ(SnmpAuthTypeItems()[3], "SHA224");
    EXPECT_EQ(SnmpPrivTypeItems()[6], "AES-192-B");
    // Positions outside a list are clamped; codes outside it have no position.
    EXPECT_EQ(AuthCodeAtPosition(-1), 6);
    // Position 7 is one past the seven authentication items and yields the last item's code, 4.
    // Position 8 does the same for the eight privacy items and yields 6.
    EXPECT_EQ(AuthCodeAtPosition(7), 4);
    EXPECT_EQ(PrivCodeAtPosition(8), 6);
    // Code 7 exists among the privacy codes but not among the authentication codes, which end at
    // 6, so the two lists must not share a range check.
    EXPECT_EQ(AuthPositionOfCode(7), -1);
    EXPECT_EQ(PrivPositionOfCode(8), -1);
}

TEST(SnmpSettingsValues, PageFollowsTheVersionAndOnlyItsFieldsComeBack)
{
    // Versions 0 and 1 both open the V1 page, and the unknown version 4 ends on V2c. The page
    // starts at spV2c, so the rows for 0, 1 and 3 show a real switch.
    const struct {
        int32_t Version;
        int Page;
    } Cases[] = {{0, spV1}, {1, spV1}, {2, spV2c}, {3, spV3}, {4, spV2c}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Version);
        TSnmpSettingsValues V;
        V.Page = spV2c;
        TCommInfo Info;
        Info.Host = "10.0.0.1";
        Info.Version = c.Version;
        Info.Community = "secret";
        SetSnmpValues(V, Info);
        EXPECT_EQ(V.Page, c.Page);
        // The community goes into the fields of both community pages whatever the version is, even
        // 3.
        EXPECT_EQ(V.CommunityV1, "secret");
        EXPECT_EQ(V.CommunityV2, "secret");
    }

    TCommInfo V3;
    V3.Host = "r1";
    V3.Version = 3;
    V3.Community = "public";
    V3.UserName = "admin";
    V3.AuthPass = "a";
    V3.PrivPass = "p";
    V3.SecLevel = 2;
    V3.AuthAlg = 5; // SHA224
    V3.PrivAlg = 9; // in no list: the list stays
    TSnmpSettingsValues V;
    // Position 4 holds privacy code 3. Code 9 has no position, so 4 must survive SetSnmpValues,
    // and reading the values back gives PrivAlg 3 instead of 9.
    V.PrivType = 4;
    SetSnmpValues(V, V3);
    EXPECT_EQ(V.Page, spV3);
    EXPECT_EQ(V.AuthType, 3);
    EXPECT_EQ(V.PrivType, 4);
    const TCommInfo Back = GetSnmpValues(V);
    EXPECT_EQ(Back.Host, "r1");
    EXPECT_EQ(Back.Version, 3);
    // "public" was loaded, but the V3 page has no community, so it is left out of the result. The
    // values still hold it, as the switch to the V1 page below shows.
    EXPECT_EQ(Back.Community, "");
    EXPECT_EQ(Back.UserName, "admin");
    EXPECT_EQ(Back.SecLevel, 2);
    EXPECT_EQ(Back.AuthAlg, 5);
    EXPECT_EQ(Back.PrivAlg, 3);

    // A security level outside the list is brought back into range on reading: 7 becomes 2.
    V.SecLevel = 7;
    EXPECT_EQ(GetSnmpValues(V).SecLevel, 2);
    // Only the page changes here. User name and passwords stay in V, yet a V1 result must not
    // carry them.
    V.Page = spV1;
    const TCommInfo V1 = GetSnmpValues(V);
    EXPECT_EQ(V1.Version, 1);
    EXPECT_EQ(V1.Community, "public");
    EXPECT_EQ(V1.UserName, "");
    EXPECT_EQ(V1.AuthPass, "");
}

TEST(RouterChoice, RefusalsNameTheProtocol)
{
    // A language holding only its section header translates nothing, so the built-in English texts
    // are the ones compared.
    ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
    const std::string Sentence = "Your router probably does not support the %s protocol, which is required for "
                                 "this feature.";
    // The protocol hint is added only when there was nothing to choose from. Two SNMP interfaces
    // with none selected (-1) give the short sentence, no interfaces give the long one. For UPnP,
    // a missing gateway is reported before a missing WAN interface, and rkNone needs neither.
    const struct {
        TRouterChoice Choice;
        std::string Message; // empty: accepted
    } Cases[] = {
        {{rkSnmp, 0, -1, 0, 0},
         "Router interface cannot be empty. Your router probably does not support the SNMP "
         "protocol, which is required for this feature."},
        {{rkSnmp, 2, -1, 0, 0}, "Router interface cannot be empty"},
        {{rkSnmp, 2, 1, 0, 0}, ""},
        {{rkUPnP, 0, -1, 0, 0},
         "Gateway name cannot be empty. Your router probably does not support the UPnP "
         "protocol, which is required for this feature."},
        {{rkUPnP, 0, -1, 1, 0},
         "Gateway WAN interface cannot be empty. Your router probably does not support the "
         "UPnP protocol, which is required for this feature."},
        {{rkUPnP, 0, -1, 1, 1}, ""},
        {{rkNone, 0, -1, 0, 0}, ""},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Message);
        try {
            CheckRouterChoice(c.Choice);
            // Reached only when nothing was thrown, so a case that expects a refusal fails here
            // and prints the message it missed.
            EXPECT_EQ(c.Message, "");
        } catch (const EFormattedError& E) {
            EXPECT_EQ(E.Message(), c.Message);
            // An empty SNMP list is the SNMP case whose message names the protocol, so the bold
            // name is looked for only there.
            if (c.Choice.SnmpWanCount == 0 && c.Choice.Kind == rkSnmp) {
                EXPECT_NE(E.HtmlMessage().find("<b>SNMP</b>"), std::string::npos) << E.HtmlMessage();
            }
        }
    }
    // A translated first sentence holding "%" is no pattern of its own.
    ReplaceLang(std::make_unique<TLanguage>("[English]\nRouter interface cannot be empty = 100% empty\n"));
    // The "% e" in "100% empty" would read as a printf conversion. Only the hint's %s may be
    // filled in, and the translated sentence must come through unchanged.
    try {
        CheckRouterChoice({rkSnmp, 0, -1, 0, 0});
        ADD_FAILURE() << "accepted";
    } catch (const EFormattedError& E) {
        EXPECT_EQ(E.Message(), "100% empty. Your router probably does not support the SNMP protocol, which is "
                               "required for this feature.");
    }
    // The language is global state. Without this, later tests would run with the translated
    // sentence.
    FreeLang();
}

// A wanted name missing from the list falls back to the first entry for a new router, but to -1
// while editing. An edit therefore never moves silently to another interface: CheckRouterChoice
// refuses -1 for an SNMP router.
TEST(RouterChoice, WanSelection)
{
    const std::vector<std::string> Names = {"eth2", "eth10", "ppp0"};
    const struct {
        std::string Wanted;
        bool Editing;
        int Index;
    } Cases[] = {{"eth10", false, 1}, {"eth10", true, 1}, {"wan", false, 0}, {"wan", true, -1}, {"", false, 0}};
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Wanted + (c.Editing ? " editing" : ""));
        EXPECT_EQ(SnmpWanSelection(Names, c.Wanted, c.Editing), c.Index);
    }
    // An empty list has no first entry to fall back on, so even a new router gets -1.
    EXPECT_EQ(SnmpWanSelection({}, "", false), -1);
}

TEST(RouterChoice, UPnPGatewaysAndTheirWanServices)
{
    TUPnPServiceRoot Root;
    auto List = std::make_unique<TUPnPServiceList>("http://127.0.0.1/desc.xml", nullptr);
    List->Add("uuid:wan", std::make_unique<TUPnPServiceItem>(TUPnPServiceItem{"urn:upnp-org:serviceId:WANCommonIFC1",
                                                                              "http://127.0.0.1/ctl", "Home <Gate>"}));
    // Root takes over the list, and List is null from here on. The second gateway needs a list of
    // its own.
    Root.Store("usn:1", std::move(List));
    auto Other = std::make_unique<TUPnPServiceList>("http://127.0.0.2/desc.xml", nullptr);
    Other->Add("uuid:other", std::make_unique<TUPnPServiceItem>(TUPnPServiceItem{"plain", "http://127.0.0.2/c", "B"}));
    Root.Store("usn:2", std::move(Other));

    std::vector<std::string> Names;
    for (const TUPnPGateway& G : ListUPnPGateways(Root)) Names.push_back(G.Udn + "=" + G.Name);
    // Sorted so that the test does not depend on the order in which the root lists its gateways.
    std::sort(Names.begin(), Names.end());
    // Names come back as raw text. The angle brackets are not escaped at this level.
    EXPECT_EQ(Names, (std::vector<std::string>{"uuid:other=B", "uuid:wan=Home <Gate>"}));
    // The service ID loses its URN prefix: "urn:upnp-org:serviceId:WANCommonIFC1" becomes
    // "WANCommonIFC1". An ID without a prefix, such as "plain", stays whole, and an unknown
    // gateway gives an empty list.
    EXPECT_EQ(ListUPnPWanServices(Root, "uuid:wan"), std::vector<std::string>{"WANCommonIFC1"});
    EXPECT_EQ(ListUPnPWanServices(Root, "uuid:other"), std::vector<std::string>{"plain"});
    EXPECT_TRUE(ListUPnPWanServices(Root, "uuid:none").empty());
}

// ---- The adapter list ----------------------------------------------------------------------

std::string SnmpConfig(const std::string& Host, const std::string& Wan, const std::string& Community = "public")
{
    // The saved configuration is itself the adapter's name, in the list and in the ADAPTER table.
    // Building it with Save keeps the tests independent of the text format.
    TSNMPConfig Config;
    Config.CommInfo.Host = Host;
    Config.CommInfo.Community = Community;
    Config.WanIfName = Wan;
    return Config.Save();
}

std::string UPnPConfig(const std::string& Udn, const std::string& Name)
{
    TUPnPConfig Config;
    Config.UDN = Udn;
    Config.Name = Name;
    return Config.Save();
}

// Gives each test a list loaded from the scratch database and synchronised with one made-up
// Ethernet interface. Tests that insert their own rows afterwards have to load the list again.
class AdapterRules : public test::TCollectTest {
protected:
    TAdapterListEx List;

    void SetUp() override
    {
        TCollectTest::SetUp();
        Interfaces = {{"{eth0}", "Ethernet", 0, 0, 0, 0, true}};
        List.LoadFromDatabase();
        List.SyncWithInterfaces();
    }
    void TearDown() override
    {
        // Reverse order of SetUp: the list is emptied while the base fixture is still up.
        List.Clear();
        TCollectTest::TearDown();
    }

    // Adds a router that must be new, since for a duplicate the call returns the existing item and
    // two references in a test would mean the same adapter. Tests use earlier references after
    // later additions, so items must keep their addresses while the list grows.
    TAdapterItemEx& Add(const std::string& Name, const std::string& Description, uint8_t Kind)
    {
        bool Added = false;
        TAdapterItemEx& Item = AddRouterAdapter(List, Name, Description, Kind, Added);
        EXPECT_TRUE(Added) << Description;
        return Item;
    }
};

TEST_F(AdapterRules, ListingAndActionsByKind)
{
    TAdapterItemEx& Snmp = Add(SnmpConfig("10.0.0.1", "ppp0"), "10.0.0.1 ppp0", akSnmpRouter);
    TAdapterItemEx& Upnp = Add(UPnPConfig("uuid:g", "Gate"), "Gate WANCommonIFC1", akUpnpRouter);
    std::vector<std::string> Listed;
    for (const TAdapterItemEx* Item : ListedAdapters(List)) Listed.push_back(Item->GetDisplayName());
    EXPECT_EQ(Listed, (std::vector<std::string>{"Ethernet", "10.0.0.1 ppp0", "Gate WANCommonIFC1"}));
    // The applications entry is in the list, yet ListedAdapters leaves it out of the three names
    // above.
    EXPECT_TRUE(List.HasKind(akApplications));

    // Two routers were appended last, so Count() - 3 is the Ethernet interface, which can only be
    // renamed. A UPnP router can be renamed and deleted but not edited, and with no item every
    // action is off.
    const struct {
        const TAdapterItemEx* Item;
        bool Edit, Rename, Delete;
    } Cases[] = {{nullptr, false, false, false},
                 {&List[List.Count() - 3], false, true, false},
                 {&Snmp, true, true, true},
                 {&Upnp, false, true, true}};
    for (const auto& c : Cases) {
        const TAdapterActionStates S = AdapterActionStates(c.Item);
        SCOPED_TRACE(c.Item ? c.Item->GetDisplayName() : "none");
        EXPECT_EQ(S.Edit, c.Edit);
        EXPECT_EQ(S.Rename, c.Rename);
        EXPECT_EQ(S.Delete, c.Delete);
    }
    EXPECT_EQ(AdapterDetailsText(List[List.Count() - 3]), "IP address: 10.0.0.1");
    // Not yet running (added in the dialog, which starts it on OK): the configured target.
    EXPECT_EQ(AdapterDetailsText(Snmp), "Name: 10.0.0.1 ppp0");
    // The name comes from the saved configuration, not from the description, which also carries
    // the service.
    EXPECT_EQ(AdapterDetailsText(Upnp), "Name: Gate");
}

TEST_F(AdapterRules, DuplicatesAreTheSameRouterOrTheSameName)
{
    TAdapterItemEx& R1 = Add(SnmpConfig("10.0.0.1", "ppp0"), "r1", akSnmpRouter);
    // Same host, other WAN interface: a router of its own, since host and interface together
    // identify it.
    TAdapterItemEx& R2 = Add(SnmpConfig("10.0.0.1", "eth1"), "r2", akSnmpRouter);
    TAdapterItemEx& G = Add(UPnPConfig("uuid:g", "Gate"), "g", akUpnpRouter);
    // Another community, the host in other letters: still the router's interface.
    EXPECT_EQ(FindDuplicateAdapter(List, SnmpConfig("10.0.0.1", "ppp0", "private"), akSnmpRouter, nullptr), &R1);
    EXPECT_EQ(FindDuplicateAdapter(List, SnmpConfig("10.0.0.1", "eth1"), akSnmpRouter, nullptr), &R2);
    // The last argument leaves one item out of the search, so that a router being edited is not
    // its own duplicate.
    EXPECT_EQ(FindDuplicateAdapter(List, SnmpConfig("10.0.0.1", "ppp0"), akSnmpRouter, &R1), nullptr);
    EXPECT_EQ(FindDuplicateAdapter(List, SnmpConfig("10.0.0.2", "ppp0"), akSnmpRouter, nullptr), nullptr);
    EXPECT_EQ(FindDuplicateAdapter(List, G.Name, akUpnpRouter, nullptr), &G);
    // The UDN is compared with case: "uuid:G" is not "uuid:g".
    EXPECT_EQ(FindDuplicateAdapter(List, UPnPConfig("uuid:G", "Gate"), akUpnpRouter, nullptr), nullptr);

    // Starts as true so that the false expected below must come from the call.
    bool Added = true;
    EXPECT_EQ(&AddRouterAdapter(List, SnmpConfig("10.0.0.1", "eth1", "x"), "again", akSnmpRouter, Added), &R2);
    EXPECT_FALSE(Added);
    // The description "again" is dropped. Adding a duplicate does not touch the item found.
    EXPECT_EQ(R2.Description, "r2");
}

TEST_F(AdapterRules, EditRenamesTheRowAndKeepsAGivenName)
{
    // The first and third descriptions equal host and interface, as an automatic name does.
    // "Upstairs" stands for a name given by the user.
    Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + SnmpConfig("10.0.0.1", "ppp0") +
         "', 1, '10.0.0.1 ppp0', 0), ('" + SnmpConfig("10.0.0.2", "ppp0") + "', 1, 'Upstairs', 0), ('" +
         SnmpConfig("10.0.0.3", "ppp0") + "', 1, '10.0.0.3 ppp0', 0)");
    List.LoadFromDatabase();
    std::vector<TAdapterItemEx*> Routers = ListedAdapters(List);
    // After this load, without a new synchronisation, the three routers are the whole listing, in
    // the order inserted.
    ASSERT_EQ(Routers.size(), 3u);
    TAdapterItemEx& Automatic = *Routers[0];
    TAdapterItemEx& Named = *Routers[1];

    TAdapterItemEx* Duplicate = nullptr;
    EXPECT_EQ(ApplyRouterEdit(List, Automatic, Automatic.Name, Duplicate), TRouterEdit::reUnchanged);
    // Only the community differs from the third router, so the edit is refused, that router is
    // handed back in Duplicate, and the edited item keeps its description.
    const std::string Taken = SnmpConfig("10.0.0.3", "ppp0", "other");
    EXPECT_EQ(ApplyRouterEdit(List, Automatic, Taken, Duplicate), TRouterEdit::reDuplicate);
    EXPECT_EQ(Duplicate, Routers[2]);
    EXPECT_EQ(Automatic.Description, "10.0.0.1 ppp0");

    const std::string Moved = SnmpConfig("10.0.0.9", "eth3");
    EXPECT_EQ(ApplyRouterEdit(List, Automatic, Moved, Duplicate), TRouterEdit::reChanged);
    EXPECT_EQ(Automatic.Name, Moved);
    // The old description matched the old host and interface, so it follows the edit. "Upstairs"
    // matched neither and stays.
    EXPECT_EQ(Automatic.Description, "10.0.0.9 eth3");
    EXPECT_EQ(ApplyRouterEdit(List, Named, SnmpConfig("10.0.0.8", "eth3"), Duplicate), TRouterEdit::reChanged);
    EXPECT_EQ(Named.Description, "Upstairs");
    // The new name is already in the database, in exactly one row.
    EXPECT_EQ(Rows("SELECT COUNT(*) FROM ADAPTER WHERE NAME = '" + Moved + "'"), std::vector<std::string>{"1"});
}

TEST_F(AdapterRules, DeletionTakesTheUsageRowsAlong)
{
    const std::string Gone = UPnPConfig("uuid:gone", "Gone");
    const std::string Kept = UPnPConfig("uuid:kept", "Kept");
    Exec("INSERT INTO USER (NAME) VALUES ('alice')");
    Exec("INSERT INTO ADAPTER (NAME, KIND, DESC, ACTIVE) VALUES ('" + Gone + "', 2, 'Gone', 0), ('" + Kept +
         "', 2, 'Kept', 0)");
    // Three hours for each adapter, so a deletion that takes too much or too little shows in the
    // counts.
    for (const std::string& Name : {Gone, Kept})
        for (int Hour = 0; Hour < 3; ++Hour)
            Exec("INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES ((SELECT ID FROM "
                 "ADAPTER WHERE NAME = '" +
                 Name + "'), 1, '2024-03-04', " + std::to_string(Hour) + ", 100, 10)");
    List.LoadFromDatabase();
    // With nothing left out, the duplicate search also serves to find an item by its
    // configuration.
    TAdapterItemEx* Item = FindDuplicateAdapter(List, Gone, akUpnpRouter, nullptr);
    ASSERT_TRUE(Item);
    const size_t Before = List.Count();
    DeleteAdapter(List, *Item);
    EXPECT_EQ(List.Count(), Before - 1);
    EXPECT_EQ(FindDuplicateAdapter(List, Gone, akUpnpRouter, nullptr), nullptr);

    // The LEFT JOIN keeps an adapter that has lost its usage, as a count of 0. Expected is one
    // line, "Kept|3".
    const std::string Check = "SELECT DESC, COUNT(USAGE.ID) FROM ADAPTER LEFT JOIN USAGE ON ADAPTER_ID = ADAPTER.ID "
                              "WHERE KIND = 2 GROUP BY ADAPTER.ID";
    // Usage rows without an adapter cannot appear in the query above, so they are counted
    // separately.
    const std::string Orphans = "SELECT COUNT(*) FROM USAGE WHERE ADAPTER_ID NOT IN (SELECT ID FROM ADAPTER)";
#ifdef _WIN32
    EXPECT_EQ(Rows(Check), std::vector<std::string>{"Kept|3"});
    EXPECT_EQ(Rows(Orphans), std::vector<std::string>{"0"});
#else
    FreeDatabase(); // the file as another program reads it
    EXPECT_EQ(test::Sqlite3(Folder.Path() + "/Tallyra.db3", Check + ";\n" + Orphans + ";\n"), "Kept|3\n0\n");
#endif
}

// Deleting a router under I/O faults: the row and its usage go, with the list's item, or all stay.
TEST(AdapterDeleteFaults, ADeleteIsWholeOrAbsentInTheListToo)
{
    // Shared by the three callbacks below, which prepare the data, delete, and describe the
    // result. Each preparation replaces the list, so no run sees an item removed by an earlier
    // one.
    std::unique_ptr<TAdapterListEx> List;
    const std::string Gone = UPnPConfig("uuid:gone", "Gone");
    test::ExpectDatabaseWriteWholeOrAbsent(
        [&](TTallyraDB& DB) {
            {
                // The lock covers the inserts only and is released before the list loads.
                TDBLock Guard(DB);
                DB.Execute("INSERT INTO USER (ID, NAME) VALUES (1, 'alice');"
                           "INSERT INTO ADAPTER (ID, NAME, KIND, DESC, ACTIVE) VALUES (7, '" +
                           Gone +
                           "', 2, 'Gone', 0);"
                           "INSERT INTO USAGE (ADAPTER_ID, USER_ID, DAY, HOUR, DATA_IN, DATA_OUT) VALUES"
                           " (7, 1, '2024-03-04', 1, 100, 10), (7, 1, '2024-03-04', 2, 100, 10)");
            }
            if (List) List->Clear();
            List = std::make_unique<TAdapterListEx>();
            List->LoadFromDatabase();
        },
        [&](TTallyraDB&) {
            TAdapterItemEx* Item = FindDuplicateAdapter(*List, Gone, akUpnpRouter, nullptr);
            // ASSERT leaves only this callback, not the whole test.
            ASSERT_NE(Item, nullptr);
            DeleteAdapter(*List, *Item);
        },
        [&](TTallyraDB& DB) {
            // Row counts and list size form one string, so a rolled back deletion whose item has
            // still left the list matches neither the state before nor the state after.
            return test::Query(DB, "SELECT (SELECT COUNT(*) FROM ADAPTER), (SELECT COUNT(*) FROM USAGE)") +
                   std::to_string(List->Count()) + " listed";
        });
    List->Clear();
}

} // namespace
