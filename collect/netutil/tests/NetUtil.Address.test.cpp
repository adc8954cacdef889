// Address records, their text forms, order and classification.

#include "NetUtil.h"
#include "NetUtil.Fakes.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace tallyra;

namespace {

// Uses EXPECT rather than ASSERT because gtest's fatal assertions work only in functions that
// return void. A text that fails to parse is reported with its content, and the test goes on with
// a cleared record.
TIPAddr Parse(const std::string& Text)
{
    TIPAddr a;
    EXPECT_TRUE(TryStrToIPAddr(Text, a)) << Text;
    return a;
}

// Compares all 24 bytes, including Reserved, the part of the union an IPv4 address leaves unused,
// and ScopeId. Leftovers there would make two equal addresses differ in containers that compare
// and hash whole records.
bool BytesEqual(const TIPAddr& a, const TIPAddr& b)
{
    return std::memcmp(&a, &b, sizeof(TIPAddr)) == 0;
}

} // namespace

TEST(NetUtilAddress, RecordsAreClearedInEveryByte)
{
    // The constructor clears the record, so the pattern has to be written over it afterwards. The
    // parser then receives an output full of 0xAB, and a byte it neglects shows up.
    TIPAddr Dirty;
    std::memset(static_cast<void*>(&Dirty), 0xAB, sizeof(Dirty));
    TIPAddr a = Dirty;
    ASSERT_TRUE(TryStrToIPAddr("10.1.2.3", a));
    TIPAddr b = TIPAddr::FromIPv4(Parse("10.1.2.3").IPv4);
    EXPECT_TRUE(BytesEqual(a, b));
    const uint8_t* Raw = reinterpret_cast<const uint8_t*>(&a);
    // AddrType, Reserved and IPv4 fill bytes 0 to 7. Bytes 8 to 19 are the rest of the IPv6 member
    // and 20 to 23 are ScopeId, so all of these must be zero for an IPv4 address.
    for (size_t i = 8; i < sizeof(TIPAddr); ++i) EXPECT_EQ(Raw[i], 0) << "byte " << i;

    // Dirtied again because the successful parse has just cleaned it; a failed parse must clear
    // the output as well.
    a = Dirty;
    EXPECT_FALSE(TryStrToIPAddr("nonsense", a));
    EXPECT_TRUE(BytesEqual(a, TIPAddr()));

    const TIPAddr Zero;
    EXPECT_EQ(Zero.AddrType, atIPv4);
    EXPECT_EQ(IPAddrToStr(Zero), "0.0.0.0");

    // A pair is two 24-byte records, so memcmp covers 48 bytes. Both pairs come from the same
    // texts, and only p starts out dirty.
    TIPAddrPair p;
    std::memset(static_cast<void*>(&p), 0xCD, sizeof(p));
    p = TIPAddrPair::Make(Parse("10.0.0.1"), Parse("10.0.0.9"));
    TIPAddrPair q = TIPAddrPair::Make(Parse("10.0.0.1"), Parse("10.0.0.9"));
    EXPECT_EQ(std::memcmp(&p, &q, sizeof(p)), 0);
}

// Each case: input, accepted, printed form of the parsed address.
struct TParseCase {
    const char* Text;
    bool Valid;
    // Not looked at when Valid is false, so rejected rows leave it empty.
    const char* Printed;
};

