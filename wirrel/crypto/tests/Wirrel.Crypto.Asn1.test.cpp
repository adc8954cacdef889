/*
 * Feeds DER to the ASN.1 code at three levels: descriptions matched by TWirrelCryptoASN1Compiler,
 * single values decoded by TWirrelCryptoASN1Reader, and fields read by name through
 * TWirrelCryptoAsn1Document. Real certificates arrive from the system store through
 * PemCertificates and Base64, while the other tests spell out their input in hex. The compiler
 * refuses input either by returning false or by raising EWirrelCryptoError, and ParseWith and
 * ParseError keep the two apart. GetElement answers from the latest Parse, so tests that reuse a
 * compiler parse again before asking for the next element.
 */
#include "Wirrel.Crypto.Asn1.h"
#include "Wirrel.Crypto.h"

#include <filesystem>

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Collects six bits per character and emits a byte whenever eight are ready. Characters outside
// the alphabet, such as '=' and line ends, are skipped, and leftover bits are dropped. "TWE="
// gives 19, 22 and 4, hence the bytes 4D and 61, with two bits left unused.
TBytes Base64(const std::string& Text)
{
    TBytes Out;
    uint32_t Acc = 0;
    int Bits = 0;
    for (char c : Text) {
        int v;
        if (c >= 'A' && c <= 'Z')
            v = c - 'A';
        else if (c >= 'a' && c <= 'z')
            v = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            v = c - '0' + 52;
        else if (c == '+')
            v = 62;
        else if (c == '/')
            v = 63;
        else
            continue;
        Acc = (Acc << 6) | static_cast<uint32_t>(v);
        Bits += 6;
        if (Bits >= 8) {
            Bits -= 8;
            // The cast keeps the low eight bits; older bits stay in Acc above them and are shifted
            // out in time.
            Out.push_back(static_cast<uint8_t>(Acc >> Bits));
        }
    }
    return Out;
}

// Returns one DER block per BEGIN/END pair, so a bundle gives several. Text outside the markers is
// ignored, and a file that cannot be opened gives an empty list.
std::vector<TBytes> PemCertificates(const std::string& Path)
{
    std::ifstream f(Path);
    std::vector<TBytes> Out;
    std::string Line, Body;
    bool In = false;
    while (std::getline(f, Line)) {
        // Searching within the line, not comparing all of it, tolerates a trailing carriage
        // return.
        if (Line.find("-----BEGIN CERTIFICATE-----") != std::string::npos) {
            In = true;
            Body.clear();
        } else if (Line.find("-----END CERTIFICATE-----") != std::string::npos) {
            In = false;
            Out.push_back(Base64(Body));
        } else if (In) {
            Body += Line;
        }
    }
    return Out;
}

std::string CertDir()
{
    for (const char* d : {"/etc/ssl/certs", "Z:/etc/ssl/certs"})
        if (std::filesystem::is_directory(d)) return d;
    return {};
}

// Parses with a description; returns the compiler (false result checked by caller).
bool ParseWith(TWirrelCryptoASN1Compiler& c, TWirrelCryptoASN1Description d, const std::string& HexDer)
{
    return c.Parse(d, Hex(HexDer));
}

// Expects Parse to raise and returns the code. A plain true or false is recorded as a failure
// here, and the seInternalError then returned also differs from the code the callers expect.
TWirrelCryptoErrorCode ParseError(TWirrelCryptoASN1Description d, const std::string& HexDer)
{
    TWirrelCryptoASN1Compiler c;
    try {
        c.Parse(d, Hex(HexDer));
    } catch (const EWirrelCryptoError& e) {
        return e.Code();
    }
    ADD_FAILURE() << "no exception for " << HexDer;
    return seInternalError;
}

} // namespace

