// The connections window's country flags as the program carries them: every one draws through the
// engine's SVG renderer as a round picture (opaque inside the circle, clear in the corners where
// the canvas clips).

#include "GUI.LantraDraw.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Engine.h"
#include "Lantra.SvgRenderer.Canvas.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include <string>
#include <vector>

namespace {

std::vector<std::string> FlagNames()
{
    std::vector<std::string> Names;
    EnumResourceNamesW(
        nullptr, MAKEINTRESOURCEW(10),
        [](HMODULE, LPCWSTR, LPWSTR Name, LONG_PTR Param) -> BOOL {
            if (IS_INTRESOURCE(Name)) return TRUE;
            std::string Text;
            for (const wchar_t* C = Name; *C; ++C) Text += static_cast<char>(*C);
            if (Text.rfind("FLAG_", 0) == 0) reinterpret_cast<std::vector<std::string>*>(Param)->push_back(Text);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&Names));
    return Names;
}

uint8_t Alpha(const platform::TBitmap& B, int X, int Y)
{
    return static_cast<uint8_t>(B.ScanLine(Y)[X] >> 24);
}

} // namespace

TEST(CountryFlags, EveryFlagDrawsRound)
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); // the canvas draws through COM
    lantra::RegisterSvgCanvasRenderer(); // as the program does at its start
    const std::vector<std::string> Names = FlagNames();
    // Every country the IP-to-country files name, the two the set lacks as files, and the neutral one.
    ASSERT_GE(Names.size(), 234u);
    for (const char* Needed : {"FLAG_AD", "FLAG_ZW", "FLAG_EA", "FLAG_XK", "FLAG_XX", "FLAG_DE"})
        EXPECT_NE(std::find(Names.begin(), Names.end(), Needed), Names.end()) << Needed;
    // Wine's Direct2D ignores clip paths: there the flags draw square.
    const bool Clips = lantra::CanvasClipsByPath(*lantra::SharedCanvas());
    if (!Clips) std::printf("this canvas ignores clip paths: the corners are not checked\n");
    constexpr int Size = 32;
    for (const std::string& Name : Names) {
        // Asked for in lower case, as the cache asks.
        std::string Lower = Name;
        for (char& C : Lower) C = static_cast<char>(std::tolower(static_cast<unsigned char>(C)));
        const auto B = lantra::RenderResourceImage(Lower, Size, Size);
        if (!B) {
            ADD_FAILURE() << Name << " does not draw";
            continue;
        }
        // The whole disc is covered (a pennant such as Nepal's lies on white).
        int Inside = 0, Covered = 0;
        for (int Y = 0; Y < Size; ++Y)
            for (int X = 0; X < Size; ++X) {
                const int DX = 2 * X + 1 - Size, DY = 2 * Y + 1 - Size;
                if (DX * DX + DY * DY > (Size - 4) * (Size - 4)) continue;
                ++Inside;
                Covered += Alpha(*B, X, Y) == 255;
            }
        EXPECT_EQ(Covered, Inside) << Name;
        if (!Clips) continue;
        EXPECT_EQ(Alpha(*B, 0, 0), 0) << Name;
        EXPECT_EQ(Alpha(*B, Size - 1, Size - 1), 0) << Name;
    }
}