TEST(NetUtilAddress, ParsesAndPrintsIPv4)
{
    const TParseCase Cases[] = {
        {"192.168.1.1", true, "192.168.1.1"},
        {" 192.168. 1.1 ", true, "192.168.1.1"}, // white space anywhere is dropped
        {"\t192.168.1.1\r\n", true, "192.168.1.1"},
        {"192.168.1.1\xC2\xA0", true, "192.168.1.1"}, // U+00A0
        {"1\xE3\x80\x80.2.3.4", true, "1.2.3.4"}, // U+3000
        {"010.0.0.1", true, "10.0.0.1"}, // leading zeros stay decimal
        {"0.0.0.0", true, "0.0.0.0"},
        {"255.255.255.255", true, "255.255.255.255"},
        {"000000000000000000001.2.3.4", true, "1.2.3.4"},
        {"192.168.1", false, ""},
        {"192.168.1.1.1", false, ""},
        {"192.168.1.256", false, ""},
        {"192.168..1", false, ""},
        {"192.168.1.", false, ""},
        {".1.2.3", false, ""},
        {"1.2.3.-4", false, ""},
        {"1.2.3.+4", false, ""},
        {"1.2.3.0x4", false, ""},
        {"1.2.3.4a", false, ""},
        {"", false, ""},
        {"   ", false, ""},
        {"1.2.3.4\xC2", false, ""}, // truncated UTF-8 is not white space
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TIPAddr a;
        // A mismatch here ends the whole test, so later rows are not tried; the trace names the
        // input that failed.
        ASSERT_EQ(TryStrToIPAddr(c.Text, a), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(a.AddrType, atIPv4);
            EXPECT_EQ(IPAddrToStr(a), c.Printed);
        }
    }
}

TEST(NetUtilAddress, ParsesAndPrintsIPv6)
{
    // The scope rows stand at the 32-bit limit: 4294967295 is the largest value ScopeId can hold,
    // and one more is refused. A "::" standing for no group is accepted between groups, as in
    // 1:2:3:4::5:6:7:8, but refused before or after eight complete groups.
    const TParseCase Cases[] = {
        {"::", true, "::"},
        {"::1", true, "::1"},
        {"1::", true, "1::"},
        {"2001:0db8:0000:0000:0000:0000:0000:0001", true, "2001:db8::1"},
        {"2001:DB8::ABCD", true, "2001:db8::abcd"},
        {"fe80::1:2:3:4", true, "fe80::1:2:3:4"},
        {"2001:db8:0:1:1:1:1:1", true, "2001:db8::1:1:1:1:1"}, // a single zero group is compressed
        {"1:0:0:2:0:0:3:4", true, "1::2:0:0:3:4"}, // first of two equal runs
        {"1:0:0:2:0:0:0:4", true, "1:0:0:2::4"}, // the longer run wins
        {"1:2:3:4:5:6:7:8", true, "1:2:3:4:5:6:7:8"},
        {"1:2:3:4::5:6:7:8", true, "1:2:3:4:5:6:7:8"}, // "::" for no group at all
        {"1:2:3:4:5:6:7::", true, "1:2:3:4:5:6:7::"},
        {"::2:3:4:5:6:7:8", true, "::2:3:4:5:6:7:8"},
        {"0:0:0:0:0:0:0:0", true, "::"},
        {"::ffff:c0a8:101", true, "::ffff:c0a8:101"},
        {" fe80 :: 1 ", true, "fe80::1"},
        {"fe80::1%12", true, "fe80::1%12"},
        {"fe80::1%4294967295", true, "fe80::1%4294967295"},
        {"fe80::1%+7", true, "fe80::1%7"},
        {"fe80::1%0", true, "fe80::1"}, // an explicit zero scope means no scope
        {"fe80::1%", false, ""},
        {"fe80::1%4294967296", false, ""},
        {"fe80::1%-1", false, ""},
        {"fe80::1%%1", false, ""},
        {"::ffff:1.2.3.4", false, ""}, // no dotted IPv4 tail
        {":1::2", false, ""},
        {"1::2:", false, ""},
        {"1::2::3", false, ""},
        {"1:::2", false, ""},
        {"1:2:3:4:5:6:7", false, ""},
        {"1:2:3:4:5:6:7:8:9", false, ""},
        {"1:2:3:4:5:6:7:8::", false, ""},
        {"::1:2:3:4:5:6:7:8", false, ""},
        {"12345::1", false, ""},
        {"g::1", false, ""},
        {"-1::1", false, ""},
        {":", false, ""},
        {":::", false, ""},
        {"1:2", false, ""},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        TIPAddr a;
        ASSERT_EQ(TryStrToIPAddr(c.Text, a), c.Valid);
        if (c.Valid) {
            EXPECT_EQ(a.AddrType, atIPv6);
            EXPECT_EQ(IPAddrToStr(a), c.Printed);
            TIPAddr Again;
            // The printed form must lead back to the same record in every byte, scope included.
            // This is why fe80::1%0 may print without its scope: no scope and scope 0 are both
            // stored as 0.
            ASSERT_TRUE(TryStrToIPAddr(IPAddrToStr(a), Again));
            EXPECT_TRUE(BytesEqual(a, Again));
        }
    }
}

