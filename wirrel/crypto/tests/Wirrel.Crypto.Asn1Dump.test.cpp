// The parsed element tree of a fixed certificate as a text dump against a golden file.
// WIRREL_CRYPTO_REWRITE_GOLDEN=1 rewrites the golden file instead of comparing.

#include "Wirrel.Crypto.Asn1.h"

#include <random>
#include <sstream>
#include <thread>

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

TBytes ReadFile(const std::string& Path)
{
    std::ifstream f(Path, std::ios::binary);
    return TBytes(std::istreambuf_iterator<char>(f), {});
}

// One line per element: depth, name, actual type, position, header and content sizes, flags and,
// for loaded leaves, the value (times as their raw text, which does not depend on the time zone).
void Dump(const TWirrelCryptoLexemInfo& e, int Depth, std::ostringstream& Out)
{
    Out << std::string(2 * Depth, ' ') << (e.Name.empty() ? "-" : e.Name) << " "
        << ASN1ClassInfos[e.Data.DataType].Keyword;
    if (e.Flags & lfEmpty) {
        Out << " (empty)\n";
        return;
    }
    Out << " @" << e.Data.Position << "+" << e.Data.HeaderSize << ":" << e.Data.ContentSize;
    if (e.Flags & lfRaw) Out << " raw";
    if (e.Flags & lfLoaded) {
        std::string Value;
        if (e.Data.DataType == dtUTCTime || e.Data.DataType == dtGeneralizedTime) {
            const TBytes b = e.GetBytes();
            Value.assign(b.begin(), b.end());
        } else {
            Value = e.GetText();
        }
        if (Value.size() > 48) Value = Value.substr(0, 48) + "...";
        Out << " = " << Value;
    }
    Out << "\n";
    if (const auto* a = dynamic_cast<const TWirrelCryptoArrayLexemInfo*>(&e);
        a && a->ClassKind() == TLexemClass::Array && a->Items) {
        for (int32_t i = 0; i < a->Items->Count(); ++i) {
            Out << std::string(2 * Depth + 2, ' ') << "[" << i << "]\n";
            for (const auto& c : static_cast<const TWirrelCryptoComplexLexemInfo*>((*a->Items)[i])->Children)
                Dump(*c, Depth + 2, Out);
        }
        return;
    }
    if (const auto* c = dynamic_cast<const TWirrelCryptoComplexLexemInfo*>(&e))
        for (const auto& Child : c->Children) Dump(*Child, Depth + 1, Out);
}

} // namespace

TEST(Asn1Dump, CertificateTreeMatchesGolden)
{
    const std::string Dir = TALLYRA_TEST_DIR;
    const TBytes Der = ReadFile(Dir + "/fixtures/ec-p256-v3.der");
    ASSERT_FALSE(Der.empty());
    TWirrelCryptoASN1Compiler c;
    ASSERT_TRUE(c.Parse(asn1_CERTIFICATE_DESC, Der));
    // Repeated names resolve to the first issuer attribute; names fold ASCII case.
    EXPECT_EQ(c.GetElement("AttrType")->GetObjectIdentifier(), "2.5.4.6");
    EXPECT_EQ(c.GetElement("subjectpublickey"), c.GetElement("SubjectPublicKey"));
    EXPECT_EQ(c.GetElement("ExtnID")->GetObjectIdentifier(), "2.5.29.14");
    std::ostringstream Out;
    for (const auto& Child : c.Root()->Children) Dump(*Child, 0, Out);
    // DER rules inside the tree: BOOLEAN true must be FF; a BIT STRING's unused bits must be zero.
    TBytes BadBool = Der;
    ASSERT_EQ(BadBool[359], 0xFF);
    BadBool[359] = 0x01;
    TWirrelCryptoASN1Compiler c2;
    EXPECT_FALSE(c2.Parse(asn1_CERTIFICATE_DESC, BadBool));
    TBytes BadBits = Der;
    ASSERT_EQ(BadBits[216], 0x00);
    BadBits[216] = 0x01;
    BadBits[281] |= 0x01;
    EXPECT_FALSE(c2.Parse(asn1_CERTIFICATE_DESC, BadBits));
    const std::string Golden = Dir + "/golden/ec-p256-v3.txt";
    if (std::getenv("WIRREL_CRYPTO_REWRITE_GOLDEN")) {
        std::ofstream(Golden, std::ios::binary) << Out.str();
        GTEST_SKIP() << "golden file rewritten";
    }
    const TBytes Expected = ReadFile(Golden);
    EXPECT_EQ(Out.str(), std::string(Expected.begin(), Expected.end()));
}

