// The picture kit: the PNG reader and writer agree and read what other writers write, the
// comparison passes and fails where its tolerance says and leaves its pictures, the blank check.
#include "Testkit.Pixels.h"
#include "Testkit.Process.h"
#include "Testkit.Scratch.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace testkit;

namespace {

// A picture with every channel at work: gradients, a half-transparent band, odd sizes.
TPixels Pattern(int32_t W = 37, int32_t H = 23)
{
    TPixels P(W, H);
    for (int32_t Y = 0; Y < H; ++Y)
        for (int32_t X = 0; X < W; ++X)
            P.At(X, Y) = uint32_t(Y == 5 ? 0x80 : 0xFF) << 24 | uint32_t(X * 7) << 16 | uint32_t(Y * 11) << 8 |
                         uint32_t((X * Y) & 0xFF);
    return P;
}

} // namespace

TEST(TestkitPixels, PngRoundTripAndDamagedFiles)
{
    TScratchFolder Dir("pixels");
    const TPixels P = Pattern();
    WritePng(Dir.File("p.png"), P);
    const TPixels Q = ReadPng(Dir.File("p.png"));
    EXPECT_EQ(Q.Width, 37);
    EXPECT_EQ(Q.Height, 23);
    EXPECT_EQ(Q.Words, P.Words);

    std::string Png = EncodePng(P);
    EXPECT_THROW_MSG(DecodePng("GIF89a"), std::runtime_error, "PNG: not a PNG file");
    EXPECT_THROW_MSG(DecodePng(Png.substr(0, 40)), std::runtime_error, "PNG: truncated");
    Png[45] ^= 1; // inside the image data
    EXPECT_THROW_MSG(DecodePng(Png), std::runtime_error, "PNG: checksum of IDAT chunk");
    EXPECT_THROW_MSG(ReadPng(Dir.File("none.png")), std::runtime_error, "PNG: cannot read " + Dir.File("none.png"));
    EXPECT_THROW_MSG(EncodePng(TPixels()), std::runtime_error, "PNG: no pixels to write");
}