TEST(NetUtilAddress, NamedScopeUsesTheInterfaceLookup)
{
    TFakeNetUtilPlatform Fake;
    Fake.InterfaceNames = {{"eth0", 3}};
    // Declared after Fake, so it is destroyed first, while Fake is still alive.
    const TScopedNetUtilPlatform Scope(Fake);

    TIPAddr a;
    ASSERT_TRUE(TryStrToIPAddr("fe80::1%eth0", a));
    EXPECT_EQ(a.ScopeId, 3u);
    // The name serves only as input. The record keeps the index, so the text form shows 3 and not
    // eth0.
    EXPECT_EQ(IPAddrToStr(a), "fe80::1%3");
    EXPECT_FALSE(TryStrToIPAddr("fe80::1%wlan9", a));
    EXPECT_FALSE(TryStrToIPAddr("fe80::1%99999999999999999999", a)); // no 64-bit number: a name
    // The first parse had stored fe80::1 with scope 3, so a cleared record proves that failure
    // wipes an earlier result instead of leaving it in place.
    EXPECT_TRUE(BytesEqual(a, TIPAddr()));
    EXPECT_EQ(TIfItem::IndexToName(3), "eth0");
    EXPECT_EQ(TIfItem::IndexToName(4), "");
}

TEST(NetUtilAddress, PartParsersReportTheirOwnResult)
{
    std::array<uint8_t, 4> b{};
    ASSERT_TRUE(TryStrToIPv4("1.2.3.4", b));
    EXPECT_EQ(b, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_FALSE(TryStrToIPv4(" 1.2.3.4", b)); // only the full parser drops white space

    TIn6_addr v6;
    // Three groups are written, so "::" stands for the five missing ones, which are ten zero
    // bytes. Group 1 becomes 00 01, 203 becomes 02 03 and ff becomes 00 FF, giving 2 + 2 + 10 + 2
    // = 16 bytes.
    ASSERT_TRUE(TryStrToIPv6("1:203::ff", v6));
    const uint8_t Expected[16] = {0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF};
    EXPECT_EQ(std::memcmp(v6.Bytes, Expected, 16), 0);
    // The output has only the 16 address bytes and no place for a scope, so a "%" part is refused
    // here and is accepted only by TryStrToIPAddr.
    EXPECT_FALSE(TryStrToIPv6("fe80::1%1", v6));
    EXPECT_EQ(RemoveWhiteSpace(" a\u2028b\u205Fc\u1680d\u200Ae\u0085"), "abcde");
}

TEST(NetUtilAddress, FromAndToBytes)
{
    const TIPAddr v4 = Parse("192.0.2.7");
    EXPECT_EQ(v4.ToBytes(), (std::vector<uint8_t>{192, 0, 2, 7}));
    EXPECT_EQ(TIPAddr::FromIPv4(v4.IPv4).ToBytes(), v4.ToBytes());
    const TIPAddr v6 = Parse("2001:db8::1%5");
    EXPECT_EQ(v6.ToBytes().size(), 16u);
    // Group 2001 is stored as 0x20, 0x01, so the second byte shows that the order is network
    // order.
    EXPECT_EQ(v6.ToBytes()[1], 0x01);
    // The sixteen bytes carry no zone, so scope 5 is lost on this way and a caller who needs it
    // must set ScopeId again.
    EXPECT_EQ(TIPAddr::FromIPv6(v6.IPv6).ScopeId, 0u);
    TIPAddr Odd;
    // TAddrType has a fixed underlying type, so a value without an enumerator is still well
    // defined and can stand for a record of neither family.
    Odd.AddrType = TAddrType(2);
    EXPECT_TRUE(Odd.ToBytes().empty());
    EXPECT_EQ(IPAddrToStr(Odd), "");
}

TEST(NetUtilAddress, EqualityAndOrder)
{
    struct TCase {
        const char* A;
        const char* B;
        int Compare;
    };
    const TCase Cases[] = {
        {"10.0.0.1", "10.0.0.1", 0},
        {"10.0.0.1", "10.0.0.2", -1},
        {"10.0.0.255", "10.0.1.0", -1}, // host order, not memory order
        {"255.0.0.0", "1.255.255.255", 1},
        {"::", "255.255.255.255", 1}, // every IPv6 above every IPv4
        {"fe80::1%2", "fe80::1%3", -1}, // equal bytes: the scope decides
        {"fe80::1%3", "fe80::1", 1},
        {"::ff", "::1:0", -1},
        {"8000::", "7fff:ffff:ffff:ffff:ffff:ffff:ffff:ffff", 1},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::string(c.A) + " vs " + c.B);
        const TIPAddr a = Parse(c.A), b = Parse(c.B);
        EXPECT_EQ(TIPAddr::Compare(a, b), c.Compare);
        // Swapping the arguments must give the exact negative, so the results are fixed at -1, 0
        // and 1 and not just at their sign.
        EXPECT_EQ(TIPAddr::Compare(b, a), -c.Compare);
        EXPECT_EQ(TIPAddr::GreaterThan(a, b), c.Compare > 0);
        EXPECT_EQ(TIPAddr::LessThan(a, b), c.Compare < 0);
        EXPECT_EQ(TIPAddr::Equal(a, b), c.Compare == 0);
    }
    TIPAddr Odd1, Odd2;
    Odd1.AddrType = Odd2.AddrType = TAddrType(7);
    // The two records are identical in every byte and still unequal: Equal gives false for an
    // unknown family, even for a record compared with itself.
    EXPECT_FALSE(TIPAddr::Equal(Odd1, Odd2));
}

