/*
 * Pins down three helpers for the tray icon: the tip text cut to length, the identifier derived
 * from a title, and the greying of pixels in place.
 */
#include "TrayIcon.h"

#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

#include <iterator>

using namespace tallyra;

TEST(TrayIconTip, KeepsTheFirst127UnitsWithoutSplittingAPair)
{
    EXPECT_EQ(u"Tallyra", TrayIconTip("Tallyra"));
    EXPECT_EQ(std::u16string(127, u'a'), TrayIconTip(std::string(200, 'a')));
    EXPECT_EQ(std::u16string(127, u'a'), TrayIconTip(std::string(127, 'a')));
    // U+1F600 is a surrogate pair; at units 127 and 128 it goes whole.
    const std::u16string Cut = TrayIconTip(std::string(126, 'a') + "\xF0\x9F\x98\x80" + "b");
    EXPECT_EQ(std::u16string(126, u'a'), Cut);
    // 125 letters plus the pair's two units make exactly 127, so the pair stays and only the "b"
    // is dropped.
    const std::u16string Kept = TrayIconTip(std::string(125, 'a') + "\xF0\x9F\x98\x80" + "b");
    EXPECT_EQ(127u, Kept.size());
    EXPECT_EQ(u'\xDE00', Kept.back());
}

TEST(TrayIconGuid, IsTheDigestOfTheTitle)
{
    // Fixed bytes catch a change of digest or byte order, which comparing two calls would miss.
    const std::array<uint8_t, 16> Expected{0x44, 0x8c, 0xe9, 0x9d, 0x51, 0xd5, 0x4d, 0xe3,
                                           0x98, 0x84, 0xa4, 0x8d, 0x66, 0xa5, 0xed, 0xf0};
    EXPECT_EQ(Expected, TrayIconGuid("Tallyra"));
    EXPECT_EQ(TrayIconGuid("Tallyra"), TrayIconGuid(std::string("Tallyra")));
    EXPECT_NE(TrayIconGuid("Tallyra"), TrayIconGuid("tallyra"));
}

TEST(TrayIconGrey, WeighsTheChannelsAndKeepsAlpha)
{
    // BGRA words: 0xAARRGGBB.
    uint32_t Pixels[] = {0xFFFF0000u, 0x8000FF00u, 0x400000FFu, 0xFFFFFFFFu, 0x00000000u};
    GrayscalePixels(Pixels, std::size(Pixels));
    EXPECT_EQ(0xFF4C4C4Cu, Pixels[0]); // 77 * 255 >> 8 = 76
    EXPECT_EQ(0x80959595u, Pixels[1]); // 150 * 255 >> 8 = 149
    EXPECT_EQ(0x401C1C1Cu, Pixels[2]); // 29 * 255 >> 8 = 28
    // The weights add up to 256 (77 + 150 + 29), so white stays exactly 255 instead of darkening.
    EXPECT_EQ(0xFFFFFFFFu, Pixels[3]);
    EXPECT_EQ(0u, Pixels[4]);
}