TEST(Asn1Dump, ConcurrentFirstUseOfADescription)
{
    // Both threads may compile or clone the cached description; both must parse correctly.
    const TBytes Der = ReadFile(std::string(TALLYRA_TEST_DIR) + "/fixtures/ec-p256-v3.der");
    bool Ok[8] = {};
    std::vector<std::thread> Threads;
    for (int t = 0; t < 8; ++t)
        Threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                TWirrelCryptoASN1Compiler c;
                Ok[t] = c.Parse(t % 2 ? asn1_CERTIFICATE_DESC : asn1_RSASSA_PSS_PARAMS_DESC, t % 2 ? Der : Hex("3000"));
                if (!Ok[t]) return;
            }
        });
    for (auto& th : Threads) th.join();
    for (bool b : Ok) EXPECT_TRUE(b);
}

TEST(Asn1Dump, MutatedDocumentsFailCleanly)
{
    // A short, seeded fuzz run that every build repeats (libFuzzer runs the same target for longer):
    // the fixture certificate and small documents of the other descriptions, with bits flipped,
    // boundary octets written or inserted, octets dropped and the end cut off. Each result is a
    // clean refusal, a crypto error, or a tree whose every element reads back.
    struct TSeed {
        TWirrelCryptoASN1Description Description;
        TBytes Der;
    };
    const std::vector<TSeed> Seeds = {
        {asn1_CERTIFICATE_DESC, ReadFile(std::string(TALLYRA_TEST_DIR) + "/fixtures/ec-p256-v3.der")},
        {asn1_EC_SIGN_DESC, Hex("300702020080020105")},
        {asn1_RSA_PUBLIC_KEY_PKCS1_DESC, Hex("300a020500c1d2e3f5020103")},
        {asn1_RSASSA_PSS_PARAMS_DESC, Hex("3034a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609"
                                          "6086480165030402010500a203020120")},
        {asn1_UNIVERSAL_STRING_DESC, Hex("30061c040001f600")},
        {asn1_UTC_TIME_DESC, Hex("300f170d3439313233313233353935395a")},
        {asn1_STRING_DESC, Hex("30061e0400410042")},
        {asn1_COMPLEX_CHOICE_DESC, Hex("30053003020101")},
        {asn1_PREDEFINED_ARRAY_DESC, Hex("300c020101020102020103020104")},
        {asn1_WRAPPED_CHOICE_DESC, Hex("3005a003020107")},
    };
    for (const auto& Seed : Seeds) {
        TWirrelCryptoASN1Compiler c;
        ASSERT_TRUE(c.Parse(Seed.Description, Seed.Der)) << "seed of description " << int(Seed.Description);
    }
    static const uint8_t Boundary[] = {0x00, 0x01, 0x02, 0x1F, 0x30, 0x7F, 0x80,
                                       0x81, 0x82, 0x84, 0x88, 0x89, 0xA0, 0xFF};
    std::mt19937 Random(20240917);
    auto Below = [&](size_t n) { return static_cast<size_t>(Random() % n); };
    size_t Parsed = 0, Refused = 0, Raised = 0;
    for (int Round = 0; Round < 6000; ++Round) {
        const TSeed& Seed = Seeds[Round % Seeds.size()];
        TBytes Der = Seed.Der;
        for (size_t Edit = 0, Edits = 1 + Below(3); Edit < Edits && !Der.empty(); ++Edit) {
            const size_t At = Below(Der.size());
            switch (Below(5)) {
            case 0:
                Der[At] ^= static_cast<uint8_t>(1u << Below(8));
                break;
            case 1:
                Der[At] = Boundary[Below(sizeof Boundary)];
                break;
            case 2:
                Der.insert(Der.begin() + static_cast<std::ptrdiff_t>(At), Boundary[Below(sizeof Boundary)]);
                break;
            case 3:
                Der.erase(Der.begin() + static_cast<std::ptrdiff_t>(At));
                break;
            default:
                Der.resize(At);
                break;
            }
        }
        try {
            TWirrelCryptoASN1Compiler c;
            if (!c.Parse(Seed.Description, Der)) {
                ++Refused;
                continue;
            }
            std::ostringstream Out;
            for (const auto& Child : c.Root()->Children) Dump(*Child, 0, Out);
            ++Parsed;
        } catch (const EWirrelCryptoError&) {
            ++Raised;
        }
    }
    std::printf("[ mutated  ] %zu parsed, %zu refused, %zu raised\n", Parsed, Refused, Raised);
    EXPECT_GT(Parsed, 300u);
    EXPECT_GT(Refused, 300u);
    EXPECT_GT(Raised, 300u);
}
