#include "TrayIcon.h"

#include "Rtl.Unicode.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(TrayIconTip, KeepsTheFirst127UnitsWithoutSplittingAPair)
{
    EXPECT_EQ(u"Tallyra", TrayIconTip("Tallyra"));
    EXPECT_EQ(std::u16string(127, u'a'), TrayIconTip(std::string(200, 'a')));
    EXPECT_EQ(std::u16string(127, u'a'), TrayIconTip(std::string(127, 'a')));
    // U+1F600 is a surrogate pair; at units 127 and 128 it goes whole.
    const std::u16string Cut = TrayIconTip(std::string(126, 'a') + "\xF0\x9F\x98\x80" + "b");
    EXPECT_EQ(std::u16string(126, u'a'), Cut);
    const std::u16string Kept = TrayIconTip(std::string(125, 'a') + "\xF0\x9F\x98\x80" + "b");
    EXPECT_EQ(127u, Kept.size());
    EXPECT_EQ(u'\xDE00', Kept.back());
}

TEST(TrayIconGuid, IsTheDigestOfTheTitle)
{
    const std::array<uint8_t, 16> Expected{0x44, 0x8c, 0xe9, 0x9d, 0x51, 0xd5, 0x4d, 0xe3,
                                           0x98, 0x84, 0xa4, 0x8d, 0x66, 0xa5, 0xed, 0xf0};
    EXPECT_EQ(Expected, TrayIconGuid("Tallyra"));
    EXPECT_EQ(TrayIconGuid("Tallyra"), TrayIconGuid(std::string("Tallyra")));
    EXPECT_NE(TrayIconGuid("Tallyra"), TrayIconGuid("tallyra"));
}
