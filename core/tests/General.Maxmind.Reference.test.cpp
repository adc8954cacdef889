// The reader beside the format's reference C reader (libmaxminddb) on databases written by the
// reference writer (core/tests/mmdb/make-test-databases.pl): every field of every record and of
// the metadata must agree.
#include "General.Maxmind.h"

#include "General.Maxmind.TestDb.h"
#include "Rtl.Streams.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>
#include <maxminddb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tallyra {
namespace {

// The folder ends in a slash, so callers append a bare file name.
std::string MmdbFolder()
{
    return std::string(TALLYRA_SOURCE_DIR) + "/core/tests/mmdb/";
}

// Seventeen significant digits are enough to tell any two doubles apart, so equal texts mean equal
// values and a difference in the last bit still shows.
std::string Double(double Value)
{
    // The longest text is 24 characters (sign, digit, point, 16 digits and an exponent such as
    // e-308) and its terminator, so 40 bytes are not overrun.
    char Text[40];
    std::snprintf(Text, sizeof Text, "%.17g", Value);
    return Text;
}

// Ours, with doubles in the same spelling as the C side's.
std::string RenderOurs(const TJsonNode& Node)
{
    // A point, exponent or minus sign marks the number as a double to be spelled again. Text of
    // digits alone stays as it is: through a double, an integer above 2^53 such as
    // 18446744073709551615 would lose its low digits.
    if (Node.Kind() == TJsonNodeKind::jkNumber && Node.Text().find_first_not_of("0123456789") != std::string::npos)
        return Double(std::strtod(Node.Text().c_str(), nullptr));
    // Arrays and objects are walked here and not given to Render, which calls itself for the
    // children and would leave doubles inside them in their old spelling.
    if (Node.Kind() != TJsonNodeKind::jkArray && Node.Kind() != TJsonNodeKind::jkObject) return mmdbtest::Render(Node);
    const bool IsObject = Node.Kind() == TJsonNodeKind::jkObject;
    std::string Out = IsObject ? "{" : "[";
    for (const TJsonNode* C = Node.FirstChild(); C; C = C->NextSibling()) {
        if (C != Node.FirstChild()) Out += ",";
        if (IsObject) Out += QuoteJsonString(C->Name()) + ":";
        Out += RenderOurs(*C);
    }
    return Out + (IsObject ? "}" : "]");
}

// The C library hands over a record as a flat list in reading order: {"a":[1,2]} is map, "a",
// array, 1, 2. This appends the value starting at List to Out and returns the node after that
// whole value, which is where the caller goes on.
const MMDB_entry_data_list_s* RenderTheirs(const MMDB_entry_data_list_s* List, std::string& Out)
{
    const MMDB_entry_data_s& D = List->entry_data;
    switch (D.type) {
    case MMDB_DATA_TYPE_MAP:
    case MMDB_DATA_TYPE_ARRAY: {
        const bool IsMap = D.type == MMDB_DATA_TYPE_MAP;
        Out += IsMap ? "{" : "[";
        List = List->next;
        // The size of a map counts its pairs and that of an array its elements. D still refers to
        // the container's own node while List moves on.
        for (uint32_t i = 0; i < D.data_size; ++i) {
            if (i) Out += ",";
            if (IsMap) {
                // The string points into the database and has no terminator, so its length must
                // come from data_size.
                Out += QuoteJsonString(std::string(List->entry_data.utf8_string, List->entry_data.data_size)) + ":";
                List = List->next;
            }
            List = RenderTheirs(List, Out);
        }
        Out += IsMap ? "}" : "]";
        return List;
    }
    case MMDB_DATA_TYPE_UTF8_STRING:
        Out += QuoteJsonString(std::string(D.utf8_string, D.data_size));
        break;
    case MMDB_DATA_TYPE_DOUBLE:
        Out += Double(D.double_value);
        break;
    case MMDB_DATA_TYPE_UINT16:
        Out += std::to_string(D.uint16);
        break;
    case MMDB_DATA_TYPE_UINT32:
        Out += std::to_string(D.uint32);
        break;
    case MMDB_DATA_TYPE_UINT64:
        Out += std::to_string(D.uint64);
        break;
    case MMDB_DATA_TYPE_UINT128: {
        // The low half comes first, as our reader gives it: 2^64 is written [0,1].
        const unsigned __int128 V = D.uint128;
        Out += "[" + std::to_string(uint64_t(V)) + "," + std::to_string(uint64_t(V >> 64)) + "]";
        break;
    }
    case MMDB_DATA_TYPE_BOOLEAN:
        Out += D.boolean ? "true" : "false";
        break;
    // A type with no case above shows its number, as TypesTheReaderLeavesOut expects for 8 and 15.
    default:
        Out += "type " + std::to_string(D.type);
        break;
    }
    return List->next;
}

// Takes over the list and frees it from its head once the text is built; the overload above only
// walks it.
std::string RenderTheirs(MMDB_entry_data_list_s* List)
{
    std::string Out;
    RenderTheirs(List, Out);
    MMDB_free_entry_data_list(List);
    return Out;
}

// Keeps one database open in the C library for as long as the object lives. A failed open throws
// from the constructor, so the destructor closes only what was opened.
class TReference {
public:
    explicit TReference(const std::string& Path)
    {
        if (MMDB_open(Path.c_str(), MMDB_MODE_MMAP, &FDb) != MMDB_SUCCESS)
            throw std::runtime_error("MMDB_open " + Path);
    }
    ~TReference() { MMDB_close(&FDb); }

