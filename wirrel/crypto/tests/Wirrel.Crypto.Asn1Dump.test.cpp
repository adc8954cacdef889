// The parsed element tree of a fixed certificate as a text dump against a golden file.
// WIRREL_CRYPTO_REWRITE_GOLDEN=1 rewrites the golden file instead of comparing.

#include "Wirrel.Crypto.Asn1.h"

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
    if (e.Flags & lfRaw)
        Out << " raw";
    if (e.Flags & lfLoaded) {
        std::string Value;
        if (e.Data.DataType == dtUTCTime || e.Data.DataType == dtGeneralizedTime) {
            const TBytes b = e.GetBytes();
            Value.assign(b.begin(), b.end());
        } else {
            Value = e.GetText();
        }
        if (Value.size() > 48)
            Value = Value.substr(0, 48) + "...";
        Out << " = " << Value;
    }
    Out << "\n";
    if (const auto* a = dynamic_cast<const TWirrelCryptoArrayLexemInfo*>(&e); a && a->ClassKind() == TLexemClass::Array && a->Items) {
        for (int32_t i = 0; i < a->Items->Count(); ++i) {
            Out << std::string(2 * Depth + 2, ' ') << "[" << i << "]\n";
            for (const auto& c : static_cast<const TWirrelCryptoComplexLexemInfo*>((*a->Items)[i])->Children)
                Dump(*c, Depth + 2, Out);
        }
        return;
    }
    if (const auto* c = dynamic_cast<const TWirrelCryptoComplexLexemInfo*>(&e))
        for (const auto& Child : c->Children)
            Dump(*Child, Depth + 1, Out);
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
    for (const auto& Child : c.Root()->Children)
        Dump(*Child, 0, Out);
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
                if (!Ok[t])
                    return;
            }
        });
    for (auto& th : Threads)
        th.join();
    for (bool b : Ok)
        EXPECT_TRUE(b);
}