TEST(Asn1, SystemCertificatesParse)
{
    const std::string Dir = CertDir();
    // A missing store fails the test instead of skipping it, so the check on real certificates
    // cannot drop out unnoticed.
    if (Dir.empty()) GTEST_FAIL() << "no system certificate store in /etc/ssl/certs (run scripts/setup)";
    size_t Parsed = 0, Rsa = 0, Ec = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(Dir)) {
        if (Entry.path().extension() != ".pem") continue;
        for (const TBytes& Der : PemCertificates(Entry.path().string())) {
            SCOPED_TRACE(Entry.path().string());
            TWirrelCryptoAsn1Document Doc(wfCertificate, Der);
            const std::string Alg = Doc.GetObjectIdentifier("PublicKeyAlgorithm");
            const TBytes Key = Doc.GetBytes("SubjectPublicKey");
            ASSERT_FALSE(Key.empty());
            EXPECT_FALSE(Doc.GetUnsignedInteger("SerialNumber").empty());
            EXPECT_FALSE(Doc.GetObjectIdentifier("AttrType").empty());
            if (Alg == "1.2.840.113549.1.1.1") {
                // For RSA the content of the key's BIT STRING is itself a DER structure, so it is
                // parsed as a second document.
                TWirrelCryptoAsn1Document Pub(wfRsaPublicKey, Key);
                const TBytes Mod = Pub.GetUnsignedInteger("PubMod");
                // 128 bytes are a 1024-bit modulus. The first byte must not be zero, because
                // GetUnsignedInteger drops the sign octet that DER puts before a value with its
                // top bit set.
                EXPECT_GE(Mod.size(), 128u);
                EXPECT_NE(Mod[0], 0);
                ++Rsa;
            } else if (Alg == "1.2.840.10045.2.1") {
                const std::string Curve = Doc.GetObjectIdentifier("PublicKeyParameters");
                // The accepted curves are P-256, P-384 and P-521.
                EXPECT_TRUE(Curve == "1.2.840.10045.3.1.7" || Curve == "1.3.132.0.34" || Curve == "1.3.132.0.35")
                    << Curve;
                // 04 marks an uncompressed point. Finding it at index 0 also shows that GetBytes
                // leaves out the BIT STRING's count of unused bits.
                EXPECT_EQ(Key[0], 0x04);
                ++Ec;
            }
            // One trailing octet, or one octet short, is malformed.
            TBytes Longer = Der;
            Longer.push_back(0);
            EXPECT_THROW_MSG(TWirrelCryptoAsn1Document(wfCertificate, Longer), EWirrelCryptoError,
                             "The ASN.1 document is malformed");
            const TBytes Shorter(Der.begin(), Der.end() - 1);
            EXPECT_THROW_MSG(TWirrelCryptoAsn1Document(wfCertificate, Shorter), EWirrelCryptoError,
                             "The ASN.1 document is malformed");
            ++Parsed;
        }
    }
    // Lower bounds, so that a nearly empty store, or one with a single kind of key, does not pass
    // for want of input.
    EXPECT_GT(Parsed, 50u);
    EXPECT_GT(Rsa, 20u);
    EXPECT_GT(Ec, 5u);
}

// Badly formed length octets raise seInvalidDataFormat, while well-formed lengths that do not fit
// the data only make Parse return false.
TEST(Asn1, LengthAndIdentifierRejects)
{
    // 81 05 (short form fits), 80 (indefinite), 82 00 90 (leading zero), nine length octets.
    EXPECT_EQ(ParseError(asn1_EC_SIGN_DESC, "3081050201010201 01"), seInvalidDataFormat);
    EXPECT_EQ(ParseError(asn1_EC_SIGN_DESC, "30800201010201010000"), seInvalidDataFormat);
    EXPECT_EQ(ParseError(asn1_EC_SIGN_DESC, "308200900201010201 01"), seInvalidDataFormat);
    EXPECT_EQ(ParseError(asn1_EC_SIGN_DESC, "3089010000000000000006020101020101"), seInvalidDataFormat);
    TWirrelCryptoASN1Compiler c;
    // The accepted form: outer length 6 covers two INTEGERs of three octets each. The next two
    // inputs differ from it by one extra octet and by an outer length of 7.
    EXPECT_TRUE(ParseWith(c, asn1_EC_SIGN_DESC, "3006020101020102"));
    EXPECT_FALSE(ParseWith(c, asn1_EC_SIGN_DESC, "300602010102010200")) << "trailing octet";
    EXPECT_FALSE(ParseWith(c, asn1_EC_SIGN_DESC, "3007020101020102")) << "outer length past the data";
}

TEST(Asn1, ExplicitTagContentMustFitItsTag)
{
    // Inside an explicit [0] (a tagged SEQUENCE, a tagged CHOICE): an inner length of 2^63-1, one
    // past the tag's content, and one short of it.
    const struct {
        TWirrelCryptoASN1Description Desc;
        const char* Der;
    } Cases[] = {
        {asn1_RSASSA_PSS_PARAMS_DESC, "300ca00a30887fffffffffffffff"},
        {asn1_WRAPPED_CHOICE_DESC, "300ca00a02887fffffffffffffff"},
        {asn1_RSASSA_PSS_PARAMS_DESC, "3006a00430030601"},
        {asn1_WRAPPED_CHOICE_DESC, "3005a003020207"},
        {asn1_WRAPPED_CHOICE_DESC, "3006a00402000107"},
    };
    for (const auto& c : Cases) {
        TWirrelCryptoASN1Compiler Comp;
        // The refusal must be a false result; an exception would escape the loop and fail the
        // test.
        EXPECT_FALSE(ParseWith(Comp, c.Desc, c.Der)) << c.Der;
    }
}