    // Answers with the rendered record, "none" or an error text, the same forms as LookupOurs, so
    // the two can be compared as strings.
    std::string Lookup(const std::string& Address)
    {
        int AddrError = 0, DbError = 0;
        MMDB_lookup_result_s R = MMDB_lookup_string(&FDb, Address.c_str(), &AddrError, &DbError);
        // This must come before the general error line: the words are those our reader raises, so
        // a refusal on both sides compares equal.
        if (DbError == MMDB_IPV6_LOOKUP_IN_IPV4_DATABASE_ERROR) return "Cannot lookup IPv6 in IPv4 database";
        if (AddrError || DbError) return "error " + std::to_string(AddrError) + "/" + std::to_string(DbError);
        if (!R.found_entry) return "none";
        MMDB_entry_data_list_s* List = nullptr;
        if (MMDB_get_entry_data_list(&R.entry, &List) != MMDB_SUCCESS) return "decode error";
        return RenderTheirs(List);
    }

    std::string Metadata()
    {
        MMDB_entry_data_list_s* List = nullptr;
        if (MMDB_get_metadata_as_entry_data_list(&FDb, &List) != MMDB_SUCCESS) return "metadata error";
        return RenderTheirs(List);
    }

private:
    MMDB_s FDb{};
};

// An exception's message becomes the answer, so a refused address is compared like a found record.
std::string LookupOurs(const TMMDBReader& Reader, const std::string& Address)
{
    try {
        std::unique_ptr<TJsonNode> Record;
        return Reader.Lookup(Address, Record) ? RenderOurs(*Record) : "none";
    } catch (const EMMDBError& E) {
        return E.Message();
    }
}

// The reference refuses an IPv4-mapped address (::ffff:a.b.c.d) on an IPv4 tree and walks the IPv6
// tree for it; ours looks it up as the IPv4 address, which the reference answers for that text.
std::string ReferenceText(const std::string& Address)
{
    std::vector<uint8_t> Bytes;
    try {
        // Text that does not parse has no bytes to examine and goes on unchanged.
        Bytes = MMDBAddressBytes(Address);
    } catch (const EMMDBError&) {
        return Address;
    }
    static const uint8_t Mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (Bytes.size() != 16 || !std::equal(Mapped, Mapped + 12, Bytes.begin())) return Address;
    return std::to_string(Bytes[12]) + "." + std::to_string(Bytes[13]) + "." + std::to_string(Bytes[14]) + "." +
           std::to_string(Bytes[15]);
}

std::vector<std::string> Addresses()
{
    // A file that cannot be opened gives an empty list, not an error; the callers' minimum counts
    // catch that.
    std::ifstream In(MmdbFolder() + "addresses.txt");
    std::vector<std::string> Out;
    for (std::string Line; std::getline(In, Line);)
        if (!Line.empty()) Out.push_back(Line);
    return Out;
}

TEST(MMDBReference, EveryRecordAndTheMetadataAgree)
{
    const auto List = Addresses();
    // With a short or empty list the loops below would pass while comparing little or nothing.
    ASSERT_GT(List.size(), 30u);
    for (const char* Version : {"ipv4", "ipv6"}) {
        for (const char* Size : {"24", "28", "32"}) {
            const std::string Path = MmdbFolder() + Version + "-" + Size + ".mmdb";
            SCOPED_TRACE(Path);
            platform::TFileStream Stream(Path, platform::fmOpenRead);
            TMMDBReader Ours(Stream);
            TReference Theirs(Path);
            // Both sides are compared as one text, so the order of the fields counts as well as
            // their values.
            EXPECT_EQ(RenderOurs(Ours.Metadata()), Theirs.Metadata());
            EXPECT_EQ(Ours.RecordSize(), std::stoul(Size));
            int Found = 0;
            for (const auto& Address : List) {
                SCOPED_TRACE(Address);
                const std::string Expected = Theirs.Lookup(ReferenceText(Address));
                EXPECT_EQ(LookupOurs(Ours, Address), Expected);
                // Only a rendered map starts with a brace; "none" and the error texts do not
                // count.
                Found += Expected[0] == '{';
            }
            // The list reaches records in every database, not only empty branches.
            EXPECT_GE(Found, 12);
        }
    }
}

TEST(MMDBReference, TypesTheReaderLeavesOut)
{
    // The format's signed 32-bit and float types are not taken, though the reference reads them.
    struct TCase {
        const char* File;
        // The reference reads the record, so its side shows the map with the type number from
        // RenderTheirs, while ours is the message of the exception.
        const char* Theirs;
        const char* Ours;
    };
    const TCase Cases[] = {
        {"unsupported-int32.mmdb", "{\"score\":type 8}", "Unknown data type 8"},
        {"unsupported-float.mmdb", "{\"weight\":type 15}", "Unknown data type 15"},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.File);
        platform::TFileStream Stream(MmdbFolder() + c.File, platform::fmOpenRead);
        TMMDBReader Ours(Stream);
        // The temporary closes its database at the end of this statement; Lookup returns a string
        // of its own, so nothing refers to the closed file.
        EXPECT_EQ(TReference(MmdbFolder() + c.File).Lookup("1.2.3.4"), c.Theirs);
        EXPECT_EQ(LookupOurs(Ours, "1.2.3.4"), c.Ours);
    }
}

