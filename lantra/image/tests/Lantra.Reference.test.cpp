// Decoded pixels against the reference decoders, over the corpus that make-corpus.sh made.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "Lantra.GifDecode.h"
#include "Lantra.WebP.Alpha.h"
#include "Lantra.WebP.Lossy.h"
#include "Lantra.WebP.Anim.h"
#include "Lantra.WebP.Decoder.h"

using namespace lantra;

namespace {

// On Windows "/corpus/a.webp" becomes "Z:\corpus\a.webp", so drive Z: must show the root that the
// corpus paths start from. Elsewhere the path is used as it is.
std::string LocalPath(const std::string& Path)
{
#ifdef _WIN32
    std::string P = "Z:" + Path;
    for (char& c : P)
        if (c == '/') c = '\\';
    return P;
#else
    return Path;
#endif
}

// An unset variable gives an empty string, which SetUp takes as the sign to skip the tests.
std::string CorpusDir()
{
    const char* Dir = std::getenv("LANTRA_IMAGE_CORPUS");
    return Dir ? Dir : "";
}

std::vector<uint8_t> ReadFile(const std::string& Path)
{
    // Binary mode keeps Windows from translating line ends. A file that cannot be opened gives an
    // empty vector rather than an error, so the callers have to check the size.
    std::ifstream In(LocalPath(Path), std::ios::binary);
    return {std::istreambuf_iterator<char>(In), {}};
}

// A PAM or binary PPM as RGBA.
struct TPam {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgba;
};

bool ReadPam(const std::string& Path, TPam& Out)
{
    const std::vector<uint8_t> Bytes = ReadFile(Path);
    // Only the P7 magic passes. A missing file arrives here as an empty vector and is refused by
    // the size check.
    if (Bytes.size() < 3 || Bytes[0] != 'P' || Bytes[1] != '7') return false;
    size_t Pos = 3;
    int Depth = 0, MaxVal = 0;
    // The header is read as lines of a key and a value, and unknown keys such as TUPLTYPE are
    // passed over. After ENDHDR, Pos stands on the first sample byte.
    for (;;) {
        const size_t End = std::find(Bytes.begin() + long(Pos), Bytes.end(), '\n') - Bytes.begin();
        // When no newline is left, find returns the end and End equals the size, so a header
        // without ENDHDR fails instead of looping on.
        if (End >= Bytes.size()) return false;
        std::istringstream Line(std::string(Bytes.begin() + long(Pos), Bytes.begin() + long(End)));
        Pos = End + 1;
        std::string Key;
        Line >> Key;
        if (Key == "WIDTH")
            Line >> Out.Width;
        else if (Key == "HEIGHT")
            Line >> Out.Height;
        else if (Key == "DEPTH")
            Line >> Depth;
        else if (Key == "MAXVAL")
            Line >> MaxVal;
        else if (Key == "ENDHDR")
            break;
    }
    // A MAXVAL of 255 means one byte per sample, which the copy below relies on.
    if (MaxVal != 255 || Depth < 1 || Depth > 4) return false;
    const size_t Count = size_t(Out.Width) * size_t(Out.Height);
    // Pos is at most one past the last newline, so it cannot exceed the size and the subtraction
    // does not wrap.
    if (Bytes.size() - Pos < Count * size_t(Depth)) return false;
    Out.Rgba.resize(Count * 4);
    const uint8_t* S = &Bytes[Pos];
    // Depth 1 is grey, 2 grey with alpha, 3 RGB and 4 RGBA. Grey is spread over three channels,
    // and a missing alpha becomes 255, so later comparisons deal with one layout.
    for (size_t i = 0; i < Count; ++i, S += Depth) {
        uint8_t* D = &Out.Rgba[i * 4];
        if (Depth <= 2)
            D[0] = D[1] = D[2] = S[0];
        else {
            D[0] = S[0];
            D[1] = S[1];
            D[2] = S[2];
        }
        D[3] = Depth == 2 ? S[1] : Depth == 4 ? S[3] : 255;
    }
    return true;
}

// One manifest line. For a still, Ref is the name of a PAM file, and Frames and Tolerance stay 0;
// for an animation, Ref is a prefix to which the frame number is added.
struct TCase {
    std::string Kind, File, Ref;
    int Frames = 0;
    int Tolerance = 0;
};

std::vector<TCase> Manifest()
{
    std::vector<TCase> Cases;
    std::ifstream In(LocalPath(CorpusDir() + "/manifest.txt"));
    std::string Line;
    while (std::getline(In, Line)) {
        std::istringstream L(Line);
        TCase C;
        L >> C.Kind >> C.File;
        // The kind decides the order of the fields: "still file ref", but "anim file frames ref
        // tolerance".
        if (C.Kind == "still")
            L >> C.Ref;
        else
            L >> C.Frames >> C.Ref >> C.Tolerance;
        // A blank line adds a case with an empty Kind, which the tests pass over because they
        // filter by kind.
        Cases.push_back(C);
    }
    return Cases;
}

// Largest channel difference; colours of fully transparent pixels are not compared.
int Difference(const uint8_t* A, const uint8_t* B, size_t Count)
{
    int Worst = 0;
    for (size_t i = 0; i < Count; ++i, A += 4, B += 4) {
        Worst = std::max(Worst, std::abs(int(A[3]) - int(B[3])));
        // Both alphas must be 0 for the colours to be left out. With alpha 0 against 3, the result
        // is at least 3 and the colours are still compared.
        if (A[3] == 0 && B[3] == 0) continue;
        for (int c = 0; c < 3; ++c) Worst = std::max(Worst, std::abs(int(A[c]) - int(B[c])));
    }
    return Worst;
}

class TReference : public ::testing::Test {
protected:
    // Without a corpus the tests are skipped, not failed. An empty manifest is a failure, and a
    // fatal one in SetUp keeps the test body from running.
    void SetUp() override
    {
        if (CorpusDir().empty()) GTEST_SKIP() << "LANTRA_IMAGE_CORPUS not set (run through ctest)";
        Cases = Manifest();
        ASSERT_FALSE(Cases.empty()) << "empty corpus manifest in " << CorpusDir();
    }
    std::vector<TCase> Cases;
};

} // namespace

