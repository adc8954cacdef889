#include "General.Maxmind.h"

#include "General.Maxmind.TestDb.h"
#include "Rtl.Streams.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

using namespace mmdbtest;

// Metadata faults are raised by the constructor, and faults in the address, tree or record by
// Lookup; both pass through to the caller. A text value comes back in quotes, so a record holding
// the text none cannot be mistaken for no record.
std::string Find(const std::string& File, const std::string& Address)
{
    platform::TStringStream Stream(File);
    TMMDBReader Reader(Stream);
    std::unique_ptr<TJsonNode> Record;
    if (!Reader.Lookup(Address, Record)) return "none";
    return Render(*Record);
}

// The value wanted must be the first in Data, since the node points at offset 0; whatever follows
// is reached only through pointers.
std::string Decoded(const std::string& Data)
{
    return Find(OneRecord(Data).Bytes(), "1.2.3.4");
}

// Wraps the number 7 in the given count of one-element arrays. Each array header takes two bytes,
// so the header of level n lies 2 * (n - 1) bytes into the data.
std::string Nested(int Levels)
{
    std::string Data;
    for (int i = 0; i < Levels; ++i) Data += Array(1);
    return Data + UInt(5, 7, 1);
}

TEST(MMDBReader, DecodesEveryDataType)
{
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Expected;
    };
    // 131,357 is the first length that needs the highest of the three size bytes. The case writes
    // its control bytes by hand, so it does not depend on Control getting them right.
    const std::string Long(131357, 'x');
    // Pointer offsets count from the start of the data section. In the last case the pointer at 2
    // leads to offset 7, and the reader must then return to offset 4 for the 9 instead of reading
    // on after the "p".
    const TCase Cases[] = {
        {"string", Str("DE"), "\"DE\""},
        {"empty string", Str(""), "\"\""},
        {"double", Control(3, 8) + BigEndian(0x4004000000000000ull, 8), "2.5"},
        {"uint16", UInt(5, 65535, 2), "65535"},
        {"uint16 of no bytes", Control(5, 0), "0"},
        {"uint32", UInt(6, 4000000000u, 4), "4000000000"},
        {"uint64", UInt(9, 18446744073709551615ull, 8), "18446744073709551615"},
        {"uint128 one is low then high", UInt(10, 1, 1), "[1,0]"},
        {"uint128 high half", Control(10, 9) + BigEndian(2, 1) + BigEndian(3, 8), "[3,2]"},
        {"boolean", Control(14, 1), "true"},
        {"boolean false", Control(14, 0), "false"},
        {"map and array", Map(2) + Str("a") + Array(2) + Str("x") + Control(14, 1) + Str("b") + Map(0),
         "{\"a\":[\"x\",true],\"b\":{}}"},
        // Size 31 with 0x01 0x00 0x00: 65,821 + 65,536.
        {"size code 31", std::string("\x5F\x01\x00\x00", 4) + Long, "\"" + Long + "\""},
        {"size code 29", Str(std::string(29, 'y')), "\"" + std::string(29, 'y') + "\""},
        {"size code 30", Str(std::string(285, 'z')), "\"" + std::string(285, 'z') + "\""},
        // The key behind a pointer (ss 0) to offset 5, the value behind one to offset 8.
        {"map key and value behind pointers", Map(1) + "\x20\x05" + "\x20\x08" + Str("id") + Str("xy"),
         "{\"id\":\"xy\"}"},
        {"array continues behind a pointer", Array(2) + "\x20\x07" + UInt(5, 9, 1) + std::string(1, '\0') + Str("p"),
         "[\"p\",9]"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Decoded(c.Data), c.Expected);
    }
}

