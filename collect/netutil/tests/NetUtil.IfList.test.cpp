// The portable half of the interface snapshot, over a scripted system.

#include "NetUtil.h"
#include "NetUtil.Fakes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tallyra;

namespace {

// Pass valid text only: the result has no constructor that clears it, and TryStrToIPv6 promises
// nothing about its output on failure.
TIn6_addr V6(const char* Text)
{
    TIn6_addr a;
    EXPECT_TRUE(TryStrToIPv6(Text, a)) << Text;
    return a;
}

// Returns network byte order, as IPv4Addrs expects. Pass dotted IPv4 text only, since the check
// accepts an IPv6 address as well.
uint32_t V4(const char* Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a.IPv4;
}

} // namespace

TEST(NetUtilIfList, FindOrAddKeysItemsByExactName)
{
    TFakeIfList List;
    TIfItem& a = List.FindOrAdd("{GUID-A}");
    a.Description = "Ethernet";
    EXPECT_EQ(&List.FindOrAdd("{GUID-A}"), &a);
    // The reference a stays good while items are added, because the list holds them through
    // unique_ptr and growing the vector moves only the pointers.
    TIfItem& b = List.FindOrAdd("{guid-a}"); // case-sensitive
    EXPECT_NE(&b, &a);
    ASSERT_EQ(List.Count(), 2u);
    EXPECT_EQ(List[0].Description, "Ethernet");
    // FindOrAdd makes items through the virtual CreateItem, so a list yields items of its own
    // platform's type.
    EXPECT_NE(dynamic_cast<TFakeIfItem*>(&b), nullptr);
}

TEST(NetUtilIfList, UpdateMergesIntoExistingItems)
{
    TFakeIfList List;
    int Reads = 0;
    List.Filler = [&](TIfList& l) {
        // On the second read this finds the item of the first one with its contents intact, so
        // push_back adds the same address again.
        TIfItem& i = l.FindOrAdd("eth");
        i.IPv4Addrs.push_back(V4("10.0.0.1"));
        ++Reads;
    };
    List.Refresh();
    List.Update();
    EXPECT_EQ(Reads, 2);
    ASSERT_EQ(List.Count(), 1u);
    EXPECT_EQ(List[0].IPv4Addrs.size(), 2u); // a list is meant to be read once
}

TEST(NetUtilIfList, DisplayNameAndText)
{
    struct TCase {
        const char* Description;
        bool Wireless;
        const char* Hint;
        const char* Text;
    };
    const TCase Cases[] = {
        {"Ethernet", false, "", "Ethernet"},
        {"", false, "", "{GUID}"},
        {"Ethernet", false, "Home", "Ethernet"}, // the hint only for wireless interfaces
        {"Wi-Fi", true, "", "Wi-Fi"},
        {"Wi-Fi", true, "Home", "Wi-Fi \u2192 Home"},
        {"", true, "Cafe", "{GUID} \u2192 Cafe"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TFakeIfItem Item("{GUID}");
        Item.Description = c.Description;
        Item.IsWireless = c.Wireless;
        Item.Hint = c.Hint;
        EXPECT_EQ(Item.ToString(), c.Text);
        // The display name never contains the hint; only ToString appends it.
        EXPECT_EQ(Item.GetDisplayName(), *c.Description ? c.Description : "{GUID}");
    }
}

TEST(NetUtilIfList, NetworkHintDecoding)
{
    struct TCase {
        const char* Value;
        const char* Name;
    };
    // Swapping the digits of each pair turns 84 f6 d6 56 into 48 6f 6d 65, which is "Home".
    const TCase Cases[] = {
        {"5465", "EV"}, {"84f6d656", "Home"}, {"", ""}, {"546", ""}, // odd length
        {"54zz", ""}, // not hexadecimal
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(DecodeNetworkHint(c.Value), c.Name);
    }
}

TEST(NetUtilIfList, MasksFromPrefixLengths)
{
    // Length 23 gives 0xFFFFFE00, hence 254 in the third byte. Length 0 needs care in a mask built
    // by shifting, because shifting a 32-bit value by 32 is undefined in C++.
    const std::pair<uint32_t, const char*> Cases[] = {
        {0, "0.0.0.0"},          {1, "128.0.0.0"},        {8, "255.0.0.0"},
        {23, "255.255.254.0"},   {24, "255.255.255.0"},   {31, "255.255.255.254"},
        {32, "255.255.255.255"}, {33, "255.255.255.255"}, {255, "255.255.255.255"},
    };
    for (const auto& [Length, Mask] : Cases) {
        SCOPED_TRACE(Length);
        EXPECT_EQ(IPv4ToStr(PrefixLengthToMask(Length)), Mask);
    }
}

TEST(NetUtilIfList, FindLinkLocalAddressReadsANewList)
{
    TFakeNetUtilPlatform Fake;
    Fake.FillIfList = [](TIfList& l) {
        TIfItem& a = l.FindOrAdd("a");
        a.IfIndex = 4;
        a.IPv6Addrs = {V6("2001:db8::4")};
        TIfItem& b = l.FindOrAdd("b");
        b.IfIndex = 7;
        // The global address comes first and must be passed over; of the two link-local ones the
        // earlier wins.
        b.IPv6Addrs = {V6("2001:db8::7"), V6("fe80::7"), V6("fe80::8")};
    };
    const TScopedNetUtilPlatform Scope(Fake);

    // Starts as a nonzero address, so the "::" expected after a failed search shows that the
    // function cleared its output.
    TIn6_addr Found = V6("1::1");
    ASSERT_TRUE(FindLinkLocalAddress(7, Found));
    EXPECT_EQ(IPv6ToStr(Found), "fe80::7");
    Found = V6("1::1");
    EXPECT_FALSE(FindLinkLocalAddress(4, Found));
    EXPECT_EQ(IPv6ToStr(Found), "::");
    EXPECT_FALSE(FindLinkLocalAddress(9, Found));
}

TEST(NetUtilIfList, HostFactoriesAreNotAvailable)
{
#ifndef _WIN32
    // Written out instead of EXPECT_THROW because the message is checked too. FAIL returns from
    // the test when nothing is thrown.
    try {
        (void)TIfList::New();
        FAIL() << "no exception";
    } catch (const platform::EInvalidOperation& e) {
        EXPECT_STREQ(e.what(), "not available");
    }
    EXPECT_THROW((void)TNetStat::New(), platform::EInvalidOperation);
    EXPECT_THROW((void)TPing::New(), platform::EInvalidOperation);
#else
    GTEST_SKIP() << "the windows build has the real factories";
#endif
}
