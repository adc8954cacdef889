// The core's factories hand out this layer's snapshots once they are registered.

#include "NetUtil.h"
#include "NetUtil.Fakes.h"

#include "Core.Common.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(NetUtilRegistration, CoreFactoriesMakeFilledSnapshots)
{
    TFakeNetUtilPlatform Fake;
    Fake.FillIfList = [](TIfList& l) { l.FindOrAdd("eth").IfIndex = 2; };
    Fake.Sockets.resize(1);
    Fake.Sockets[0].LocalPort = 80;
    const TScopedNetUtilPlatform Scope(Fake);

    RegisterNetUtilFactories();
    const std::unique_ptr<TIfList> List = CreateIfList();
    ASSERT_EQ(List->Count(), 1u); // filled on creation
    EXPECT_EQ((*List)[0].IfIndex, 2u);

    const std::unique_ptr<TNetStat> Table = CreateNetStat();
    EXPECT_EQ(Table->Count(), 0u); // empty until Update
    Table->Update();
    EXPECT_EQ(Table->Count(), 1u);
}
