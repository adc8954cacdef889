/*
 * Gives the collection tests a fixture in which time, network interfaces, user name and database
 * are all set by hand. A test fills Interfaces and moves Clock; the fake network platform builds
 * its list from Interfaces each time it is asked, so a counter changed between two collections
 * shows in the second. Exec and Rows go to the same program database to prepare and inspect it.
 * Those parts are program-wide, so SetUp installs them and TearDown takes them out again for the
 * next test.
 */
#pragma once
// The collection tests' world: a scratch database, an injected clock, a scripted interface list
// and a fixed user name.

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "Core.Settings.h"
#include "Core.Monitoring.Env.h"
#include "NetUtil.Fakes.h"
#include "Rtl.Clock.h"
#include "Rtl.DateTime.h"
#include "Testkit.Globals.h"
#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallyra::test {

// One scripted interface of the fake list.
struct TScriptedIf {
    std::string Name;
    std::string Description;
    uint64_t In = 0, Out = 0, PacketsIn = 0, PacketsOut = 0;
    bool HasGateway = false;
    bool CountersValid = true;
    // False leaves the interface out of the list but keeps its entry here, so it can vanish and
    // return with its counters.
    bool Present = true;
};

// Closes the program's database so that it opens again through a fault file system made before,
// and closes it before that goes (declare it after the TSqliteFaultVfs).
struct TReopenThroughFaults {
    TReopenThroughFaults() { FreeDatabase(); }
    ~TReopenThroughFaults() { FreeDatabase(); }
};

class TCollectTest : public ::testing::Test {
protected:
    testkit::TScratchFolder Folder{"tallyra-collect"};
    platform::TFakeClock Clock;
    // Declared after Clock, so it is destroyed first and the override never outlasts the clock it
    // points to.
    platform::TClockOverride ClockGuard{Clock};
    TFakeNetUtilPlatform Net;
    std::vector<TScriptedIf> Interfaces;

    void SetUp() override
    {
        const std::string Path = Folder.Path();
        // The folder is set before FreeDatabase, so that the next use of the database opens in the
        // scratch folder.
        SetDatabaseFolderFunc([Path] { return Path; });
        FreeDatabase();
        RegisterNetUtilFactories();
        FNet.emplace(SetNetUtilPlatform, &Net);
        Net.FillIfList = [this](TIfList& List) {
            for (const TScriptedIf& S : Interfaces) {
                if (!S.Present) continue;
                TIfItem& Item = List.FindOrAdd(S.Name);
                Item.Description = S.Description;
                Item.InOctets = S.In;
                Item.OutOctets = S.Out;
                Item.InPackets = S.PacketsIn;
                Item.OutPackets = S.PacketsOut;
                Item.CountersValid = S.CountersValid;
                // Read from the low byte up, the mask is a /24, and the gateway is the same
                // network with 254 as its last octet.
                Item.IPv4Addrs = {0x0100000Au};
                Item.IPv4Masks = {0x00FFFFFFu};
                // FindOrAdd may return an entry that is already there, and without this the
                // gateways would pile up.
                Item.Gateways.clear();
                if (S.HasGateway) Item.Gateways.push_back(TIPAddr::FromIPv4(0xFE00000Au));
            }
        };
        CollectEnv().UserName = [] { return std::string("alice"); };
        FreeSettings();
        ReplaceLang(std::make_unique<TLanguage>("[English]\n"));
        // 2024-03-04 (a Monday) 10:00:00 local = UTC.
        Clock.SetNow(platform::EncodeDateTime(2024, 3, 4, 10, 0, 0, 0));
    }

    void TearDown() override
    {
        CollectEnv() = TCollectEnv();
        FreeSettings();
        FreeFormatter();
        FreeLang();
        FNet.reset();
        // Closed here because the members, the scratch folder among them, are destroyed only after
        // TearDown.
        FreeDatabase();
        SetDatabaseFolderFunc({});
    }

    TScriptedIf& If(const std::string& Name)
    {
        for (TScriptedIf& S : Interfaces)
            if (S.Name == Name) return S;
        // A reference must be returned even for an unknown name, so the test fails and goes on
        // with the first entry; Interfaces must not be empty. The reference holds only until
        // Interfaces grows.
        ADD_FAILURE() << "no interface " << Name;
        return Interfaces.front();
    }

    void Exec(const std::string& Sql)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.Execute(Sql);
    }

    // The rows of a query as "a|b|c" lines.
    std::vector<std::string> Rows(const std::string& Sql)
    {
        TTallyraDB& DB = GetDatabase();
        TDBLock Guard(DB);
        DB.QueryTable(Sql);
        std::vector<std::string> Result;
        // The cells lie row after row in one array, and row 0 is passed over: with 3 columns, R =
        // 1 reads cells 3, 4 and 5.
        for (int R = 1; R <= DB.TableRows(); ++R) {
            std::string Line;
            for (int C = 0; C < DB.TableColumns(); ++C)
                Line += (C ? "|" : "") + DB.TableValue(R * DB.TableColumns() + C);
            Result.push_back(Line);
        }
        DB.FreeTable();
        return Result;
    }

private:
    std::optional<testkit::TSetterGuard<TNetUtilPlatform*>> FNet;
};

} // namespace tallyra::test
