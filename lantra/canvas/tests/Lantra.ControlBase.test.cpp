#include "Lantra.ControlBase.h"

#include <gtest/gtest.h>

#include <utility>

using namespace lantra;
using namespace platform;

TEST(ColorToWebColorTest, SystemColoursAreResolvedAndOthersKeepTheirChannels)
{
    // The process's own scheme: the highlight is a colour no default has.
    TSystemColorScheme Saved =
        SetSystemColorScheme([](uint8_t Index) { return Index == 13 ? TColor(0x336699) : PlatformSystemColor(Index); });
    struct TRestore {
        TSystemColorScheme& Saved;
        ~TRestore() { SetSystemColorScheme(std::move(Saved)); }
    } Restore{Saved};

    EXPECT_EQ(ColorToWebColor(clHighlight, 7), (TLantraWebColor{0x99, 0x66, 0x33, 7, false}));
    EXPECT_EQ(ColorToWebColor(clBtnFace), ColorToWebColor(PlatformSystemColor(15)));
    EXPECT_EQ(ColorToWebColor(TColor(0x123456)), (TLantraWebColor{0x56, 0x34, 0x12, 255, false}));
    // The default and the absent colour are no system colours: their low 24 bits.
    EXPECT_EQ(ColorToWebColor(clNone), (TLantraWebColor{0xFF, 0xFF, 0xFF, 255, false}));
    EXPECT_EQ(ColorToWebColor(clDefault), (TLantraWebColor{0, 0, 0, 255, false}));

    SetSystemColorScheme({});
    const TColor Highlight = PlatformSystemColor(13);
    EXPECT_EQ(ColorToWebColor(clHighlight), ColorToWebColor(Highlight)) << "the system's, once no scheme is set";
}