// A path lookup answers what the whole record holds at that path (which the test above holds to
// the reference), for paths that end on a text, a number, a map and an array, and paths that miss.
TEST(MMDBReference, PathLookupsAgreeWithTheWholeRecord)
{
    const std::vector<std::vector<std::string_view>> Paths = {
        {"country", "iso_code"}, {"country", "names", "ja"}, {"nested", "deeper"}, {"ranges"}, {"huge"}, {"ratio"},
        {"port", "x"},           {"country", "missing"},     {"missing"},
    };
    for (const char* Version : {"ipv4", "ipv6"}) {
        const std::string Path = MmdbFolder() + Version + "-28.mmdb";
        SCOPED_TRACE(Path);
        platform::TFileStream Stream(Path, platform::fmOpenRead);
        TMMDBReader Ours(Stream);
        int Found = 0;
        for (const auto& Address : Addresses()) {
            std::unique_ptr<TJsonNode> Record;
            bool Whole;
            try {
                Whole = Ours.Lookup(Address, Record);
            } catch (const EMMDBError&) {
                continue; // an address the database refuses: the test above holds its message
            }
            for (const auto& Keys : Paths) {
                SCOPED_TRACE(Address + " " + std::string(Keys[0]));
                // The expected answer is found by stepping through the whole record key by key.
                // Once a key is missing or the value is not an object, At stays null for the
                // remaining keys.
                const TJsonNode* At = Whole ? Record.get() : nullptr;
                for (const auto Key : Keys)
                    At = At && At->Kind() == TJsonNodeKind::jkObject ? At->Find(std::string(Key)) : nullptr;
                std::unique_ptr<TJsonNode> Value;
                const bool Hit = Ours.LookupPath(Address, Keys, Value);
                EXPECT_EQ(Hit ? RenderOurs(*Value) : "none", At ? RenderOurs(*At) : "none");
                // Counts hits over all pairs of address and path, so the limit below fails if the
                // comparisons were nearly all "none" with "none".
                Found += Hit;
            }
        }
        EXPECT_GE(Found, 30);
    }
}

} // namespace
} // namespace tallyra
