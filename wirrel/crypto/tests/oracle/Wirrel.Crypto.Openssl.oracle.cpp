// openssl as the reference implementation on random inputs (host build only).

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "Wirrel.Crypto.Asn1.h"
#include "Wirrel.Crypto.Backend.h"
#include "Wirrel.Crypto.EcCryptography.h"
#include "Wirrel.Crypto.h"

#include "../CryptoTestUtil.h"
#include "OracleUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

// Gives each test a scratch directory. Inputs go to openssl through Write, results come back
// through Read or as captured output, and Run starts every command inside the directory, so plain
// file names are enough.
class OpensslOracle : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the reference tool.
        if (!HaveTool("openssl")) FAIL() << "openssl is missing (run scripts/setup)";
        Dir = TempPath("oracle");
        std::filesystem::create_directories(Dir);
    }
    void TearDown() override
    {
        std::error_code ec;
        // The overload with an error code does not throw, so a failed cleanup cannot turn a
        // passing test into a failing one.
        std::filesystem::remove_all(Dir, ec);
    }
    std::string File(const std::string& Name) const { return Dir + "/" + Name; }
    void Write(const std::string& Name, const TBytes& Data) const
    {
        // The stream is closed when the function returns, so the data is complete on disk before
        // the next command reads it.
        std::ofstream f(File(Name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
    }
    TBytes Read(const std::string& Name) const
    {
        // A file that cannot be opened reads as empty; the mistake then shows in the comparison
        // that uses the bytes.
        std::ifstream f(File(Name), std::ios::binary);
        return TBytes(std::istreambuf_iterator<char>(f), {});
    }
    std::string Run(const std::string& Command) const
    {
        std::string Out;
        // EXPECT records a failed command but lets the test go on, so Run still returns whatever
        // output there was.
        EXPECT_TRUE(RunTool("cd " + Dir + " && " + Command, Out)) << Command;
        return Out;
    }
    TBytes RunBinary(const std::string& Command) const
    {
        // Digests and shared secrets may contain zero bytes. They survive because the output is
        // carried with its length, not as a C string.
        const std::string s = Run(Command);
        return TBytes(s.begin(), s.end());
    }
    std::string Dir;
};

std::string HexOf(const TBytes& b)
{
    return ToHex(b);
}

// The private scalar of an ECPrivateKey (RFC 5915) DER: the OCTET STRING after version 1.
TBytes EcPrivateScalar(const TBytes& Der)
{
    // Searches for 02 01 01 04, the version INTEGER 1 followed by the OCTET STRING tag, which
    // avoids decoding the outer length. The byte at i + 4 is the scalar's length and the scalar
    // starts at i + 5. One length byte is enough, since even the 66 bytes of P-521 stay below 128.
    for (size_t i = 0; i + 5 < Der.size(); ++i)
        if (Der[i] == 0x02 && Der[i + 1] == 0x01 && Der[i + 2] == 0x01 && Der[i + 3] == 0x04)
            return TBytes(Der.begin() + i + 5, Der.begin() + i + 5 + Der[i + 4]);
    // Without a match the scalar is empty, and the key comparisons of the caller fail.
    return {};
}

} // namespace

TEST_F(OpensslOracle, HashesAndHmac)
{
    const struct {
        const char* Name;
        TWirrelCryptoHashId Id;
    } Kinds[] = {{"md5", whMD5},       {"sha1", whSHA1},     {"sha224", whSHA224},
                 {"sha256", whSHA256}, {"sha384", whSHA384}, {"sha512", whSHA512}};
    // 111 and 112 lie on either side of the one-block padding limit of the 128-byte hashes, 0 is
    // the empty message, and 4097 is one byte more than a whole number of blocks.
    for (int32_t Size : {0, 1, 111, 112, 4097}) {
        // The key length follows the data size: 0 gives 1 byte, 111 gives 112 and 4097 gives 48. A
        // 112-byte key exceeds a 64-byte block and is hashed first, but fits a 128-byte block as
        // it is.
        const TBytes Data = RandomBytes(Size), Key = RandomBytes(Size % 150 + 1);
        Write("data", Data);
        for (const auto& k : Kinds) {
            SCOPED_TRACE(std::string(k.Name) + " " + std::to_string(Size));
            EXPECT_EQ(RunBinary(std::string("openssl dgst -") + k.Name + " -binary data"), HashBytes(k.Id, Data));
            EXPECT_EQ(RunBinary(std::string("openssl dgst -") + k.Name + " -mac HMAC -macopt hexkey:" + HexOf(Key) +
                                " -binary data"),
                      HmacBytes(k.Id, Key, Data));
        }
    }
}