TEST(MMDBReader, PointerSizeForms)
{
    // ss 1, vvv 0 and bytes 00 00 point at offset 2,048; ss 2 and 3 likewise far away.
    struct TCase {
        std::string Pointer;
        uint32_t Target;
    };
    // Each form has its own base. 0x29 carries 1 in its low three bits, so the offset is 65,536 +
    // 1 + 2,048 = 67,585. The three bytes after 0x30 are added to 526,336, and the four after 0x38
    // are the offset itself.
    const TCase Cases[] = {
        {std::string("\x20\x05", 2), 5},
        {std::string("\x28\x00\x00", 3), 2048},
        {std::string("\x29\x00\x01", 3), 2048 + 65536 + 1},
        {std::string("\x30\x00\x00\x00", 4), 526336},
        {std::string("\x38\x00\x08\x10\x11", 5), 0x081011},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Target);
        std::string Data = c.Pointer;
        // Pads with zeros so that the string appended below starts exactly at Target. Target must
        // not be smaller than the pointer's own length, or this would cut the pointer.
        Data.resize(c.Target, '\0');
        EXPECT_EQ(Decoded(Data + Str("far")), "\"far\"");
    }
}

// The end of the data section is the limit, not the end of the file: the marker and metadata
// follow at once, and a reader that ran on would take their bytes for values. In "map one entry
// short" the two strings fill offsets 23 to 26, so the missing key is reported at 27. "pointer
// past the data" aims at offset 2 of two bytes, the first position outside.
TEST(MMDBReader, MalformedDataRaisesExactErrors)
{
    struct TCase {
        const char* Name;
        std::string Data;
        std::string Message;
    };
    // Data starts at offset 22 of the file: one 6-byte node and the 16-byte separator.
    const TCase Cases[] = {
        {"bytes", Control(4, 0), "Unknown data type 4"},
        {"int32", Control(8, 0), "Unknown data type 8"},
        {"container", Control(12, 0), "Unknown data type 12"},
        {"end marker", Control(13, 0), "Unknown data type 13"},
        {"float", Control(15, 4) + "abcd", "Unknown data type 15"},
        {"extended type past the table", std::string("\x00\xF8", 2), "Unknown data type 255"},
        {"map key not a string", Map(1) + UInt(5, 1, 1) + Str("v"), "Map key is not a string"},
        {"string one past the data", Control(2, 5) + "abcd", "Data ends early at offset 23"},
        {"map one entry short", Map(2) + Str("k") + Str("v"), "Data ends early at offset 27"},
        {"size bytes cut", std::string("\x5E\x01", 2), "Data ends early at offset 23"},
        {"uint16 wider than its type", UInt(5, 1, 3), "Invalid size 3 of data type 5 at offset 22"},
        {"uint128 wider than its type", Control(10, 17) + std::string(17, '\1'),
         "Invalid size 17 of data type 10 at offset 22"},
        {"double NaN", Control(3, 8) + BigEndian(0x7FF8000000000000ull, 8),
         "Double at offset 22 is not a finite number"},
        {"double infinity", Control(3, 8) + BigEndian(0xFFF0000000000000ull, 8),
         "Double at offset 22 is not a finite number"},
        {"double of four bytes", Control(3, 4) + "abcd", "Invalid size 4 of data type 3 at offset 22"},
        {"pointer to a pointer", std::string("\x20\x02\x20\x00", 4), "Pointer at offset 24 points to a pointer"},
        {"pointer to itself", std::string("\x20\x00", 2), "Pointer at offset 22 points to a pointer"},
        {"pointer past the data", std::string("\x20\x02", 2), "Pointer at offset 22 points outside the data section"},
        // A map holding a pointer back to itself: a loop through a container ends at the nesting limit.
        {"loop through a map", Map(1) + Str("k") + std::string("\x20\x00", 2),
         "Data nested deeper than 512 levels at offset 22"},
        {"nesting past the limit", Nested(513), "Data nested deeper than 512 levels at offset 1046"},
        {"empty key", Map(1) + Str("") + Str("v"), "Empty map key at offset 22"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW_MSG(Decoded(c.Data), EMMDBError, c.Message);
    }
    // The deepest nesting still accepted: 512 opening brackets, the 7 and 512 closing ones make
    // 1,025 characters. One level more fails above at 22 + 2 * 512 = 1046.
    EXPECT_EQ(Decoded(Nested(512)).size(), 1025u);
}

TEST(MMDBReader, PointersThatFanOutAreBounded)
{
    // Each level is an array of two pointers to the next: 40 levels describe 2^40 values.
    std::string Data;
    // The one-byte offsets below reach at most 255 and the leaf lies at 40 * 6 = 240, so no more
    // than 42 levels fit.
    const int Levels = 40;
    for (int i = 0; i < Levels; ++i) {
        // A level takes six bytes, two for the array header and two for each pointer, so this is
        // where the next level, or at last the leaf, begins.
        const uint32_t Next = uint32_t(Data.size()) + 6;
        Data += Array(2) + "\x20" + char(Next) + "\x20" + char(Next);
    }
    Data += Str("leaf");
    // Neither of the other limits applies: the nesting is about 40 deep and no pointer leads to a
    // pointer. Only a count of the values read can end this.
    EXPECT_THROW_MSG(Decoded(Data), EMMDBError, "Record holds too many values");
}

TEST(MMDBReader, MetadataErrors)
{
    const std::string Good = OneRecord(Str("v")).Bytes();
    // The unchanged file must work first, so that the errors below come from the one thing each
    // case alters.
    ASSERT_EQ(Find(Good, "1.2.3.4"), "\"v\"");

    // Leaves one field out. The list is then not empty, so Bytes writes it instead of the
    // defaults.
    auto Without = [](const char* Name) {
        TDatabase Db = OneRecord(Str("v"));
        for (const auto& F : Db.DefaultMetadata())
            if (F.first != Name) Db.Metadata.push_back(F);
        return Db.Bytes();
    };
    // Replaces the value of one field and keeps the order; a name not among the defaults would
    // change nothing.
    auto With = [](const char* Name, const std::string& Value) {
        TDatabase Db = OneRecord(Str("v"));
        Db.Metadata = Db.DefaultMetadata();
        for (auto& F : Db.Metadata)
            if (F.first == Name) F.second = Value;
        return Db.Bytes();
    };
    std::string NoMarker = Good;
    NoMarker[NoMarker.find("MaxMind.com")] = 'm';
    // The 11 is the length of "MaxMind.com": the file is kept up to the end of the marker, and a
    // string takes the place of the map.
    std::string NotAMap = Good.substr(0, Good.find("MaxMind.com") + 11) + Str("x");

    struct TCase {
        const char* Name;
        std::string File;
        std::string Message;
    };
    // The data ends at 24 and the 14-byte marker at 38, where the metadata starts. The last
    // field's two value bytes lie at 144 and 145, so losing one byte is reported at 144. Three
    // nodes would need 18 bytes and the separator 16, which makes 34 and passes the data's end at
    // 24.
    const TCase Cases[] = {
        {"empty file", "", "Cannot find metadata"},
        {"marker missing", NoMarker, "Cannot find metadata"},
        {"marker at the very end", Good.substr(0, Good.find("MaxMind.com") + 11), "Data ends early at offset 38"},
        {"cut by one byte", Good.substr(0, Good.size() - 1), "Data ends early at offset 144"},
        {"not a map", NotAMap, "Metadata is not a map"},
        {"no major version", Without("binary_format_major_version"),
         "Missing metadata field: binary_format_major_version"},
        {"no minor version", Without("binary_format_minor_version"),
         "Missing metadata field: binary_format_minor_version"},
        {"no node count", Without("node_count"), "Missing metadata field: node_count"},
        {"no record size", Without("record_size"), "Missing metadata field: record_size"},
        {"no IP version", Without("ip_version"), "Missing metadata field: ip_version"},
        {"version 2.1", With("binary_format_minor_version", UInt(5, 1, 2)), "Unknown database version"},
        {"version 3.0", With("binary_format_major_version", UInt(5, 3, 2)), "Unknown database version"},
        {"node count as text", With("node_count", Str("1")), "Invalid metadata field: node_count"},
        {"no nodes", With("node_count", UInt(6, 0, 4)), "Invalid metadata field: node_count"},
        {"tree past the data", With("node_count", UInt(6, 3, 4)), "Search tree runs past the data section"},
        {"record size 30", With("record_size", UInt(5, 30, 2)), "Unsupported record size 30"},
        {"record size 36", With("record_size", UInt(5, 36, 2)), "Unsupported record size 36"},
        {"IP version 5", With("ip_version", UInt(5, 5, 2)), "Unsupported IP version 5"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        platform::TStringStream Stream(c.File);
        // The reader is constructed inside the macro because these errors come from the
        // constructor, before any lookup.
        EXPECT_THROW_MSG(TMMDBReader Reader(Stream), EMMDBError, c.Message);
    }
}

TEST(MMDBReader, LastMarkerWins)
{
    // The node still points at offset 0 after Data is replaced, since "v" stays first. A search
    // that stopped at the first marker would find the real marker behind it where the metadata map
    // should be.
    TDatabase Db = OneRecord(Str("v"));
    // An earlier marker inside a string of the data section is not the metadata.
    Db.Data = Str("v") + Str("\xAB\xCD\xEFMaxMind.com");
    EXPECT_EQ(Find(Db.Bytes(), "1.2.3.4"), "\"v\"");
}

TEST(MMDBReader, AddressTexts)
{
    struct TCase {
        const char* Text;
        std::vector<uint8_t> Bytes;
    };
    std::vector<uint8_t> Loopback6(16, 0);
    Loopback6[15] = 1;
    std::vector<uint8_t> Doc(16, 0);
    Doc[0] = 0x20, Doc[1] = 0x01, Doc[2] = 0x0d, Doc[3] = 0xb8;
    std::vector<uint8_t> Full = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0xAB, 0xCD};
    std::vector<uint8_t> Middle(16, 0);
    Middle[1] = 1, Middle[15] = 2;
    const TCase Cases[] = {
        {"1.2.3.4", {1, 2, 3, 4}},
        {"255.0.0.255", {255, 0, 0, 255}},
        {"::1", Loopback6},
        {"2001:db8::", Doc},
        {"1:2:3:4:5:6:7:abcd", Full},
        {"1::2", Middle},
        {"::", std::vector<uint8_t>(16, 0)},
        {"::ffff:1.2.3.4", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 1, 2, 3, 4}},
        {"64:ff9b::10.0.0.255", {0, 0x64, 0xFF, 0x9B, 0, 0, 0, 0, 0, 0, 0, 0, 10, 0, 0, 255}},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(MMDBAddressBytes(c.Text), c.Bytes);
    }
    for (const char* Bad : {"",          "localhost",         "1.2.3",
                            "1.2.3.4.5", "1.2.3.256",         "1.2.3.-4",
                            "1..3.4",    "a.b.c.d",           "1:2",
                            ":::",       "1::2::3",           "12345::",
                            "g::",       "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7::8",
                            "fe80::1%2", "::ffff:1.2.3",      "::ffff:1.2.3.256",
                            "1.2.3.4::", "::1.2.3.4:5",       "1:2:3:4:5:6:7:1.2.3.4"}) {
        SCOPED_TRACE(Bad);
        EXPECT_THROW_MSG(MMDBAddressBytes(Bad), EMMDBError, "Invalid address format");
    }
}

