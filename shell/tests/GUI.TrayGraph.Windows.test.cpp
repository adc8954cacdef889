/*
 * Draws a one-sample traffic histogram, copies it into a platform bitmap and checks that size,
 * colours and full alpha survive, then makes an icon from that bitmap.
 */
#include "GUI.TrayGraph.h"

#include "Core.Common.h"
#include "Core.Settings.h"
#include "Forms.Graphics.h"

#include <gtest/gtest.h>

using namespace tallyra;

TEST(TrayGraphBitmap, CarriesThePixelsOpaqueAndInTheirColours)
{
    TSettings& S = GetSettings();
    S.GraphIconKind = uint8_t(TGraphIconKind::ikHistogram);
    // The three bytes of this colour differ, so a copy that swapped red and blue would fail the
    // pixel comparison.
    S.BackColor = 0x102030;
    S.TextColor = 0xF0E0D0;
    S.RecvColor = 0x00C000;
    S.SendColor = 0x0000C0;
    TTrafficHistory Received, Sent;
    Received.Push(700);
    Sent.Push(300);
    TTrayGraph Graph;
    Graph.SetSize(16, 16);
    Graph.Draw(Received, Sent);
    platform::TBitmap Bitmap;
    Graph.CopyTo(Bitmap);
    ASSERT_EQ(16, Bitmap.Width());
    ASSERT_EQ(16, Bitmap.Height());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(platform::TColor(Graph.Pixel(x, y)), Bitmap.Canvas().Pixel(x, y)) << x << "," << y;
            // The top byte of a scan line pixel is alpha; 0xFF is fully opaque.
            EXPECT_EQ(0xFFu, Bitmap.ScanLine(y)[x] >> 24);
        }
    // The icon made of it is the tray's picture.
    platform::TIcon Icon;
    Icon.FromBitmap(Bitmap);
    EXPECT_EQ(16, Icon.Width());
    FreeSettings();
}