TEST_F(OpensslOracle, AesModes)
{
    for (int Bits : {128, 192, 256})
        for (const char* Mode : {"ecb", "cbc", "ctr", "cfb"}) {
            SCOPED_TRACE(std::to_string(Bits) + Mode);
            // With padding switched off, ECB and CBC accept whole blocks only, so they get 160
            // bytes, ten blocks. CTR and CFB get 157, which ends in a partial block of 13 bytes.
            const bool Whole = std::string(Mode) == "ecb" || std::string(Mode) == "cbc";
            const TBytes Key = RandomBytes(Bits / 8), Iv = RandomBytes(16);
            const TBytes Data = RandomBytes(Whole ? 160 : 157);
            Write("plain", Data);
            const std::string IvArg = std::string(Mode) == "ecb" ? "" : " -iv " + HexOf(Iv);
            Run("openssl enc -aes-" + std::to_string(Bits) + "-" + Mode + " -nopad -K " + HexOf(Key) + IvArg +
                " -in plain -out cipher");
            // openssl's plain cfb feeds back the full 128 bits, so it pairs with wmCFB128 here.
            const TWirrelCryptoCipherMode m = std::string(Mode) == "ecb"   ? wmECB
                                              : std::string(Mode) == "cbc" ? wmCBC
                                              : std::string(Mode) == "ctr" ? wmCTR
                                                                           : wmCFB128;
            TWirrelCryptoCipher c(wcAES, m, Key);
            // ECB has no chaining value, so the IV is left out on both sides.
            const TBytes UseIv = m == wmECB ? TBytes() : Iv;
            EXPECT_EQ(c.Encrypt(Data, UseIv), Read("cipher"));
            // Decrypting openssl's output rather than our own ties both directions to the
            // reference; two matching mistakes could not cancel out.
            EXPECT_EQ(c.Decrypt(Read("cipher"), UseIv), Data);
        }
}

TEST_F(OpensslOracle, DesAndTripleDes)
{
    // Single DES lives in openssl's legacy provider; two-key triple DES is des-ede.
    const struct {
        const char* Cipher;
        TWirrelCryptoCipherId Id;
        TWirrelCryptoCipherMode Mode;
        // 8 bytes is a single DES key, 24 bytes are three. With 16 bytes the first key is used
        // again as the third.
        int KeyBytes;
        // Naming a provider stops openssl from loading the default one by itself, so the legacy
        // rows name both.
        const char* Provider;
    } Cases[] = {
        {"des-cbc", wcDES, wmCBC, 8, " -provider legacy -provider default"},
        {"des-ecb", wcDES, wmECB, 8, " -provider legacy -provider default"},
        {"des-ede-cbc", wc3DES, wmCBC, 16, ""},
        {"des-ede3-cbc", wc3DES, wmCBC, 24, ""},
        {"des-ede3", wc3DES, wmECB, 24, ""},
    };
    for (const auto& c : Cases) {
        SCOPED_TRACE(c.Cipher);
        // 8 * 37 = 296 bytes are 37 whole blocks, as -nopad requires.
        const TBytes Key = RandomBytes(c.KeyBytes), Iv = RandomBytes(8), Data = RandomBytes(8 * 37);
        Write("plain", Data);
        const std::string IvArg = c.Mode == wmECB ? "" : " -iv " + HexOf(Iv);
        Run(std::string("openssl enc -") + c.Cipher + " -nopad -K " + HexOf(Key) + IvArg + c.Provider +
            " -in plain -out cipher");
        TWirrelCryptoCipher Ours(c.Id, c.Mode, Key);
        const TBytes UseIv = c.Mode == wmECB ? TBytes() : Iv;
        EXPECT_EQ(Ours.Encrypt(Data, UseIv), Read("cipher"));
        EXPECT_EQ(Ours.Decrypt(Read("cipher"), UseIv), Data);
    }
}

