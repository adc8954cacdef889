#pragma once
// An image list filled on demand: a row asks for the index of a text key (an executable's path),
// the picture is loaded the first time the key is seen and the index is kept from then on, also
// for a key whose picture could not be loaded (it gets the default image and is not tried again).
// Subclasses say how a key becomes a picture. Windows only, main thread only.

#include "Forms.Graphics.h"

// windows.h renames LoadImage to LoadImageW; the list's method keeps its own name everywhere.
#ifdef LoadImage
#undef LoadImage
#endif

#include <string>
#include <unordered_map>

namespace tallyra {

class TDynamicImageList : public platform::TImageList {
public:
    // Images of the system's small-icon size.
    explicit TDynamicImageList(platform::TComponent* AOwner);

    // The index for the key (exact, case-sensitive), loading its picture the first time.
    virtual int GetImageIndex(const std::string& Key);

protected:
    // The index of a key without a picture; -1 (no image) here.
    virtual int DefaultImageIndex() { return -1; }
    // Draws the key's picture into Picture (a bitmap of the list's size is the subclass's to
    // make); false when there is none.
    virtual bool LoadImage(const std::string& Key, platform::TBitmap& Picture) = 0;

private:
    std::unordered_map<std::string, int> FKeys;
};

} // namespace tallyra