TEST(MMDBReader, Ipv4TreeAnswersAndRefusesIpv6)
{
    const std::string File = OneRecord(Str("low half")).Bytes();
    EXPECT_EQ(Find(File, "1.2.3.4"), "\"low half\"");
    // 200 is 11001000 in binary, so the first bit leads to the right record, which is empty.
    EXPECT_EQ(Find(File, "200.0.0.1"), "none");
    EXPECT_THROW_MSG(Find(File, "::1"), EMMDBError, "Cannot lookup IPv6 in IPv4 database");
    // An IPv4-mapped address, as a dual-stack socket reports an IPv4 peer, is the IPv4 address.
    EXPECT_EQ(Find(File, "::ffff:1.2.3.4"), "\"low half\"");
    // The same address in hexadecimal groups: 0x0102 and 0x0304 are 1.2 and 3.4.
    EXPECT_EQ(Find(File, "::FFFF:102:304"), "\"low half\"");
    EXPECT_EQ(Find(File, "::ffff:200.0.0.1"), "none");
    EXPECT_THROW_MSG(Find(File, "::fffe:1.2.3.4"), EMMDBError, "Cannot lookup IPv6 in IPv4 database");
}

TEST(MMDBReader, Ipv4OnIpv6TreeWalksNinetySixLeftRecordsFirst)
{
    // Nodes 0..95 lead left to the next node; node 96 splits on the address's first bit.
    for (uint32_t RecordSize : {12u, 16u, 20u, 24u, 28u, 32u}) {
        SCOPED_TRACE(RecordSize);
        TDatabase Db;
        // At 12, 20 and 28 bits the two records of a node share a middle byte; at the other sizes
        // they do not. Even 12 bits hold the largest record used here, 97 + 16 + 3 = 116.
        Db.RecordSize = RecordSize;
        Db.IpVersion = 6;
        Db.Nodes.resize(97);
        for (uint32_t i = 0; i < 96; ++i) Db.Nodes[i] = {i + 1, Db.Empty()};
        // "lo" takes three bytes with its control byte, so "hi" starts at data offset 3.
        Db.Nodes[96] = {Db.DataRecord(0), Db.DataRecord(3)};
        Db.Data = Str("lo") + Str("hi");
        const std::string File = Db.Bytes();
        EXPECT_EQ(Find(File, "1.2.3.4"), "\"lo\"");
        EXPECT_EQ(Find(File, "200.2.3.4"), "\"hi\"");
        // The first 96 bits are zero and so is the next, which makes this the same walk as for
        // 0.0.0.0.
        EXPECT_EQ(Find(File, "::"), "\"lo\"");
        // The first bit is 1, so the walk ends at the empty right record of node 0.
        EXPECT_EQ(Find(File, "8000::"), "none");
        // Walked as IPv6, this address would turn right at node 80, where its sixteen one bits
        // begin, and find nothing. "hi" shows that it was looked up as 200.2.3.4.
        EXPECT_EQ(Find(File, "::ffff:200.2.3.4"), "\"hi\"");
    }
}