TEST_F(OpensslOracle, EcdsaAndEcdhBothWays)
{
    // Dgst and Hash must name the same function: openssl hashes the message itself, while our side
    // is handed the finished digest.
    const struct {
        const char* Name;
        TWirrelCryptoCurveId Id;
        const char* Dgst;
        TWirrelCryptoHashId Hash;
    } Curves[] = {{"prime256v1", weP256, "sha256", whSHA256},
                  {"secp384r1", weP384, "sha384", whSHA384},
                  {"secp521r1", weP521, "sha512", whSHA512}};
    for (const auto& c : Curves)
        for (int Round = 0; Round < 3; ++Round) {
            SCOPED_TRACE(std::string(c.Name) + " round " + std::to_string(Round));
            // Two key pairs are needed for the key agreement. Each is stored as PEM for openssl's
            // own commands and as DER for reading the raw bytes out.
            for (const char* Who : {"a", "b"}) {
                Run(std::string("openssl ecparam -name ") + c.Name + " -genkey -noout -out " + Who + ".pem");
                Run(std::string("openssl ec -in ") + Who + ".pem -outform DER -out " + Who + ".der");
                Run(std::string("openssl ec -in ") + Who + ".pem -pubout -out " + Who + "pub.pem");
                Run(std::string("openssl ec -in ") + Who + ".pem -pubout -outform DER -out " + Who + "pub.der");
            }
            const TBytes PrivA = EcPrivateScalar(Read("a.der")), PrivB = EcPrivateScalar(Read("b.der"));
            const TBytes SpkiB = Read("bpub.der"), SpkiA = Read("apub.der");
            // An uncompressed point is the byte 04 followed by x and y, each as wide as the
            // full-width scalar: 32 gives 65, 48 gives 97 and 66 gives 133.
            const size_t PointSize = PrivA.size() * 2 + 1;
            // The public key structure ends with the content of its BIT STRING, so the point is
            // simply the tail of the file.
            const TBytes PubA(SpkiA.end() - PointSize, SpkiA.end()), PubB(SpkiB.end() - PointSize, SpkiB.end());
            // Checks the extracted scalar and point against each other first; if the DER slicing
            // went wrong, it shows here and not only in the signatures.
            EXPECT_EQ(EcPublicKey(c.Id, PrivA), PubA);
            // ECDH against openssl's derivation.
            EXPECT_EQ(EcdhSharedSecret(c.Id, PrivA, PubB),
                      RunBinary("openssl pkeyutl -derive -inkey a.pem -peerkey bpub.pem"));
            // openssl signs, we verify.
            const TBytes Msg = RandomBytes(300);
            Write("msg", Msg);
            Run(std::string("openssl dgst -") + c.Dgst + " -sign a.pem -out sig msg");
            const TBytes Digest = HashBytes(c.Hash, Msg);
            EXPECT_TRUE(EcdsaVerify(c.Id, Digest, Read("sig"), PubA));
            TBytes Other = Digest;
            // One flipped digest bit must invalidate the signature, which rules out a verifier
            // that accepts everything.
            Other[0] ^= 1;
            EXPECT_FALSE(EcdsaVerify(c.Id, Other, Read("sig"), PubA));
            // We sign, openssl verifies.
            auto Curve = CreateCurve(c.Id);
            const TBigInteger Key = TBigInteger::CreateFromBytes(PrivA);
            // Sign has to produce the DER form, as the file goes to openssl unchanged.
            Write("oursig", Curve->Sign(Digest, &Key));
            // Run already demands exit status 0; the text is checked on top of that.
            EXPECT_NE(Run(std::string("openssl dgst -") + c.Dgst + " -verify apub.pem -signature oursig msg")
                          .find("Verified OK"),
                      std::string::npos);
        }
}