TEST_F(TReference, StillWebPMatchesDwebp)
{
    std::map<std::string, std::pair<int, int>> Counts; // kind: passed, total
    for (const TCase& C : Cases) {
        if (C.Kind != "still") continue;
        // The group is the name up to its first dash, so "alpha-1.webp" counts under "alpha".
        // Without a dash, the whole name is the group.
        const std::string Group = C.File.substr(0, C.File.find('-'));
        ++Counts[Group].second;
        const std::vector<uint8_t> Data = ReadFile(CorpusDir() + "/" + C.File);
        TPam Ref;
        // An unreadable reference ends the whole test, whereas a picture that fails to decode is
        // recorded and the loop goes on.
        ASSERT_TRUE(ReadPam(CorpusDir() + "/" + C.Ref, Ref)) << C.Ref;
        int32_t W, H;
        uint8_t* Pixels = DecodeWebPPixels(Data.data(), Data.size(), wplRgba, W, H);
        if (!Pixels) {
            ADD_FAILURE() << C.File << ": not decoded";
            continue;
        }
        EXPECT_EQ(W, Ref.Width) << C.File;
        EXPECT_EQ(H, Ref.Height) << C.File;
        // Difference is at most 255, so 999 can only mean a size mismatch. The size test also
        // keeps Difference from reading past the smaller buffer.
        int Diff = (W == Ref.Width && H == Ref.Height) ? Difference(Pixels, Ref.Rgba.data(), size_t(W) * H) : 999;
        // The other layouts hold the same samples (the three-byte ones without alpha).
        const struct {
            TWebPPixelLayout Layout;
            int Bpp, R, G, B, A;
        } Layouts[] = {
            {wplArgb, 4, 1, 2, 3, 0}, {wplBgra, 4, 2, 1, 0, 3}, {wplRgb, 3, 0, 1, 2, -1}, {wplBgr, 3, 2, 1, 0, -1}};
        for (const auto& L : Layouts) {
            int32_t LW, LH;
            // The other layouts are tried only while the RGBA result is exact, because they are
            // checked against Pixels and not against the reference.
            uint8_t* Other = Diff ? nullptr : DecodeWebPPixels(Data.data(), Data.size(), L.Layout, LW, LH);
            if (!Other) continue;
            for (size_t i = 0; i < size_t(W) * H && !Diff; ++i) {
                const uint8_t* O = Other + i * L.Bpp;
                const uint8_t* P = Pixels + i * 4;
                if (O[L.R] != P[0] || O[L.G] != P[1] || O[L.B] != P[2] || (L.A >= 0 && O[L.A] != P[3])) {
                    ADD_FAILURE() << C.File << ": layout " << int(L.Layout) << " differs at pixel " << i;
                    // 998 marks a layout mismatch. It ends the pixel loop, skips the remaining
                    // layouts and keeps the file from being counted as exact, so the file is
                    // reported a second time below.
                    Diff = 998;
                }
            }
            std::free(Other);
        }
        std::free(Pixels);
        if (Diff == 0)
            ++Counts[Group].first;
        else
            ADD_FAILURE() << C.File << ": differs from dwebp by up to " << Diff;
    }
    for (const auto& [Group, N] : Counts) std::printf("still %s: %d of %d exact\n", Group.c_str(), N.first, N.second);
    // A manifest without stills would otherwise pass with nothing compared.
    EXPECT_FALSE(Counts.empty());
}