TEST(Asn1, PrimitiveEncodingRules)
{
    struct TCase {
        TWirrelCryptoASN1Description Desc;
        const char* Der;
        bool Ok;
    };
    // FF7F is -129 and needs both octets, whereas FF80 is -128 and fits in the single octet 80.
    // ED9FBF is U+D7FF, the last code point before the surrogates, and EDA080 is U+D800, the first
    // of them. In the last case an octet is left over inside the explicit tag.
    const TCase Cases[] = {
        {asn1_EC_SIGN_DESC, "300702020080020101", true}, // 00 80: minimal
        {asn1_EC_SIGN_DESC, "30070202007f020101", false}, // 00 7F: not minimal
        {asn1_EC_SIGN_DESC, "30070202ff7f020101", true},
        {asn1_EC_SIGN_DESC, "30070202ff80020101", false},
        {asn1_EC_SIGN_DESC, "3005020020 0101", false}, // empty INTEGER
        {asn1_ENUMERATED_DESC, "30030a0101", true},
        {asn1_UTC_TIME_DESC, "300f170d3439313233313233353935395a", true},
        {asn1_STRING_DESC, "300313012a", false}, // PrintableString with '*'
        {asn1_STRING_DESC, "3003130141", true},
        {asn1_STRING_DESC, "3003160180", false}, // IA5 octet 80
        {asn1_STRING_DESC, "30050c03ed9fbf", true},
        {asn1_STRING_DESC, "30050c03eda080", false},
        {asn1_PREDEFINED_ARRAY_DESC, "300c020101020102020103020104", true},
        {asn1_PREDEFINED_ARRAY_DESC, "3009020101020102020103", false},
        {asn1_RSASSA_PSS_PARAMS_DESC, "3000", true},
        {asn1_COMPLEX_CHOICE_DESC, "30020500", true},
        {asn1_COMPLEX_CHOICE_DESC, "3003040100", true},
        {asn1_COMPLEX_CHOICE_DESC, "30023000", true},
        {asn1_WRAPPED_CHOICE_DESC, "3005a003020107", true},
        {asn1_WRAPPED_CHOICE_DESC, "3006a00402010700", false},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Der);
        std::string HexText;
        // The table uses spaces for legibility; they are removed before conversion.
        for (const char* p = c.Der; *p; ++p)
            if (*p != ' ') HexText += *p;
        TWirrelCryptoASN1Compiler comp;
        bool Ok = false;
        try {
            Ok = comp.Parse(c.Desc, Hex(HexText));
        } catch (const EWirrelCryptoError&) {
            // Either kind of refusal counts here, since the table only says whether an encoding is
            // acceptable.
            Ok = false;
        }
        EXPECT_EQ(Ok, c.Ok);
    }
    // BOOLEAN, BIT STRING and NULL rules on the certificate's extension and key fields go through the
    // matcher as well; exercise them with the complex choice's ANY and direct descriptions.
    TWirrelCryptoASN1Compiler c;
    ASSERT_TRUE(c.Parse(asn1_COMPLEX_CHOICE_DESC, Hex("3003040100")));
    // An element found by its field name reports the name of the alternative that matched, which
    // is how a caller learns which branch of the choice was taken.
    EXPECT_EQ(c.GetElement("Value")->Name, "OpaqueValue");
    ASSERT_TRUE(c.Parse(asn1_COMPLEX_CHOICE_DESC, Hex("30023000")));
    EXPECT_EQ(c.GetElement("Value")->Name, "EmptyValue");
    // An absent optional field can still be looked up; it is marked empty instead of raising the
    // "not found" error that an unknown name gets.
    EXPECT_TRUE(c.GetElement("OptionalNumber")->IsEmpty());
    ASSERT_TRUE(c.Parse(asn1_PREDEFINED_ARRAY_DESC, Hex("300c020101020102020103020104")));
    // Of the four INTEGERs two go to Items, and Second is read by its own name. An empty SEQUENCE
    // is accepted as well and leaves Items with no entries, though three INTEGERs were refused
    // above.
    EXPECT_EQ(c.GetElement("Items")->ItemCount(), 2);
    EXPECT_EQ(ToHex(c.GetElement("Second")->GetUnsignedInteger()), "02");
    ASSERT_TRUE(c.Parse(asn1_PREDEFINED_ARRAY_DESC, Hex("3000")));
    EXPECT_EQ(c.GetElement("Items")->ItemCount(), 0);
    ASSERT_TRUE(c.Parse(asn1_STRING_DESC, Hex("3003130141")));
    EXPECT_EQ(c.GetElement("Value")->Data.DataType, dtPrintableString);
    ASSERT_TRUE(c.Parse(asn1_RSASSA_PSS_PARAMS_DESC, Hex("3000")));
    EXPECT_TRUE(c.GetElement("PssSaltLength")->GetBytes().empty());
    ASSERT_TRUE(c.Parse(asn1_WRAPPED_CHOICE_DESC, Hex("3005a003020107")));
    EXPECT_EQ(ToHex(c.GetElement("Value")->GetUnsignedInteger()), "07");
    EXPECT_THROW_MSG(c.GetElement("Nothing"), EWirrelCryptoError, "ASN.1 element 'Nothing' was not found");
    // An ANY over a context-specific element keeps the whole encoding; an unknown universal type raises.
    ASSERT_TRUE(c.Parse(asn1_COMPLEX_CHOICE_DESC, Hex("3003800100")));
    EXPECT_EQ(ToHex(c.GetElement("Value")->GetBytes()), "800100");
    EXPECT_TRUE(c.GetElement("Value")->Flags & lfRaw);
    EXPECT_EQ(ParseError(asn1_COMPLEX_CHOICE_DESC, "3003070100"), seInvalidDataFormat);
    // BOOLEAN, BIT STRING and NULL in DER form only.
    EXPECT_FALSE(c.Parse(asn1_COMPLEX_CHOICE_DESC, Hex("3003050100")));
}