TEST_F(OpensslOracle, X25519)
{
    for (int Round = 0; Round < 3; ++Round) {
        SCOPED_TRACE(Round);
        for (const char* Who : {"a", "b"}) {
            Run(std::string("openssl genpkey -algorithm X25519 -outform DER -out ") + Who + ".der");
            Run(std::string("openssl pkey -inform DER -in ") + Who + ".der -pubout -outform DER -out " + Who +
                "pub.der");
            Run(std::string("openssl pkey -inform DER -in ") + Who + ".der -pubout -out " + Who + "pub.pem");
            // The derive command is given PEM files, so the private key is converted as well.
            Run(std::string("openssl pkey -inform DER -in ") + Who + ".der -out " + Who + ".pem");
        }
        const TBytes a = Read("a.der"), apub = Read("apub.der"), bpub = Read("bpub.der");
        // Both DER structures end with the raw 32-byte key, so the last 32 bytes are taken without
        // parsing.
        const TBytes PrivA(a.end() - 32, a.end()), PubA(apub.end() - 32, apub.end()), PubB(bpub.end() - 32, bpub.end());
        EXPECT_EQ(X25519PublicKey(PrivA), PubA);
        EXPECT_EQ(X25519SharedSecret(PrivA, PubB), RunBinary("openssl pkeyutl -derive -inkey a.pem -peerkey bpub.pem"));
    }
}

TEST_F(OpensslOracle, RsaSignaturesFromOpenssl)
{
    Run("openssl genrsa -out key.pem 2048 2>/dev/null");
    // This option writes the bare RSAPublicKey, just modulus and exponent, which is the layout
    // wfRsaPublicKey is asked to read.
    Run("openssl rsa -in key.pem -RSAPublicKey_out -outform DER -out pub.der");
    TWirrelCryptoAsn1Document Pub(wfRsaPublicKey, Read("pub.der"));
    const TBytes n = Pub.GetUnsignedInteger("PubMod"), e = Pub.GetUnsignedInteger("PubExp");
    const TBytes Msg = RandomBytes(1000);
    Write("msg", Msg);
    const TBytes Digest = HashBytes(whSHA256, Msg);
    Run("openssl dgst -sha256 -sign key.pem -out v15 msg");
    EXPECT_TRUE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Read("v15"), n, e, -1));
    Run("openssl dgst -sha256 -sign key.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -out pss msg");
    EXPECT_TRUE(RsaVerify(whSHA256, wrPss, Digest, Read("pss"), n, e, 32));
    // With -1 no particular salt length is demanded, so the signature with a 32-byte salt passes
    // here as well.
    EXPECT_TRUE(RsaVerify(whSHA256, wrPss, Digest, Read("pss"), n, e, -1));
    Run("openssl dgst -sha256 -sign key.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:0 -out pss0 msg");
    EXPECT_TRUE(RsaVerify(whSHA256, wrPss, Digest, Read("pss0"), n, e, 0));
    // An explicit salt length is binding: the same signature that passes with 0 fails when 32 is
    // required.
    EXPECT_FALSE(RsaVerify(whSHA256, wrPss, Digest, Read("pss0"), n, e, 32));
    // Leading zero on the modulus changes nothing; damage anywhere fails.
    TBytes n0 = n;
    n0.insert(n0.begin(), 0);
    EXPECT_TRUE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Read("v15"), n0, e, -1));
    TBytes Bad = Read("v15");
    Bad[100] ^= 0x10;
    EXPECT_FALSE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Bad, n, e, -1));
    const TBytes V15 = Read("v15");
    // The signature must be exactly as long as the modulus, 2048 / 8 = 256 bytes, so 255 bytes are
    // refused.
    const TBytes Short(V15.begin() + 1, V15.end());
    EXPECT_FALSE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Short, n, e, -1));
    // A signature is a number below the modulus; one equal to it is out of range although its
    // length is right.
    EXPECT_FALSE(RsaVerify(whSHA256, wrPkcs1v15, Digest, n, n, e, -1)) << "signature equal to the modulus";
    // Exponent 1 would return the signature unchanged, so anyone could write a matching value
    // without the private key.
    EXPECT_FALSE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Read("v15"), n, TBytes{1}, -1));
    // 01 00 00 is 65536, an even number, and an RSA exponent has to be odd.
    EXPECT_FALSE(RsaVerify(whSHA256, wrPkcs1v15, Digest, Read("v15"), n, TBytes{0x01, 0x00, 0x00}, -1));
    // A 2049-bit modulus: the PSS encoded message is one byte shorter than the modulus.
    Run("openssl genrsa -out odd.pem 2049 2>/dev/null");
    Run("openssl rsa -in odd.pem -RSAPublicKey_out -outform DER -out oddpub.der");
    TWirrelCryptoAsn1Document OddPub(wfRsaPublicKey, Read("oddpub.der"));
    // 2049 bits fill 257 bytes, but the encoded message has one bit less, 2048, and so only 256
    // bytes. The verifier has to account for the extra leading byte.
    Run("openssl dgst -sha256 -sign odd.pem -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -out oddpss msg");
    EXPECT_TRUE(RsaVerify(whSHA256, wrPss, Digest, Read("oddpss"), OddPub.GetUnsignedInteger("PubMod"),
                          OddPub.GetUnsignedInteger("PubExp"), 32));
}