TEST(NetUtilAddress, RangesAndPrefixes)
{
    // Both ends belong to the range, as the first two checks show.
    const TIPAddr Low = Parse("10.0.0.0"), High = Parse("10.0.0.255");
    EXPECT_TRUE(TIPAddr::InRange(Parse("10.0.0.0"), Low, High));
    EXPECT_TRUE(TIPAddr::InRange(Parse("10.0.0.255"), Low, High));
    EXPECT_FALSE(TIPAddr::InRange(Parse("10.0.1.0"), Low, High));
    EXPECT_FALSE(TIPAddr::InRange(Parse("9.255.255.255"), Low, High));
    EXPECT_FALSE(TIPAddr::InRange(Parse("::1"), Low, High));
    EXPECT_TRUE(TIPAddr::InRange(Parse("fe80::5%9"), Parse("fe80::1"), Parse("fe80::9%1"))); // scope ignored

    struct TCase {
        const char* A;
        const char* B;
        int Bits;
        bool Same;
    };
    // Bit 25 of an IPv4 address is the top bit of its last byte: 129 has it set, 1 and 127 do not.
    // fe80 and fe81 differ only in bit 16, so they agree for 15 bits and not for 16. A length
    // below 0 or above 32 or 128 gives false even for equal addresses, and so do different
    // families at length 0.
    const TCase Cases[] = {
        {"192.168.1.1", "192.168.1.200", 24, true},
        {"192.168.1.1", "192.168.2.1", 24, false},
        {"192.168.1.1", "192.168.1.129", 25, false},
        {"192.168.1.1", "192.168.1.127", 25, true},
        {"1.2.3.4", "200.2.3.4", 0, true},
        {"1.2.3.4", "1.2.3.4", 32, true},
        {"1.2.3.4", "1.2.3.5", 32, false},
        {"1.2.3.4", "1.2.3.4", 33, false},
        {"1.2.3.4", "1.2.3.4", -1, false},
        {"1.2.3.4", "::1", 0, false},
        {"fe80::1", "fe80::2", 64, true},
        {"fe80::1", "fe81::1", 15, true},
        {"fe80::1", "fe81::1", 16, false},
        {"::1", "::1", 128, true},
        {"::1", "::1", 129, false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(std::string(c.A) + " " + c.B + "/" + std::to_string(c.Bits));
        EXPECT_EQ(TIPAddr::SamePrefix(Parse(c.A), Parse(c.B), c.Bits), c.Same);
    }

    EXPECT_TRUE(TIPAddrPair::Make(Low, High).IsValid());
    EXPECT_TRUE(TIPAddrPair::Make(Low, Low).IsValid());
    EXPECT_FALSE(TIPAddrPair::Make(High, Low).IsValid());
    EXPECT_FALSE(TIPAddrPair::Make(Parse("0.0.0.0"), High).IsValid());
    EXPECT_FALSE(TIPAddrPair::Make(Low, Parse("::")).IsValid());
    EXPECT_TRUE(TIPAddrPair::Make(Low, Parse("::1")).IsValid());
    EXPECT_FALSE(TIPAddrPair::Make(Parse("::1"), Low).IsValid());
}

TEST(NetUtilAddress, Classification)
{
    // Columns: unspecified, loopback, broadcast, link-local, multicast, private, public, unicast target.
    struct TCase {
        const char* Text;
        const char* Flags;
    };
    // In these rows an address is public only when none of the six columns before it applies. A
    // unicast target is one that is not unspecified, loopback, broadcast or multicast, so private
    // and link-local addresses qualify. Many rows sit on either side of a range's edge, such as
    // 172.15 and 172.16, 172.31 and 172.32, or febf and fec0.
    const TCase Cases[] = {
        {"0.0.0.0", "U......."},
        {"127.0.0.1", ".L......"},
        {"127.0.0.2", "......PT"}, // only exactly 127.0.0.1 is loopback
        {"192.168.1.255", "..B..R.."},
        {"8.8.8.255", "..B....."}, // no mask is consulted
        {"169.254.0.5", "......PT"},
        {"169.254.1.0", "...K...T"},
        {"169.254.254.255", "..BK...."},
        {"169.254.255.1", "......PT"},
        {"224.0.0.1", "....M..."},
        {"239.255.255.254", "....M..."},
        {"240.0.0.1", "......PT"},
        {"10.0.0.1", ".....R.T"},
        {"10.255.255.254", ".....R.T"},
        {"11.0.0.1", "......PT"},
        {"172.15.255.254", "......PT"},
        {"172.16.0.1", ".....R.T"},
        {"172.31.255.254", ".....R.T"},
        {"172.32.0.1", "......PT"},
        {"192.168.0.1", ".....R.T"},
        {"100.64.0.1", "......PT"},
        {"::", "U......."},
        {"::1", ".L......"},
        {"::2", "......PT"},
        {"fe80::1", "...K...T"},
        {"febf:ffff:ffff:ffff:ffff:ffff:ffff:ffff", "...K...T"},
        {"fec0::1", "......PT"},
        {"ff02::1", "..B.M..."},
        {"ff02:1234::1", "..B.M..."}, // the bytes between are not examined
        {"ff02::2", "....M..."},
        {"ff05::1", "....M..."},
        {"fc12::1", ".....R.T"},
        {"fdff::1", ".....R.T"},
        {"fbff::1", "......PT"},
        {"fe00::1", "......PT"},
        {"2001:db8::1", "......PT"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        const TIPAddr a = Parse(c.Text);
        // The order must match the columns of Flags, since the two are paired by index alone.
        const bool Got[8] = {a.IsUnspecified(), a.IsLoopback(), a.IsBroadcast(), a.IsLinkLocal(),
                             a.IsMulticast(),   a.IsPrivate(),  a.IsPublic(),    a.IsUnicastTarget()};
        // Any character but a dot means true; the letters only help the reader and are not checked
        // against their column.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(Got[i], c.Flags[i] != '.') << "column " << i;
    }
    TIPAddr Odd;
    Odd.AddrType = TAddrType(2);
    // IsPublic has to be false here too, so it cannot be computed merely as the absence of the
    // other classes.
    EXPECT_FALSE(Odd.IsUnspecified() || Odd.IsLoopback() || Odd.IsBroadcast() || Odd.IsLinkLocal() ||
                 Odd.IsMulticast() || Odd.IsPrivate() || Odd.IsPublic() || Odd.IsUnicastTarget());
}

TEST(NetUtilAddress, HardwareAddresses)
{
    struct TCase {
        const char* Text;
        const char* Dashed;
    };
    // Only lengths of 12 and 17 characters give an address in these rows. The row with \xC3\xA9
    // has 18 bytes but 17 characters, so its length is counted in characters. Its literal is split
    // because a hexadecimal escape takes every digit that follows, and "5" would become part of
    // \xA9.
    const TCase Cases[] = {
        {"00:1a:2B-3c.4D:5e", "00-1A-2B-3C-4D-5E"},
        {"001A2B3C4D5E", "00-1A-2B-3C-4D-5E"},
        {"ff-ff-ff-ff-ff-ff", "FF-FF-FF-FF-FF-FF"},
        {"001A2B3C4D", "00-00-00-00-00-00"}, // ten digits: zero
        {"001A2B3C4D5E6F", "00-00-00-00-00-00"}, // fourteen digits: zero
        {"00:1a:2B:3c:4D:zz", "00-1A-2B-3C-4D-00"}, // a bad pair gives 0 for its byte
        {"00:1a:2B:3c:4D:\xC3\xA9"
         "5",
         "00-1A-2B-3C-4D-00"}, // a non-ASCII character is one place
        {"00 1a 2B 3c 4D 5e", "00-00-00-00-00-00"},
        {"", "00-00-00-00-00-00"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(HWAddrToStr(StrToHWAddr(c.Text), '-'), c.Dashed);
        EXPECT_EQ(HWAddrToStr(THWAddr::FromText(c.Text), '-'), c.Dashed);
    }
    const THWAddr Mac = StrToHWAddr("00-1A-2B-3C-4D-5E");
    EXPECT_EQ(HWAddrToStr(Mac, 0), "001A2B3C4D5E");
    EXPECT_EQ(HWAddrToStr(Mac, ':'), "00:1A:2B:3C:4D:5E");
    // The first byte of the address is the most significant of the 48 bits, so the number reads
    // like the text.
    EXPECT_EQ(Mac.ToInt64(), 0x001A2B3C4D5Eull);
    EXPECT_FALSE(Mac.IsZero());
    EXPECT_FALSE(Mac.IsGroup());
    EXPECT_TRUE(ZeroHWAddr.IsZero());
    EXPECT_TRUE(BroadcastHWAddr.IsGroup());
    EXPECT_EQ(BroadcastHWAddr.ToInt64(), 0xFFFFFFFFFFFFull);
    // The first byte 01 has its lowest bit set, while the 00 of Mac above does not.
    EXPECT_TRUE(StrToHWAddr("01:00:5e:00:00:01").IsGroup());
    EXPECT_TRUE(THWAddr::Equal(Mac, StrToHWAddr("001a2b3c4d5e")));
    EXPECT_TRUE(THWAddr::NotEqual(Mac, BroadcastHWAddr));
}
