/*
 * Checks the hash classes, and the HMAC built on them, against published digests and against
 * themselves. The Kinds table ties a hash class to its factory, its copier and its vector files,
 * so the tests that loop over it treat all algorithms alike. CheckVector sends one message through
 * the one-shot call, through single bytes and through two-part splits, because the digest must not
 * depend on how the input was cut. The calls keep one order: TransformBlock as often as needed,
 * TransformFinalBlock, then HashValue. Initialize, or simply more input, begins the next message.
 */
#include "Wirrel.Crypto.Hash.h"
#include "Wirrel.Crypto.Hmac.h"

#include "CryptoTestUtil.h"

using namespace wirrel;
using namespace wirrel::test;

namespace {

// A copy of a hash object in the middle of a message (the copied context).
using THashCopy = std::unique_ptr<THashAlgorithm> (*)(const THashAlgorithm&);
// The cast is unchecked, so h must really be a T. WIRREL_HASH_KIND guarantees that by building the
// factory and the copier of a row from the same T.
template <class T> std::unique_ptr<THashAlgorithm> CopyOf(const THashAlgorithm& h)
{
    return std::make_unique<T>(static_cast<const T&>(h));
}

// One row per algorithm. A null LongFile means there is no long-message file and PublishedVectors
// skips that pass, as for MD5.
struct THashKind {
    const char* Name;
    THashAlgorithmClass Class;
    THashCopy Copy;
    const char* ShortFile;
    const char* LongFile;
};

#define WIRREL_HASH_KIND(Name, T, Short, Long)                                                                         \
    {                                                                                                                  \
        Name, &CreateHashAlgorithm<T>, &CopyOf<T>, Short, Long                                                         \
    }
const THashKind Kinds[] = {
    WIRREL_HASH_KIND("MD5", THash_MD5, "hashes/MD5/rfc-1321.txt", nullptr),
    WIRREL_HASH_KIND("SHA1", THash_SHA1, "hashes/SHA1/SHA1ShortMsg.rsp", "hashes/SHA1/SHA1LongMsg.rsp"),
    WIRREL_HASH_KIND("SHA224", THash_SHA2_224, "hashes/SHA2/SHA224ShortMsg.rsp", "hashes/SHA2/SHA224LongMsg.rsp"),
    WIRREL_HASH_KIND("SHA256", THash_SHA2_256, "hashes/SHA2/SHA256ShortMsg.rsp", "hashes/SHA2/SHA256LongMsg.rsp"),
    WIRREL_HASH_KIND("SHA384", THash_SHA2_384, "hashes/SHA2/SHA384ShortMsg.rsp", "hashes/SHA2/SHA384LongMsg.rsp"),
    WIRREL_HASH_KIND("SHA512", THash_SHA2_512, "hashes/SHA2/SHA512ShortMsg.rsp", "hashes/SHA2/SHA512LongMsg.rsp"),
};
#undef WIRREL_HASH_KIND

// Len decides whether the message is empty, not Msg: the response files write a placeholder byte
// 00 for Len = 0, and decoding it would hash one zero byte instead of nothing.
TBytes Message(const TVector& v)
{
    return std::stoi(v.at("Len")) == 0 ? TBytes() : Hex(v.at("Msg"));
}

// Closes a message whose bytes have all gone through TransformBlock already; the null pointer is
// paired with a zero length, so there is nothing to read.
TBytes FinishWith(THashAlgorithm& h)
{
    h.TransformFinalBlock(nullptr, 0, 0);
    return h.HashValue();
}

// One-shot, byte by byte, split at offsets and through a context copied at the split all give the
// vector.
void CheckVector(const THashKind& k, const TBytes& Msg, const std::string& Expected, bool EveryOffset)
{
    // One object serves the whole vector. The byte loop follows ComputeHash with no Initialize
    // between them, so this also requires ComputeHash to leave the object ready for a new message.
    auto h = k.Class();
    EXPECT_EQ(ToHex(h->ComputeHash(Msg)), Expected);

    for (uint8_t b : Msg) h->TransformBlock(&b, 0, 1);
    EXPECT_EQ(ToHex(FinishWith(*h)), Expected) << "byte by byte";
    h->Initialize();

    // The lower bound of 1 keeps the loop moving when a message is shorter than 7 bytes and the
    // division gives 0. A 1000-byte message gets a step of 142 and is split at 0, 142 and so on up
    // to 994, eight splits in place of 1001.
    const size_t Step = EveryOffset ? 1 : std::max<size_t>(1, Msg.size() / 7);
    for (size_t Split = 0; Split <= Msg.size(); Split += Step) {
        const auto First = static_cast<int32_t>(Split), Rest = static_cast<int32_t>(Msg.size() - Split);
        h->TransformBlock(Msg.data(), 0, First);
        // The copy has to be taken between the two parts: only then does it carry a half-absorbed
        // message, with bytes still waiting in the block buffer at most splits.
        const auto Copy = k.Copy(*h);
        h->TransformFinalBlock(Msg.data(), First, Rest);
        // A failed ASSERT leaves only this function, so the caller still goes on to the next
        // vector.
        ASSERT_EQ(ToHex(h->HashValue()), Expected) << "split at " << Split;
        // The copy finishes on its own after the original has: they share no state.
        Copy->TransformFinalBlock(Msg.data(), First, Rest);
        ASSERT_EQ(ToHex(Copy->HashValue()), Expected) << "copy at " << Split;
        h->Initialize();
    }
}

} // namespace