TEST_F(OpensslOracle, CertificateVersionsAndTimes)
{
    Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout k.pem -subj /CN=v1 -out "
        "r.csr");
    Run("openssl x509 -req -in r.csr -signkey k.pem -days 1 -outform DER -out v1.der");
    // 20000 days are almost 55 years, which carries the end of validity past 2049, while the start
    // is still the current day.
    Run("openssl req -x509 -new -key k.pem -subj /CN=late -days 20000 -outform DER -out late.der");
    Run("openssl ec -in k.pem -pubout -outform DER -out pub.der");
    const TBytes Spki = Read("pub.der");
    // 65 bytes are the prefix 04 and two 32-byte coordinates. The point comes from the key file,
    // so it checks the certificate parser independently.
    const TBytes Point(Spki.end() - 65, Spki.end());
    // Version 1: no "Version", the first INTEGER is the serial number.
    TWirrelCryptoAsn1Document V1(wfCertificate, Read("v1.der"));
    // An absent optional field reads as empty and is not an error; the serial number must not slip
    // into its place.
    EXPECT_TRUE(V1.GetBytes("Version").empty());
    EXPECT_FALSE(V1.GetUnsignedInteger("SerialNumber").empty());
    EXPECT_EQ(V1.GetBytes("SubjectPublicKey"), Point);
    // This identifier is the named curve prime256v1 that the request was created with.
    EXPECT_EQ(V1.GetObjectIdentifier("PublicKeyParameters"), "1.2.840.10045.3.1.7");
    // A validity past 2049 is a GeneralizedTime of 15 octets.
    TWirrelCryptoASN1Compiler c;
    // ASSERT, because the lookups below need a parsed document.
    ASSERT_TRUE(c.Parse(asn1_CERTIFICATE_DESC, Read("late.der")));
    EXPECT_EQ(c.GetElement("NotAfter")->Data.DataType, dtGeneralizedTime);
    // Four digits for the year, ten for month to second and the closing Z make 15. The start date,
    // checked next, still falls in the range that UTCTime covers.
    EXPECT_EQ(c.GetElement("NotAfter")->GetBytes().size(), 15u);
    EXPECT_EQ(c.GetElement("NotBefore")->Data.DataType, dtUTCTime);
    EXPECT_FALSE(c.GetElement("Version")->IsEmpty());
    // The version field counts from zero, so 2 stands for version 3.
    EXPECT_EQ(ToHex(c.GetElement("Version")->GetUnsignedInteger()), "02");
    // The certificate's own signature checks with the key it carries (self-signed).
    const TBytes Tbs = [&] {
        // Cuts out the signed part by hand, so the check does not lean on the parser under test.
        // If the high bit of a length byte is set, its low seven bits tell how many length bytes
        // follow: after 30 82 the header is 1 + 1 + 2 = 4 bytes, and the inner element starts at
        // 4.
        const TBytes Der = Read("late.der");
        // TBSCertificate is the first element inside the outer SEQUENCE.
        size_t Pos = 1 + ((Der[1] & 0x80) ? 1 + (Der[1] & 0x7F) : 1);
        const size_t Start = Pos;
        const uint8_t l = Der[Pos + 1];
        // Counts the header too, as the signature covers the whole element. For 30 82 01 2C the
        // content has 300 bytes and Len is 304; a short-form length just adds 2.
        const size_t Len = (l & 0x80) ? [&] {
            size_t v = 0;
            for (int i = 0; i < (l & 0x7F); ++i)
                v = (v << 8) | Der[Pos + 2 + i];
            return v + 2 + (l & 0x7F);
        }()
                                      : l + 2;
        return TBytes(Der.begin() + Start, Der.begin() + Start + Len);
    }();
    EXPECT_TRUE(EcdsaVerify(weP256, HashBytes(whSHA256, Tbs), c.GetElement("SignatureValue")->GetBytes(), Point));
}
