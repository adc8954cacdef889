// Base64, PBKDF2 against published vectors, the password hash and the data protectors (the
// system's one under Wine in the windows build).

#include "Core.Secrets.h"
#include "Rtl.Exception.h"

#include <gtest/gtest.h>

namespace tallyra {
namespace {

std::string Hex(const std::vector<uint8_t>& Bytes)
{
    static const char Digits[] = "0123456789abcdef";
    std::string Result;
    for (uint8_t B : Bytes) {
        // The high half of the byte comes first, so 0x5A gives "5a".
        Result += Digits[B >> 4];
        Result += Digits[B & 15];
    }
    return Result;
}

TEST(Base64, Rfc4648Vectors)
{
    const char* const Cases[][2] = {{"", ""},
                                    {"f", "Zg=="},
                                    {"fo", "Zm8="},
                                    {"foo", "Zm9v"},
                                    {"foob", "Zm9vYg=="},
                                    {"fooba", "Zm9vYmE="},
                                    {"foobar", "Zm9vYmFy"}};
    for (const auto& C : Cases) {
        SCOPED_TRACE(C[0]);
        EXPECT_EQ(Base64Encode(std::string_view(C[0])), C[1]);
        // The old content shows that a successful decode replaces the output and does not append
        // to it.
        std::string Decoded = "junk";
        ASSERT_TRUE(Base64Decode(C[1], Decoded));
        EXPECT_EQ(Decoded, C[0]);
    }
    // The length is passed because the text starts with a zero byte, at which a plain C string
    // would end.
    const std::string Binary("\x00\xFF\x80\x7F", 4);
    std::string Back;
    ASSERT_TRUE(Base64Decode(Base64Encode(Binary), Back));
    EXPECT_EQ(Back, Binary);
}

TEST(Base64, Rejects)
{
    // These break the padding rules, contain characters outside the alphabet, go on after the
    // padding, or have unused bits that are not zero. In "Zh==" the h is 33, binary 100001; one
    // byte needs just its upper two bits, so the lower four must be 0, as in g, which is 32.
    for (const char* Bad : {"Zg=", "Zg", "Z===", "Zm9v!A==", "Zg==Zg==", "Zh==", "Zm9=", "Zm 9v"}) {
        SCOPED_TRACE(Bad);
        // A refused text must leave the caller's string as it was, even if the error comes late in
        // the input.
        std::string Out = "unchanged";
        EXPECT_FALSE(Base64Decode(Bad, Out));
        EXPECT_EQ(Out, "unchanged");
    }
}

// RFC 7914 section 11 (PBKDF2-HMAC-SHA256) and a vector checked with another implementation.
TEST(Pbkdf2Sha256, PublishedVectors)
{
    auto Bytes = [](const char* S) { return std::vector<uint8_t>(S, S + std::char_traits<char>::length(S)); };
    // 64 bytes need two blocks of SHA-256 output, 32 bytes each, so the block counter is tested as
    // well. The 20 bytes further down test cutting a block short.
    EXPECT_EQ(Hex(Pbkdf2Sha256("passwd", Bytes("salt"), 1, 64)),
              "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
              "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(Hex(Pbkdf2Sha256("Password", Bytes("NaCl"), 80000, 64)),
              "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
              "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    EXPECT_EQ(Hex(Pbkdf2Sha256("password", Bytes("salt"), 4096, 20)), "c5a8d7bd23421ca27bade96b69dc26b246219fed");
    EXPECT_THROW(Pbkdf2Sha256("p", Bytes("s"), 0, 32), platform::EArgumentOutOfRange);
}

TEST(PasswordHash, SaltedAndChecked)
{
    const std::string A = HashPassword("secret", 1000), B = HashPassword("secret", 1000);
    EXPECT_NE(A, B); // fresh salt each time
    // The stored text carries its method and iteration count, which is why CheckPassword needs no
    // count from the caller.
    EXPECT_EQ(A.rfind("pbkdf2-sha256$1000$", 0), 0u);
    EXPECT_EQ(A.find("secret"), std::string::npos);
    EXPECT_TRUE(CheckPassword("secret", A));
    EXPECT_TRUE(CheckPassword("secret", B));
    EXPECT_FALSE(CheckPassword("Secret", A));
    EXPECT_FALSE(CheckPassword("", A));
    EXPECT_EQ(HashPassword(""), "");
    EXPECT_TRUE(CheckPassword("", ""));
    EXPECT_FALSE(CheckPassword("secret", ""));

    std::string Flipped = A;
    // The salt is random, so the character at this place differs from run to run. Choosing B where
    // an A stands, and A otherwise, makes sure the text really changes.
    Flipped[Flipped.size() - 3] = Flipped[Flipped.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_FALSE(CheckPassword("secret", Flipped));
    // Damaged or foreign stored forms never match, and never raise.
    for (const char* Bad : {"secret", "pbkdf2-sha256$0$AAAA$AAAA", "pbkdf2-sha256$x$AAAA$AAAA", "md5$1$AAAA$AAAA",
                            "pbkdf2-sha256$1000$AAA$AAAA", "pbkdf2-sha256$1000$AAAA$"}) {
        SCOPED_TRACE(Bad);
        // In turn: no fields at all, a count of zero, a count that is no number, another method
        // name, a salt of invalid Base64 length, and no hash.
        EXPECT_FALSE(CheckPassword("secret", Bad));
    }
}

void ExpectRoundTrip(IDataProtector& Protector)
{
    const std::string Clear = "Sm\xC3\xB6tp pass \x01 word";
    const std::string P1 = Protector.Protect(Clear), P2 = Protector.Protect(Clear);
    EXPECT_EQ(P1.find("pass"), std::string::npos);
    // Protecting the same text twice must give different results, and both must lead back to it.
    EXPECT_NE(P1, P2);
    std::string Decoded;
    ASSERT_TRUE(Protector.Unprotect(P1, Decoded));
    EXPECT_EQ(Decoded, Clear);
    ASSERT_TRUE(Protector.Unprotect(P2, Decoded));
    EXPECT_EQ(Decoded, Clear);
    EXPECT_EQ(Protector.Protect(""), "");
    ASSERT_TRUE(Protector.Unprotect("", Decoded));
    EXPECT_EQ(Decoded, "");
    EXPECT_FALSE(Protector.Unprotect("not base64!", Decoded));
    // This is valid Base64, so it passes the decoding that stops the line above and has to be
    // refused for its content.
    EXPECT_FALSE(Protector.Unprotect(Base64Encode(std::string_view("plain text, never protected")), Decoded));
}

TEST(DataProtector, TestProtectorRoundTrip)
{
    TTestDataProtector Protector;
    ExpectRoundTrip(Protector);
}

#ifdef _WIN32
TEST(DataProtector, MachineScopeRoundTripUnderWine)
{
    // Clearing the protector makes GetDataProtector() fall back to the system's own, which the
    // cast below confirms. The previous one is put back at the end, since the setting outlives
    // this test.
    IDataProtector* Previous = SetDataProtector(nullptr);
    IDataProtector& System = GetDataProtector();
    EXPECT_EQ(dynamic_cast<TTestDataProtector*>(&System), nullptr);
    ExpectRoundTrip(System);
    // A changed byte inside the protected blob fails its integrity check.
    std::string Blob, Decoded;
    // The change is made to the decoded bytes, which are then encoded again. Altering the Base64
    // text could fail in the decoder and would say nothing about the integrity check.
    ASSERT_TRUE(Base64Decode(System.Protect("secret"), Blob));
    Blob[Blob.size() - 5] ^= 0x40;
    EXPECT_FALSE(System.Unprotect(Base64Encode(Blob), Decoded));
    SetDataProtector(Previous);
}
#endif

} // namespace
} // namespace tallyra
