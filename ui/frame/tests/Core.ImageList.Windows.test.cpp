/*
 * Checks what TDynamicImageList remembers, through a subclass that counts the LoadImage calls for
 * each key and lets a test choose the default index.
 */
#include <windows.h>

#include "Core.ImageList.h"

#include <gtest/gtest.h>

#include <map>

using namespace tallyra;

namespace {

// Keys starting with "ok" have a picture; the others do not.
class TCountingList : public TDynamicImageList {
public:
    using TDynamicImageList::TDynamicImageList;
    std::map<std::string, int> Loads;
    int Default = -1;

protected:
    int DefaultImageIndex() override { return Default; }
    bool LoadImage(const std::string& Key, platform::TBitmap& Picture) override
    {
        ++Loads[Key];
        if (Key.rfind("ok", 0) != 0) return false;
        Picture.SetSize(Width(), Height());
        return true;
    }
};

TEST(DynamicImageList, LoadsEachKeyOnceAndRemembersFailures)
{
    TCountingList List(nullptr);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), List.Width());
    EXPECT_EQ(GetSystemMetrics(SM_CYSMICON), List.Height());

    EXPECT_EQ(0, List.GetImageIndex("ok C:\\a.exe"));
    EXPECT_EQ(1, List.GetImageIndex("ok C:\\b.exe"));
    EXPECT_EQ(0, List.GetImageIndex("ok C:\\a.exe"));
    // Letter case makes another key.
    EXPECT_EQ(2, List.GetImageIndex("ok C:\\A.exe"));
    EXPECT_EQ(3, List.Count());

    List.Default = 1;
    EXPECT_EQ(1, List.GetImageIndex("missing.exe"));
    // Changing the default shows that the index given for a failed key is kept: the second request
    // still gives 1, not 0.
    List.Default = 0;
    EXPECT_EQ(1, List.GetImageIndex("missing.exe"));
    // A failed key adds no picture, so the count stays at 3.
    EXPECT_EQ(3, List.Count());

    for (const auto& [Key, N] : List.Loads) EXPECT_EQ(1, N) << Key;
    // Three keys with a picture and one without; a single load each means that neither repeated
    // request reached LoadImage again.
    EXPECT_EQ(4u, List.Loads.size());
}

TEST(DynamicImageList, TheBaseDefaultIsNoImage)
{
    TCountingList List(nullptr);
    EXPECT_EQ(-1, List.GetImageIndex("none"));
    EXPECT_EQ(0, List.Count());
}

} // namespace
