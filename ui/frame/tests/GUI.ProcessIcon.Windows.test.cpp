// Application icons from real executables of the prefix, and the default picture for what has none.

#include <windows.h>

#include "GUI.ProcessIcon.h"

#include "Testkit.Scratch.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tallyra {
namespace {

std::string SystemFile(const char* Name)
{
    char Folder[MAX_PATH] = {};
    GetSystemDirectoryA(Folder, MAX_PATH);
    return std::string(Folder) + "\\" + Name;
}

// The share of pixels of image Index that are not transparent.
double Ink(const ramulo::TTreeImageList& List, int32_t Index)
{
    const std::vector<uint8_t>& P = List.RawImage(Index);
    size_t N = 0;
    for (size_t I = 3; I < P.size(); I += 4) N += P[I] != 0;
    return double(N) / double(P.size() / 4);
}

TEST(ProcessIconCache, IconsOncePerPathAndTheDefaultForTheRest)
{
    testkit::TScratchFolder Folder;
    const std::string NotAnImage = Folder.Path() + "\\fake.exe";
    std::ofstream(NotAnImage, std::ios::binary) << "MZ this is no executable and holds no icon";

    TProcessIconCache Cache(nullptr);
    EXPECT_EQ(Cache.Width(), GetSystemMetrics(SM_CXSMICON));
    // The default picture is drawn at the first request, not while a window builds its cache.
    EXPECT_EQ(Cache.Count(), 0);
    const std::string Notepad = SystemFile("notepad.exe");
    const int First = Cache.GetImageIndex(Notepad);
    EXPECT_EQ(First, 1) << "the default picture came first";
    EXPECT_EQ(Cache.GetImageIndex(Notepad), First); // extracted once
    EXPECT_EQ(Cache.Count(), 2);
    EXPECT_GT(Ink(Cache.TreeImages(), First), 0.2) << "the icon shows";

    for (const std::string& Bad : {std::string(), NotAnImage, Folder.Path() + "\\missing.exe", Folder.Path()})
        EXPECT_EQ(Cache.GetImageIndex(Bad), 0) << Bad;
    EXPECT_EQ(Cache.Count(), 2);
    // The tree's copy follows the list image by image.
    EXPECT_EQ(Cache.TreeImages().Count(), Cache.Count());
    EXPECT_EQ(Cache.TreeImages().Width(), Cache.Width());
}

} // namespace
} // namespace tallyra