TEST(MMDBReader, TreeRunsOutOrPointsOutside)
{
    // A tree whose records lead only to nodes: the bits run out with no answer.
    TDatabase Db;
    // Both records lead back to node 0, so all 32 bits are used without reaching the data or the
    // empty record.
    Db.Nodes = {{0, 0}};
    Db.Data = Str("unused");
    EXPECT_EQ(Find(Db.Bytes(), "1.2.3.4"), "none");

    struct TCase {
        uint32_t RecordSize;
        uint32_t Record;
        std::string Message;
    };
    // Records 2..16 land in the separator, 17 + data size past the data.
    const TCase Cases[] = {
        {24, 2, "Search tree record 2 points outside the data section"},
        {24, 16, "Search tree record 16 points outside the data section"},
        {24, 17 + 2, "Search tree record 19 points outside the data section"},
        // The middle byte's high nibble is the top of the left record.
        {28, 0x0F000011, "Search tree record 251658257 points outside the data section"},
        {32, 0xFFFFFFFF, "Search tree record 4294967295 points outside the data section"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Record);
        TDatabase Bad = OneRecord(Str("v"), c.RecordSize);
        // With one node, record 1 means empty and 17 is data offset 0; "v" takes two bytes, so 19
        // is the first past the end. If the 28-bit case lost its high nibble, 0x0F000011 would
        // become 17 and wrongly find "v" instead of raising the error.
        Bad.Nodes[0].first = c.Record;
        EXPECT_THROW_MSG(Find(Bad.Bytes(), "1.2.3.4"), EMMDBError, c.Message);
    }
    TDatabase Last = OneRecord(Str("v"), 28);
    Last.Nodes[0].second = Last.DataRecord(0);
    EXPECT_EQ(Find(Last.Bytes(), "200.0.0.0"), "\"v\"") << "the right record of a 28-bit node";
}