TEST(Hash, PublishedVectors)
{
    WIRREL_REQUIRE_VECTORS();
    ForEachPath([&](const TTestPath&) {
        for (const auto& k : Kinds) {
            SCOPED_TRACE(k.Name);
            const auto Short = ReadVectors(k.ShortFile, "Len");
            // Without a minimum count, a file that yields no vectors would pass, since the loop
            // below would have nothing to check.
            ASSERT_GT(Short.size(), 5u);
            // Short messages are split at every offset. The long ones below use the coarse step,
            // as a full sweep costs time quadratic in the message length.
            for (const auto& v : Short) CheckVector(k, Message(v), v.at("MD"), true);
            if (k.LongFile) {
                const auto Long = ReadVectors(k.LongFile, "Len");
                ASSERT_GT(Long.size(), 5u);
                for (const auto& v : Long) CheckVector(k, Message(v), v.at("MD"), false);
            }
        }
    });
}

TEST(Hash, CopiedContextContinuesIndependently)
{
    // The text has 71 bytes. For the 64-byte classes the splits from 64 on copy a context that has
    // already compressed a block, while for the 128-byte classes all of it still sits in the
    // buffer.
    const TBytes Msg = Ascii("The quick brown fox jumps over the lazy dog, again and again and again.");
    for (const auto& k : Kinds) {
        SCOPED_TRACE(k.Name);
        // The reference is the class's own one-shot digest, so this test proves consistency
        // between the paths; the published values are checked elsewhere.
        const std::string Expected = ToHex(k.Class()->ComputeHash(Msg));
        // Copy after every prefix length; both the copy and the original finish the same message.
        for (size_t Split = 0; Split <= Msg.size(); ++Split) {
            std::unique_ptr<THashAlgorithm> a = k.Class();
            a->TransformBlock(Msg.data(), 0, static_cast<int32_t>(Split));
            const std::unique_ptr<THashAlgorithm> b = k.Copy(*a);
            // The copy finishes first here, the reverse of the order in CheckVector, so state
            // shared in either direction would show up.
            b->TransformFinalBlock(Msg.data(), static_cast<int32_t>(Split), static_cast<int32_t>(Msg.size() - Split));
            a->TransformFinalBlock(Msg.data(), static_cast<int32_t>(Split), static_cast<int32_t>(Msg.size() - Split));
            ASSERT_EQ(ToHex(b->HashValue()), Expected);
            ASSERT_EQ(ToHex(a->HashValue()), Expected);
        }
    }
}

