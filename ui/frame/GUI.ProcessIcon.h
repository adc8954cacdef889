#pragma once
// Each executable's small icon as an image index, for every list of applications: image 0 is the
// default picture, which a path that is empty, missing, not an executable or without an icon gets.
// The images are kept twice: in the component image list and as pixels for the tree control.
// Windows only, main thread only.

#include "Core.ImageList.h"
#include "Ramulo.Painting.h"

#include <memory>
#include <string>

namespace tallyra {

class TProcessIconCache : public TDynamicImageList {
public:
    explicit TProcessIconCache(platform::TComponent* AOwner);

    int GetImageIndex(const std::string& Key) override;
    // The same images for a tree control's Images.
    ramulo::TTreeImageList& TreeImages() { return *FTree; }

protected:
    int DefaultImageIndex() override { return 0; }
    bool LoadImage(const std::string& Key, platform::TBitmap& Picture) override;
    // Image 0: the resource "SERVICE" at the list's size.
    void Initialize();

private:
    void MirrorNewImages();
    std::unique_ptr<ramulo::TTreeImageList> FTree;
};

} // namespace tallyra