// The value at the path in the record of 1.2.3.4 in a one-record database, "none" where there is
// none.
std::string FoundAt(const std::string& Data, std::vector<std::string_view> Path)
{
    platform::TStringStream Stream(OneRecord(Data).Bytes());
    TMMDBReader Reader(Stream);
    std::unique_ptr<TJsonNode> Value;
    // A miss gives "none", while a fault in the data passes on as an exception.
    if (!Reader.LookupPath("1.2.3.4", Path, Value)) return "none";
    return Render(*Value);
}

TEST(MMDBReader, PathLookupPassesOverTheRestOfTheRecord)
{
    struct TCase {
        const char* Name;
        std::string Data;
        // The views refer to string literals, so they stay valid for as long as the cases are
        // used.
        std::vector<std::string_view> Path;
        std::string Expected;
    };
    // Before the wanted key, one value of each type the reader takes, nested ones included.
    const std::string Siblings = Str("s") + Map(3) + Str("in") + Array(2) + UInt(5, 1, 1) + Control(14, 1) + Str("u") +
                                 Control(10, 9) + BigEndian(2, 1) + BigEndian(3, 8) + Str("d") + Control(3, 8) +
                                 BigEndian(0x4004000000000000ull, 8);
    const std::string Country =
        Map(2) + Str("iso_code") + Str("DE") + Str("names") + Map(1) + Str("en") + Str("Germany");
    // Siblings is one complete entry, the key "s" and its map, so the first record has two
    // entries. The reader must measure each value in it correctly to arrive at "country". Keys
    // must match whole: "name" does not find "names". A key is not an index either, so "0" finds
    // nothing in an array.
    const TCase Cases[] = {
        {"after every other type", Map(2) + Siblings + Str("country") + Country, {"country", "iso_code"}, "\"DE\""},
        {"a map as the value", Map(1) + Str("country") + Country, {"country", "names"}, "{\"en\":\"Germany\"}"},
        {"no path: the record", Country, {}, "{\"iso_code\":\"DE\",\"names\":{\"en\":\"Germany\"}}"},
        // The key behind a pointer to offset 7, the map behind one to offset 9.
        {"key and map behind pointers",
         Map(1) + "\x20\x07" + "\x20\x09" + std::string(2, '\0') + Str("c") + Map(1) + Str("k") + Str("v"),
         {"c", "k"},
         "\"v\""},
        {"a skipped pointer is not followed",
         Map(2) + Str("a") + "\x20\x08" + Str("b") + Str("v") + Control(4, 0),
         {"b"},
         "\"v\""},
        {"a missing key", Map(1) + Str("country") + Country, {"continent", "code"}, "none"},
        {"a missing key inside", Map(1) + Str("country") + Country, {"country", "name"}, "none"},
        {"through a text", Map(1) + Str("country") + Str("DE"), {"country", "iso_code"}, "none"},
        {"through an array", Array(1) + Str("x"), {"0"}, "none"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(FoundAt(c.Data, c.Path), c.Expected);
    }
    platform::TStringStream Stream(OneRecord(Country).Bytes());
    TMMDBReader Reader(Stream);
    // The path is a plain array here and a vector in FoundAt; LookupPath takes both.
    static constexpr std::string_view Path[] = {"iso_code"};
    std::unique_ptr<TJsonNode> Value;
    EXPECT_FALSE(Reader.LookupPath("200.0.0.1", Path, Value)) << "an address with no record";
    EXPECT_THROW_MSG(Reader.LookupPath("1.2.3", Path, Value), EMMDBError, "Invalid address format");
}

// A fault on the way to the key must be raised just as in a full lookup, although the faulty value
// is not the one asked for.
TEST(MMDBReader, PathLookupRefusesWhatItPassesOver)
{
    struct TCase {
        const char* Name;
        std::string Data;
        // The map is at 22 and the key "a" at 23, so the value after it starts at 25. In the
        // nesting case the outer map is itself a level, so the 512th array is already one too
        // deep: 25 + 2 * 511 = 1047.
        std::string Message;
    };
    // Data starts at offset 22 of the file; the faulty value comes before the key "k", or is its value.
    const TCase Cases[] = {
        {"a type the reader does not take", Map(2) + Str("a") + Control(8, 0) + Str("k") + Str("v"),
         "Unknown data type 8"},
        {"a pointer past the data", Map(2) + Str("a") + "\x20\x7F" + Str("k") + Str("v"),
         "Pointer at offset 25 points outside the data section"},
        {"nesting past the limit", Map(2) + Str("a") + Nested(513) + Str("k") + Str("v"),
         "Data nested deeper than 512 levels at offset 1047"},
        {"a map that runs past the data", Map(2) + Str("a") + Map(3) + Str("x") + Str("y"),
         "Data ends early at offset 30"},
        {"a key that is not a text", Map(2) + UInt(5, 1, 1) + Str("v") + Str("k") + Str("v"),
         "Map key is not a string"},
        {"the value found", Map(1) + Str("k") + UInt(5, 1, 3), "Invalid size 3 of data type 5 at offset 25"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_THROW_MSG(FoundAt(c.Data, {"k"}), EMMDBError, c.Message);
    }
}

} // namespace
} // namespace tallyra