TEST(Asn1, ValueDecoders)
{
    // Builds the lexeme by hand, so the decoders are tested without the compiler's own checks in
    // front of them. ContentSize must agree with Content.
    auto Rec = [](TWirrelCryptoASN1DataType t, const std::string& h) {
        TWirrelCryptoLexemData d;
        d.DataType = t;
        d.Content = Hex(h);
        d.ContentSize = static_cast<int64_t>(d.Content.size());
        return d;
    };
    using R = TWirrelCryptoASN1Reader;
    // The sign octet is dropped, but a lone 00 stays as the value zero. 000001 has superfluous
    // zeros and FF is negative, so both are refused.
    EXPECT_EQ(ToHex(R::GetUnsignedIntegerBytes(nullptr, Rec(dtInteger, "00ff"))), "ff");
    EXPECT_EQ(ToHex(R::GetUnsignedIntegerBytes(nullptr, Rec(dtInteger, "00"))), "00");
    EXPECT_THROW(R::GetUnsignedIntegerBytes(nullptr, Rec(dtInteger, "000001")), EWirrelCryptoError);
    EXPECT_THROW(R::GetUnsignedIntegerBytes(nullptr, Rec(dtInteger, "ff")), EWirrelCryptoError);
    try {
        R::GetUnsignedIntegerBytes(nullptr, Rec(dtOctetString, "01"));
        FAIL();
    } catch (const EWirrelCryptoError& e) {
        EXPECT_EQ(e.Code(), seCannotConvert);
    }
    // The first octet packs two arcs: 2A is 42 = 40 * 1 + 2. Later arcs use seven bits per octet:
    // 86 48 is 6 * 128 + 72 = 840.
    EXPECT_EQ(R::GetOidText(nullptr, Rec(dtObjectIdentifier, "2a864886f70d010101")), "1.2.840.113549.1.1.1");
    EXPECT_EQ(R::GetOidText(nullptr, Rec(dtObjectIdentifier, "550403")), "2.5.4.3");
    // 81 has its continuation bit set but nothing follows it. The next case starts an arc with 80,
    // a padding octet that adds no value.
    EXPECT_THROW(R::GetOidText(nullptr, Rec(dtObjectIdentifier, "2b81")), EWirrelCryptoError);
    EXPECT_THROW(R::GetOidText(nullptr, Rec(dtObjectIdentifier, "8001")), EWirrelCryptoError);
    EXPECT_EQ(ToHex(R::GetContentBytes(nullptr, Rec(dtBit, "000406"))), "0406");
    EXPECT_FALSE(R::IsValidStringContent(dtPrintableString, Ascii("a@b")));
    EXPECT_FALSE(R::IsValidStringContent(dtIA5String, Hex("80")));
    EXPECT_TRUE(R::IsValidStringContent(dtUTF8String, Hex("ed9fbf")));
    EXPECT_FALSE(R::IsValidStringContent(dtUTF8String, Hex("eda080")));
    // Four octets form one code point; 1F600 lies above FFFF and so becomes a surrogate pair in
    // UTF-16. A lone surrogate and a content of three octets are refused.
    EXPECT_EQ(R::DecodeUniversalString(nullptr, Rec(dtUniversalString, "0001f600")), std::u16string(u"\U0001F600"));
    EXPECT_THROW(R::DecodeUniversalString(nullptr, Rec(dtUniversalString, "0000d800")), EWirrelCryptoError);
    EXPECT_THROW(R::DecodeUniversalString(nullptr, Rec(dtUniversalString, "000041")), EWirrelCryptoError);
    EXPECT_EQ(R::GetValueText(nullptr, Rec(dtOctetString, "01ab")), "01 AB");
    // Times: 2049 and 1950 around the two-digit pivot; lengths and characters refused.
    const double T2049 = R::GetDateTime(nullptr, Rec(dtUTCTime, "3439313233313233353935395a"));
    const double T1950 = R::GetDateTime(nullptr, Rec(dtUTCTime, "3530303130313030303030305a"));
    EXPECT_NEAR(T2049, 54789.0 + 86399.0 / 86400, 1.0); // 2049-12-31 23:59:59 UTC, +- the zone
    EXPECT_NEAR(T1950, 18264.0, 1.0); // 1950-01-01
    try {
        // "49123123595Z" is one character short, which is reported as seCannotConvert. The next
        // input has the full 13 characters but ends in '0' instead of 'Z', and gets
        // seInvalidDataFormat.
        R::GetDateTime(nullptr, Rec(dtUTCTime, "34393132333132333539355a"));
        FAIL();
    } catch (const EWirrelCryptoError& e) {
        EXPECT_EQ(e.Code(), seCannotConvert);
    }
    try {
        R::GetDateTime(nullptr, Rec(dtUTCTime, "34393132333132333539353930"));
        FAIL();
    } catch (const EWirrelCryptoError& e) {
        EXPECT_EQ(e.Code(), seInvalidDataFormat);
    }
    // Length and characters are right here, but the month is 13.
    EXPECT_THROW(R::GetDateTime(nullptr, Rec(dtUTCTime, "3439313333313233353935395a")), EWirrelCryptoError);
}