TEST_F(TReference, AnimationsMatchImageMagick)
{
    std::map<std::string, std::pair<int, int>> Counts; // kind: frames passed, frames total
    for (const TCase& C : Cases) {
        if (C.Kind != "anim") continue;
        const bool Gif = C.File.size() > 4 && C.File.substr(C.File.size() - 4) == ".gif";
        const std::string Group = Gif ? "gif" : "animated-webp";
        platform::TMemoryStream S;
        const std::vector<uint8_t> Data = ReadFile(CorpusDir() + "/" + C.File);
        S.Write(Data.data(), Data.size());
        S.SetPosition(0);
        TLantraRawAnimation A;
        const bool Ok = Gif ? DecodeGifAnimation(&S, A) : DecodeWebPAnimation(&S, A);
        // The expected frames are counted before the result is looked at, so a file that fails to
        // decode lowers the printed ratio.
        Counts[Group].second += C.Frames;
        if (!Ok) {
            ADD_FAILURE() << C.File << ": not decoded";
            continue;
        }
        EXPECT_EQ(int(A.Frames.size()), C.Frames) << C.File;
        // A wrong frame count is already recorded above; the frames that both sides have are still
        // compared.
        for (int f = 0; f < C.Frames && f < int(A.Frames.size()); ++f) {
            TPam Ref;
            ASSERT_TRUE(ReadPam(CorpusDir() + "/" + C.Ref + "-" + std::to_string(f) + ".pam", Ref));
            // The sizes must agree before Difference runs, since it takes its pixel count from the
            // reference and reads that many pixels from our frame.
            ASSERT_EQ(Ref.Width, A.Width) << C.File;
            ASSERT_EQ(Ref.Height, A.Height) << C.File;
            // Ours are premultiplied BGRA: bring the reference to the same form.
            std::vector<uint8_t> Expected(Ref.Rgba.size());
            for (size_t i = 0; i < Ref.Rgba.size(); i += 4) {
                const uint32_t a = Ref.Rgba[i + 3];
                for (int c = 0; c < 3; ++c) {
                    // Index 2 - c swaps red and blue, turning RGBA into BGRA.
                    const uint32_t v = Ref.Rgba[i + 2 - c];
                    // Adding 127 before the division rounds to the nearest: 201 at alpha 128 gives
                    // (25728 + 127) / 255 = 101, while 200 gives 25727 / 255 = 100.
                    Expected[i + c] = uint8_t(a == 255 ? v : a == 0 ? 0 : (v * a + 127) / 255);
                }
                Expected[i + 3] = uint8_t(a);
            }
            const int Diff = Difference(A.Frames[size_t(f)].Pixels.data(), Expected.data(), Expected.size() / 4);
            // The tolerance comes from the manifest line, so each animation sets its own limit; 0
            // demands an exact match.
            if (Diff <= C.Tolerance)
                ++Counts[Group].first;
            else
                ADD_FAILURE() << C.File << " frame " << f << ": differs by up to " << Diff;
        }
    }
    for (const auto& [Group, N] : Counts) std::printf("%s: %d of %d frames match\n", Group.c_str(), N.first, N.second);
    EXPECT_FALSE(Counts.empty());
}