TEST(Hash, PaddingBoundariesAndPieces)
{
    ForEachPath([&](const TTestPath&) {
        // 55/56 bytes (64-byte classes) and 111/112 (128-byte classes) straddle the one-block padding.
        struct TCase {
            THashAlgorithmClass Class;
            size_t Length;
            const char* Digest;
        };
        const TCase Cases[] = {
            {&CreateHashAlgorithm<THash_SHA2_256>, 55,
             "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
            {&CreateHashAlgorithm<THash_SHA2_256>, 56,
             "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
            {&CreateHashAlgorithm<THash_SHA2_512>, 111,
             "fa9121c7b32b9e01733d034cfc78cbf67f926c7ed83e82200ef86818196921760b4beff48404df811b953828274461673c68d04e2"
             "97b0eb7b2b4d60fc6b566a2"},
            {&CreateHashAlgorithm<THash_SHA2_512>, 112,
             "c01d080efd492776a1c43bd23dd99d0a2e626d481e16782e75d54c2503b5dc32bd05f0f1ba33e568b88fd2d970929b719ecbb152f"
             "58f130a407c8830604b70ca"},
        };
        // Padding adds one marker byte and a length field of 8 bytes, or 16 in the 128-byte
        // classes. 55 + 1 + 8 = 64 and 111 + 1 + 16 = 128 just fit into one block; one byte more
        // forces a second block.
        for (const auto& c : Cases) {
            SCOPED_TRACE(c.Length);
            const TBytes Msg(c.Length, 'a');
            auto h = c.Class();
            EXPECT_EQ(ToHex(h->ComputeHash(Msg)), c.Digest);
        }
        // Pieces of 1, 63, 64 and 65 bytes give the one-shot digest.
        TBytes Big(1, 1);
        // Values wrap modulo 256, so i = 37 gives 259 and stores 3. With the leading byte the
        // message has 1001 bytes, which none of the pieces 63, 64 and 65 divides, so those runs
        // end on a short piece.
        for (int i = 0; i < 1000; ++i) Big.push_back(static_cast<uint8_t>(i * 7));
        for (const auto& k : Kinds) {
            auto h = k.Class();
            const std::string Expected = ToHex(h->ComputeHash(Big));
            for (int32_t Piece : {1, 63, 64, 65}) {
                int32_t Pos = 0;
                while (Pos < static_cast<int32_t>(Big.size())) {
                    // The last piece is trimmed to what is left: with pieces of 64, fifteen full
                    // ones cover 960 bytes and the sixteenth has 41.
                    const int32_t n = std::min<int32_t>(Piece, static_cast<int32_t>(Big.size()) - Pos);
                    h->TransformBlock(Big.data(), Pos, n);
                    Pos += n;
                }
                EXPECT_EQ(ToHex(FinishWith(*h)), Expected) << k.Name << " piece " << Piece;
                h->Initialize();
            }
        }
    });
}

TEST(Hash, StateSizesAndFinishedObject)
{
    THash_SHA2_224 h224;
    THash_SHA2_384 h384;
    // Sizes are in bytes: 224 / 8 = 28 and 384 / 8 = 48.
    EXPECT_EQ(h224.HashSize(), 28);
    EXPECT_EQ(h384.HashSize(), 48);
    EXPECT_EQ(THash_MD5().ClassHashSize(), 16);

    THash_SHA2_256 h;
    // State is 0 while no message is open and 1 once input has been absorbed. The final call sets
    // it back to 0, yet HashValue must stay readable afterwards.
    EXPECT_EQ(h.State(), 0);
    const TBytes Abc = Ascii("abc");
    h.TransformBlock(Abc.data(), 0, 3);
    EXPECT_EQ(h.State(), 1);
    h.TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(h.State(), 0);
    EXPECT_EQ(ToHex(h.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // Absorbing after a finish starts a new message rather than continuing the finished state.
    h.TransformBlock(Abc.data(), 0, 3);
    h.TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(ToHex(h.HashValue()), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A second final on a finished object is the digest of the empty message.
    h.TransformFinalBlock(nullptr, 0, 0);
    EXPECT_EQ(ToHex(h.HashValue()), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

// ---- HMAC ----

TEST(Hmac, PublishedVectors)
{
    WIRREL_REQUIRE_VECTORS();
    struct TFile {
        const char* Path;
        THashAlgorithmClass Class;
    };
    const TFile Files[] = {
        {"HMAC/rfc-2202-md5.txt", &CreateHashAlgorithm<THash_MD5>},
        {"HMAC/rfc-2202-sha1.txt", &CreateHashAlgorithm<THash_SHA1>},
        {"HMAC/rfc-4231-sha224.txt", &CreateHashAlgorithm<THash_SHA2_224>},
        {"HMAC/rfc-4231-sha256.txt", &CreateHashAlgorithm<THash_SHA2_256>},
        {"HMAC/rfc-4231-sha384.txt", &CreateHashAlgorithm<THash_SHA2_384>},
        {"HMAC/rfc-4231-sha512.txt", &CreateHashAlgorithm<THash_SHA2_512>},
    };
    for (const auto& f : Files) {
        SCOPED_TRACE(f.Path);
        // These vectors are read by Msg alone, without the Len rule of Message, so Msg has to hold
        // the exact bytes.
        const auto Vectors = ReadVectors(f.Path, "Len");
        ASSERT_GE(Vectors.size(), 5u);
        for (const auto& v : Vectors) {
            // The files label the expected value either MD or Digest; at() throws if a vector has
            // neither.
            const std::string Digest = v.count("MD") ? v.at("MD") : v.at("Digest");
            const TBytes Msg = Hex(v.at("Msg"));
            // The key is fixed at construction, so each vector needs its own object, and
            // Initialize resets the message but keeps the key.
            THMAC Mac(f.Class, Hex(v.at("Key")));
            EXPECT_EQ(ToHex(Mac.ComputeHash(Msg)), Digest);
            // Byte by byte, with Initialize between messages.
            for (uint8_t b : Msg) Mac.TransformBlock(&b, 0, 1);
            Mac.TransformFinalBlock(nullptr, 0, 0);
            EXPECT_EQ(ToHex(Mac.HashValue()), Digest);
            Mac.Initialize();
            // Both ends are included: split 0 gives everything to the final call, and split
            // Msg.size() gives it nothing.
            for (size_t Split = 0; Split <= Msg.size(); ++Split) {
                Mac.TransformBlock(Msg.data(), 0, static_cast<int32_t>(Split));
                Mac.TransformFinalBlock(Msg.data(), static_cast<int32_t>(Split),
                                        static_cast<int32_t>(Msg.size() - Split));
                ASSERT_EQ(ToHex(Mac.HashValue()), Digest);
                Mac.Initialize();
            }
        }
    }
}

TEST(Hmac, KeyLengthLimitsPadsAndEmptyMessage)
{
    // A key longer than the block is hashed first: the 65-byte key equals its SHA-256 digest as key.
    for (auto [Class, Limit] :
         {std::pair{&CreateHashAlgorithm<THash_SHA2_256>, 64}, std::pair{&CreateHashAlgorithm<THash_SHA2_384>, 128},
          std::pair{&CreateHashAlgorithm<THash_SHA2_512>, 128}}) {
        // Limit is the block size of the class. A key of that length is the longest one used as it
        // is; one byte more takes the hashing route.
        const TBytes AtLimit(Limit, 0x42), Over(Limit + 1, 0x42);
        THMAC a(Class, AtLimit);
        EXPECT_EQ(a.BlockSize(), Limit);
        // The unhashed key byte shows through the pad: 0x42 ^ 0x36 = 0x74.
        EXPECT_EQ(a.InnerPad()[0], 0x42 ^ 0x36);
        THMAC b(Class, Over);
        THMAC c(Class, Class()->ComputeHash(Over));
        const TBytes Msg = Ascii("message");
        EXPECT_EQ(ToHex(b.ComputeHash(Msg)), ToHex(c.ComputeHash(Msg)));
    }
    THMAC Empty(&CreateHashAlgorithm<THash_SHA2_256>, {});
    // A short key is filled up with zero bytes to the block size, so an empty key leaves the bare
    // pad constants in every position.
    for (uint8_t x : Empty.InnerPad()) ASSERT_EQ(x, 0x36);
    for (uint8_t x : Empty.OuterPad()) ASSERT_EQ(x, 0x5c);
    // RFC 2104 value of the empty message under the empty key.
    EXPECT_EQ(ToHex(Empty.ComputeHash({})), "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
    // The digest size of an HMAC follows the hash class it was given. The instance can report 32
    // for SHA-256, whereas the class-level size is pinned to 0.
    EXPECT_EQ(Empty.HashSize(), 32);
    EXPECT_EQ(Empty.ClassHashSize(), 0);
    // Absorbing after a finish without Initialize starts the next message under the same key
    // (RFC 4231, test case 2, twice).
    THMAC Jefe(&CreateHashAlgorithm<THash_SHA2_256>, Ascii("Jefe"));
    const TBytes Question = Ascii("what do ya want for nothing?");
    for (int Round = 0; Round < 2; ++Round) {
        Jefe.TransformBlock(Question.data(), 0, static_cast<int32_t>(Question.size()));
        Jefe.TransformFinalBlock(nullptr, 0, 0);
        EXPECT_EQ(ToHex(Jefe.HashValue()), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843") << Round;
    }
    try {
        THMAC Bad(nullptr, {});
        // Reached only if the constructor accepts a null class. An exception of another type would
        // pass the handler below and fail the test as well.
        FAIL();
    } catch (const EWirrelCryptoError& e) {
        EXPECT_EQ(e.Code(), seInvalidInputArgs);
        EXPECT_STREQ(e.what(), "One or more input arguments are invalid");
    }
}