TEST(Asn1, SchemaLanguageErrors)
{
    const char* Bad[] = {"SEQ {\"A INT}",    "SEQ {\"A\" [0 INT}",       "SEQ {\"A\" INT[}",
                         "SEQ {\"A\" NOPE}", "SEQ {\"A\" IMPLICIT INT}", "SEQ",
                         "SEQ {\"A\" INT",   "\"A\" [1] IMPLICIT ANY"};
    for (const char* Text : Bad) {
        SCOPED_TRACE(Text);
        TWirrelCryptoRootLexemInfo Root;
        try {
            // The last index is inclusive, hence the length minus one: "SEQ" is passed as 0 to 2.
            TWirrelCryptoASN1Compiler::Compile(Text, 0, std::strlen(Text) - 1, Root);
            ADD_FAILURE() << "compiled";
        } catch (const EWirrelCryptoError& e) {
            EXPECT_EQ(e.Code(), seInvalidDataFormat);
        }
    }
}

// The document class reports a bad encoding by raising from its constructor, where the compiler
// may just return false, so an object that exists has been parsed.
TEST(Asn1, FacadeIntegerAndErrors)
{
    TWirrelCryptoAsn1Document Doc(wfEcSignature, Hex("300702020080020105"));
    // R is encoded as 00 80 because 80 alone would be negative; the caller gets the magnitude
    // without the sign octet.
    EXPECT_EQ(ToHex(Doc.GetUnsignedInteger("R")), "80");
    EXPECT_EQ(ToHex(Doc.GetUnsignedInteger("s")), "05");
    EXPECT_THROW_MSG(Doc.GetBytes(""), EWirrelCryptoError, "ASN.1 element name must not be empty");
    EXPECT_THROW_MSG(Doc.GetBytes("Q"), EWirrelCryptoError, "ASN.1 element 'Q' was not found");
    EXPECT_THROW_MSG(TWirrelCryptoAsn1Document(5, Hex("3000")), EWirrelCryptoError, "Unsupported ASN.1 format");
    EXPECT_THROW_MSG(TWirrelCryptoAsn1Document(wfEcSignature, Hex("3006020200050201 05")), EWirrelCryptoError,
                     "The ASN.1 document is malformed");
}