// The ALPH plane of each lossy picture against the alpha channel dwebp produced; this needs only
// the frame header's size from the lossy bitstream.
TEST_F(TReference, AlphaPlanesMatchDwebp)
{
    int Exact = 0, Total = 0;
    for (const TCase& C : Cases) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        if (C.Kind != "still" || C.File.rfind("alpha-", 0) != 0) continue;
        const std::vector<uint8_t> Data = ReadFile(CorpusDir() + "/" + C.File);
        TWebPChunk Vp8, Alph;
        // The first 12 bytes are "RIFF", the size and "WEBP"; the chunks follow.
        ASSERT_TRUE(FindWebPChunk(Data.data() + 12, Data.size() - 12, FourCC("VP8 "), Vp8)) << C.File;
        ASSERT_GE(Vp8.Size, 10u);
        // A key frame has a three-byte tag and a three-byte start code, then width and height as
        // 16-bit little-endian values. The low 14 bits are the size and the top two a scaling
        // hint, hence the mask.
        const int32_t W = (Vp8.Payload[6] | Vp8.Payload[7] << 8) & 0x3FFF;
        const int32_t H = (Vp8.Payload[8] | Vp8.Payload[9] << 8) & 0x3FFF;
        TPam Ref;
        ASSERT_TRUE(ReadPam(CorpusDir() + "/" + C.Ref, Ref)) << C.Ref;
        ++Total;
        std::vector<uint8_t> Plane;
        if (!FindWebPChunk(Data.data() + 12, Data.size() - 12, FourCC("ALPH"), Alph)) {
            // An opaque source needs no ALPH chunk.
            bool Opaque = true;
            for (size_t i = 3; i < Ref.Rgba.size(); i += 4) Opaque = Opaque && Ref.Rgba[i] == 255;
            if (Opaque)
                ++Exact;
            else
                ADD_FAILURE() << C.File << ": no ALPH chunk but transparent reference";
            continue;
        }
        if (!DecodeAlphaPlane(Alph.Payload, Alph.Size, W, H, Plane)) {
            ADD_FAILURE() << C.File << ": ALPH not decoded";
            continue;
        }
        // The plane holds one byte per pixel against four in the reference. The loop below indexes
        // both by the plane's size, so the sizes must agree first.
        ASSERT_EQ(Plane.size() * 4, Ref.Rgba.size()) << C.File;
        bool Same = true;
        for (size_t i = 0; i < Plane.size(); ++i) Same = Same && Plane[i] == Ref.Rgba[i * 4 + 3];
        // On a mismatch the first ALPH byte is printed because it holds the compression and filter
        // methods, which shows the path the decoder took.
        if (Same)
            ++Exact;
        else
            ADD_FAILURE() << C.File << ": alpha differs from dwebp (header byte " << int(Alph.Payload[0]) << ")";
    }
    std::printf("ALPH planes: %d of %d exact\n", Exact, Total);
    EXPECT_GT(Total, 0);
}

TEST_F(TReference, TruncatedLosslessBitstreamsFail)
{
    int Files = 0;
    for (const TCase& C : Cases) {
        if (C.Kind != "still" || C.File.rfind("ll-", 0) != 0 || Files >= 6) continue;
        std::vector<uint8_t> Data = ReadFile(CorpusDir() + "/" + C.File);
        // The VP8L chunk must come first, right after the RIFF header, as the offsets below are
        // fixed. The limits of 4000 bytes and six files bound the work, since a file is decoded
        // once for each possible payload length.
        if (Data.size() < 21 || std::memcmp(&Data[12], "VP8L", 4) != 0 || Data.size() > 4000) continue;
        ++Files;
        // The chunk is cut and its size made to agree, so the bitstream itself runs short.
        const size_t Payload = size_t(Data[16]) | size_t(Data[17]) << 8 | size_t(Data[18]) << 16;
        for (size_t n = 0; n < Payload; ++n) {
            std::vector<uint8_t> Cut(Data.begin(), Data.begin() + long(20 + n));
            // The chunk size is little-endian at offset 16: for n = 300 the bytes are 0x2C, 0x01,
            // 0, 0. The RIFF size at offset 4 keeps its old value. The loop stops before the full
            // payload, so each cut lacks at least one byte and must be refused.
            for (int i = 0; i < 4; ++i) Cut[16 + size_t(i)] = uint8_t(n >> (8 * i));
            int32_t W, H;
            uint8_t* P = DecodeWebPPixels(Cut.data(), Cut.size(), wplRgba, W, H);
            if (P) {
                std::free(P);
                ADD_FAILURE() << C.File << " cut to " << n << " payload bytes decoded";
            }
        }
    }
    std::printf("truncated at every byte: %d lossless files\n", Files);
    EXPECT_GT(Files, 0);
}

namespace {

// The "VP8 " payload of a corpus file that holds nothing else (no VP8X), or empty.
std::vector<uint8_t> PlainVP8Payload(const std::string& File)
{
    const std::vector<uint8_t> Data = ReadFile(CorpusDir() + "/" + File);
    // 30 bytes are the RIFF header (12), the chunk header (8) and the ten bytes of a key frame's
    // header.
    if (Data.size() < 30 || std::memcmp(&Data[12], "VP8 ", 4) != 0) return {};
    const size_t Size = size_t(Data[16]) | size_t(Data[17]) << 8 | size_t(Data[18]) << 16;
    // A chunk that claims more than the file holds counts as unusable, and the caller skips it.
    if (20 + Size > Data.size()) return {};
    return std::vector<uint8_t>(Data.begin() + 20, Data.begin() + long(20 + Size));
}

} // namespace

