/*
 * Turns a text key into an image index through a map; only a miss reaches the subclass's loading
 * hooks and the list itself.
 */
#include "Core.ImageList.h"

#include "OSUtil.h"

namespace tallyra {

namespace {
int SmallIconSide(bool Height)
{
    int W = 16, H = 16;
    GetOSUtil().GetSmallIconSize(W, H);
    return Height ? H : W;
}
} // namespace

TDynamicImageList::TDynamicImageList(platform::TComponent* AOwner)
    : platform::TImageList(AOwner, SmallIconSide(false), SmallIconSide(true))
{}

int TDynamicImageList::GetImageIndex(const std::string& Key)
{
    if (const auto It = FKeys.find(Key); It != FKeys.end()) return It->second;
    int Index = -1;
    {
        platform::TBitmap Picture;
        // An empty picture counts as a failure even when LoadImage answers true.
        Index = LoadImage(Key, Picture) && !Picture.Empty() ? Add(Picture) : DefaultImageIndex();
    }
    FKeys[Key] = Index;
    return Index;
}

} // namespace tallyra
