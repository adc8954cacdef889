#pragma once
// Pictures for tests that look at what was drawn: 32-bit pixels as a Windows DIB holds them
// (0xAARRGGBB words, top row first), PNG in and out, a comparison with a reference picture within
// a tolerance, and a check that a picture is not blank. Portable; the window captures that fill
// these live in Testkit.Window.h.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testkit {

struct TPixels {
    int32_t Width = 0, Height = 0;
    std::vector<uint32_t> Words; // Width * Height, 0xAARRGGBB, straight (not premultiplied) alpha

    TPixels() = default;
    TPixels(int32_t W, int32_t H, uint32_t Fill = 0xFFFFFFFFu) : Width(W), Height(H), Words(size_t(W) * size_t(H), Fill)
    {}
    bool Empty() const { return Words.empty(); }
    uint32_t& At(int32_t X, int32_t Y) { return Words[size_t(Y) * size_t(Width) + size_t(X)]; }
    uint32_t At(int32_t X, int32_t Y) const { return Words[size_t(Y) * size_t(Width) + size_t(X)]; }
    // GDI leaves the alpha byte of what it draws at 0; a capture is opaque.
    void MakeOpaque();
};

// Rows of 32-bit BGRA pixels (a DIB section's, a canvas capture's) Stride bytes apart.
TPixels PixelsFromBgra(const void* Bits, int32_t Width, int32_t Height, int32_t Stride);

// RGBA, 8 bits a channel. Throws std::runtime_error on an empty picture.
std::string EncodePng(const TPixels& Pixels);
// Every bit depth and colour type of the format, interlaced or not, transparency chunks included.
// Throws std::runtime_error naming what is wrong with Data.
TPixels DecodePng(const std::string& Data);
// Paths as this build's file functions take them. Both throw std::runtime_error with the path.
void WritePng(const std::string& Path, const TPixels& Pixels);
TPixels ReadPng(const std::string& Path);

struct TTolerance {
    // A pixel differs when one of its colour channels is more than Threshold of 255 away.
    int Threshold = 0;
    // The share of differing pixels allowed.
    double Share = 0;
    // The share is taken of the pixels that are not near-white in both pictures (drawings on a
    // white ground, where the ground would hide a missing shape), rather than of all.
    bool InkOnly = false;
};

struct TDifference {
    bool SizesDiffer = false;
    int64_t Differing = 0;
    int64_t Counted = 0; // the pixels the share is of
    double Share() const { return Counted ? double(Differing) / double(Counted) : 0; }
    bool Within(const TTolerance& T) const { return !SizesDiffer && Share() <= T.Share; }
};

TDifference Compare(const TPixels& Actual, const TPixels& Expected, const TTolerance& Tolerance);

// The picture against the reference PNG. On failure the actual picture and a difference image
// (differing pixels red over a faded copy of the reference) are written to FailureFolder() as
// <Name>.actual.png and <Name>.diff.png, and the message names them. A missing reference fails the
// same way, so the written picture can be looked at and taken as the reference.
::testing::AssertionResult MatchesReference(const TPixels& Actual, const std::string& ReferencePath,
                                            const TTolerance& Tolerance, const std::string& Name);

// Where failed comparisons leave their pictures: test-pictures/ in the build folder, beside the
// shared scratch folders, which outlives the test (a local path).
std::string FailureFolder();

// The share of the picture not in its most common colour.
double InkShare(const TPixels& Pixels);
// A picture holds something when more than one colour covers more than MinShare of it.
::testing::AssertionResult IsNotBlank(const TPixels& Pixels, double MinShare = 0.01);
// No Width x Height box of the picture is light: at most MaxShare of a box's pixels have every
// channel above Limit (text on a dark face passes, a light field or button of that size fails).
// The failure names the first such box.
::testing::AssertionResult HasNoLightBox(const TPixels& Pixels, int32_t Width, int32_t Height, uint8_t Limit,
                                         double MaxShare = 0.9);

} // namespace testkit