TEST_F(TReference, TruncatedAndDamagedLossyBitstreams)
{
    int Files = 0;
    for (const TCase& C : Cases) {
        if (C.Kind != "still" || C.File.rfind("lossy-", 0) != 0 || Files >= 4) continue;
        const std::vector<uint8_t> P = PlainVP8Payload(C.File);
        if (P.empty() || P.size() > 6000) continue;
        ++Files;
        // The upper 19 bits of the three-byte tag are the size of the first partition, which
        // starts after the ten header bytes. Tag bytes 0x30, 0x02, 0x00 make 560, and 560 >> 5 =
        // 17, so that partition would end at 27.
        const size_t FirstEnd = 10 + (size_t(P[0] | P[1] << 8 | P[2] << 16) >> 5);
        int32_t W0, H0;
        // The undamaged payload must decode first: it gives the size that the cut versions are
        // compared with.
        uint8_t* Whole = DecodeVP8Image(P.data(), P.size(), wplRgba, W0, H0);
        ASSERT_NE(Whole, nullptr) << C.File;
        std::free(Whole);
        // The first partition fails at its first missing byte; a cut token partition may read one
        // zero byte past its end, never more, and the size is known from the header on.
        for (size_t n = 0; n < P.size(); ++n) {
            // The -1 values make sure that a size seen below was set by this call and not left
            // over from an earlier one.
            int32_t W = -1, H = -1;
            uint8_t* Out = DecodeVP8Image(P.data(), n, wplRgb, W, H);
            // From FirstEnd on, both a picture and a refusal are accepted, so only the size is
            // checked there. Out may be null, which free ignores.
            if (n < FirstEnd) { EXPECT_EQ(Out, nullptr) << C.File << " cut to " << n; }
            if (n >= 10) { EXPECT_TRUE(W == W0 && H == H0) << C.File << " cut to " << n; }
            std::free(Out);
        }
        struct TDamage {
            const char* What;
            size_t At;
            uint8_t Xor;
            bool Decodes;
        };
        // In byte 0, bit 0 is clear for a key frame, bits 1 to 3 are the version and bit 4 is the
        // show flag, so XOR with 0x06 turns version 0 into 3. For the width, P[6] XOR P[6] gives
        // 0.
        const TDamage Damages[] = {
            {"inter frame", 0, 0x01, false}, {"version 3", 0, 0x06, true},    {"hidden frame", 0, 0x10, true},
            {"start code", 3, 0xFF, false},  {"scaling bits", 7, 0xC0, true}, {"width 0", 6, P[6], false},
        };
        for (const TDamage& D : Damages) {
            std::vector<uint8_t> Bad = P;
            Bad[D.At] ^= D.Xor;
            // The width's upper six bits sit in byte 7 and must be cleared too, or the width would
            // be a multiple of 256 instead of 0. The two scaling bits are kept.
            if (D.At == 6) Bad[7] &= 0xC0;
            int32_t W, H;
            uint8_t* Out = DecodeVP8Image(Bad.data(), Bad.size(), wplBgra, W, H);
            EXPECT_EQ(Out != nullptr, D.Decodes) << C.File << ": " << D.What;
            std::free(Out);
        }
        // The pixel limit is checked before the planes are taken: 16383 × 4097 fails at once.
        std::vector<uint8_t> Huge = P;
        // 0x3FFF is 16383 and 0x1001 is 4097. Each side fits its 14 bits, but together they make
        // 67,121,151 pixels. The refusal must still report the size, as the next checks show.
        Huge[6] = 0xFF, Huge[7] = 0x3F, Huge[8] = 0x01, Huge[9] = 0x10;
        int32_t W, H;
        EXPECT_EQ(DecodeVP8Image(Huge.data(), Huge.size(), wplRgba, W, H), nullptr);
        EXPECT_EQ(W, 16383);
        EXPECT_EQ(H, 4097);
    }
    std::printf("lossy bitstreams cut at every byte and damaged: %d files\n", Files);
    // If no lossy file passed the filters above, nothing was tested, and that counts as a failure.
    EXPECT_GT(Files, 0);
}