// Palettes, grey, 16 bits, sub-byte depths and interlacing, as ImageMagick writes them, read as
// the same pixels as its plain RGBA file.
TEST(TestkitPixels, ReadsTheFormsOtherWritersUse)
{
#ifdef _WIN32
    GTEST_SKIP() << "ImageMagick is run by the host build's copy of this test";
#else
    if (std::system("command -v convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "no ImageMagick convert";
    TScratchFolder Dir("pixels");
    const std::string Src = Dir.File("src.png");
    ASSERT_EQ(
        std::system(
            ("convert -size 40x30 gradient:red-blue -fill '#208040' -draw 'rectangle 5,5 20,25' PNG32:" + Src).c_str()),
        0);
    // Each form beside the same operations written as plain RGBA; ImageMagick's own quantisation
    // rounds a level apart between the two.
    struct TCase {
        const char* Options;
        const char* Format;
    } Cases[] = {
        {"", "PNG24"},
        {"-define png:bit-depth=16", "PNG64"},
        {"-interlace PNG", "PNG32"},
        {"-colors 16", "PNG8"},
        {"-colorspace Gray -define png:bit-depth=8", "PNG"},
        {"-colorspace Gray -depth 4", "PNG"},
        {"-monochrome", "PNG"},
        {"-transparent '#208040'", "PNG8"},
    };
    for (const TCase& C : Cases) {
        SCOPED_TRACE(std::string(C.Options) + " " + C.Format);
        const std::string Out = Dir.File("out.png"), Ref = Dir.File("ref.png");
        const std::string Cmd = "convert " + Src + " " + C.Options + " " + C.Format + ":" + Out + " && convert " + Src +
                                " " + C.Options + " PNG32:" + Ref;
        ASSERT_EQ(std::system(Cmd.c_str()), 0) << Cmd;
        const TPixels P = ReadPng(Out), R = ReadPng(Ref);
        ASSERT_EQ(P.Width, 40);
        ASSERT_EQ(P.Height, 30);
        EXPECT_EQ(Compare(P, R, {1, 0}).Differing, 0);
        for (size_t I = 0; I < P.Words.size(); ++I) EXPECT_EQ(P.Words[I] >> 24, R.Words[I] >> 24) << "alpha at " << I;
        EXPECT_GT(InkShare(P), 0.1);
    }
#endif
}

TEST(TestkitPixels, ToleranceDecidesAndAFailureLeavesItsPictures)
{
    TScratchFolder Dir("pixels");
    const TPixels Ref = Pattern(40, 20);
    WritePng(Dir.File("ref.png"), Ref);

    // Off by 10 everywhere and 200 in 8 of 800 pixels (1 %).
    TPixels Near = Ref;
    for (uint32_t& W : Near.Words) W = (W & 0xFFFFFF00u) | ((W & 0xFF) >= 10 ? (W & 0xFF) - 10 : (W & 0xFF) + 10);
    for (int32_t X = 0; X < 8; ++X) Near.At(X, 3) ^= 0xC80000;
    EXPECT_TRUE(MatchesReference(Near, Dir.File("ref.png"), {12, 0.0101}, "testkit-near"));
    EXPECT_FALSE(std::filesystem::exists(FailureFolder() + "/testkit-near.actual.png"));

    const ::testing::AssertionResult Failed = MatchesReference(Near, Dir.File("ref.png"), {12, 0.005}, "testkit-far");
    ASSERT_FALSE(Failed);
    const std::string Actual = FailureFolder() + "/testkit-far.actual.png",
                      Diff = FailureFolder() + "/testkit-far.diff.png";
    EXPECT_NE(std::string(Failed.message()).find("1.00 % of the pixels differ by more than 12 (allowed 0.50 %)"),
              std::string::npos)
        << Failed.message();
    EXPECT_NE(std::string(Failed.message()).find(Diff), std::string::npos) << Failed.message();
    EXPECT_EQ(ReadPng(Actual).Words, Near.Words);
    const TPixels D = ReadPng(Diff);
    EXPECT_EQ(D.At(0, 3), 0xFFFF0000u);
    EXPECT_NE(D.At(8, 3), 0xFFFF0000u);

    // Threshold is strict: a difference of exactly 10 is within 10.
    EXPECT_EQ(Compare(Near, Ref, {10, 0}).Differing, 8);
    // Of the ink only: white on both sides is left out of the share.
    TPixels White(10, 10), Dot = White;
    Dot.At(1, 1) = 0xFF000000u;
    EXPECT_DOUBLE_EQ(Compare(Dot, White, {0, 0, true}).Share(), 1.0);
    EXPECT_DOUBLE_EQ(Compare(Dot, White, {0, 0, false}).Share(), 0.01);

    // Other sizes, or no reference at all, fail and still leave the picture.
    EXPECT_FALSE(MatchesReference(Pattern(39, 20), Dir.File("ref.png"), {255, 1}, "testkit-size"));
    const ::testing::AssertionResult Missing =
        MatchesReference(Near, Dir.File("none.png"), {255, 1}, "testkit-missing");
    EXPECT_NE(std::string(Missing.message()).find("cannot read"), std::string::npos) << Missing.message();
    EXPECT_TRUE(std::filesystem::exists(FailureFolder() + "/testkit-missing.actual.png"));
    for (const char* Name : {"testkit-far", "testkit-size", "testkit-missing"})
        for (const char* Kind : {".actual.png", ".diff.png"})
            std::filesystem::remove(FailureFolder() + "/" + Name + Kind);
}

TEST(TestkitPixels, BlankMeansOneColourOverNearlyAll)
{
    TPixels P(100, 10, 0xFF336699u);
    EXPECT_FALSE(IsNotBlank(P));
    for (int32_t X = 0; X < 9; ++X) P.At(X, 0) = 0xFF000000u;
    EXPECT_FALSE(IsNotBlank(P, 0.01));
    P.At(50, 5) = 0xFFFFFFFFu;
    P.At(51, 5) = 0xFFFFFFFFu;
    EXPECT_TRUE(IsNotBlank(P, 0.01));
    // Only the alpha differs: still one colour.
    TPixels A(4, 4, 0x00FFFFFFu);
    A.At(0, 0) = 0xFFFFFFFFu;
    EXPECT_DOUBLE_EQ(InkShare(A), 0);
    EXPECT_FALSE(IsNotBlank(TPixels()));
}

TEST(Pixels, LightBoxesAreFoundAndTextOnDarkIsNot)
{
    TPixels P(60, 40, 0xFF353535u);
    // White strokes of text: a one-pixel line every other column is half the box.
    for (int32_t X = 2; X < 58; X += 2)
        for (int32_t Y = 5; Y < 20; ++Y) P.At(X, Y) = 0xFFFFFFFFu;
    EXPECT_TRUE(HasNoLightBox(P, 24, 12, 0xE8));
    // A light field narrower than the box passes; one as wide fails, named near its place.
    for (int32_t Y = 25; Y < 37; ++Y)
        for (int32_t X = 30; X < 50; ++X) P.At(X, Y) = 0xFFF0F0F0u;
    EXPECT_TRUE(HasNoLightBox(P, 24, 12, 0xE8));
    for (int32_t Y = 25; Y < 37; ++Y)
        for (int32_t X = 50; X < 54; ++X) P.At(X, Y) = 0xFFF0F0F0u;
    const ::testing::AssertionResult R = HasNoLightBox(P, 24, 12, 0xE8);
    EXPECT_FALSE(R);
    EXPECT_NE(std::string(R.message()).find("box at 30,24"), std::string::npos) << R.message();
    // Light grey below the limit is not light.
    EXPECT_TRUE(HasNoLightBox(TPixels(30, 20, 0xFFE0E0E0u), 24, 12, 0xE8));
    EXPECT_TRUE(HasNoLightBox(TPixels(10, 10, 0xFFFFFFFFu), 24, 12, 0xE8)); // smaller than a box
}
