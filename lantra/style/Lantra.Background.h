/*
 * Holds the background values as parallel lists and describes, for one box, where each layer is
 * clipped and tiled. A caller loops over the layer indices, fills a TLantraLayerGeometry through
 * GetLayerGeometry and passes it on to PaintLayer, which uses the layer getters to build what the
 * container draws.
 */
#pragma once
// The computed background of one element and the per-box geometry of its paint layers.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.Borders.h"
#include "Lantra.CssLength.h"
#include "Lantra.Gradient.h"
#include "Lantra.Types.h"
#include "Lantra.WebColor.h"

namespace lantra {

class TLantraElement;
class TLantraContainer;

// lkNone stands for an index out of range as well as for an image entry that has nothing to draw.
enum TLantraLayerKind : uint8_t { lkNone, lkColor, lkImage, lkLinear, lkRadial, lkConic };

struct TLantraLayerGeometry {
    TLantraPosition BorderBox;
    TLantraCornerRadii Radii;
    TLantraPosition ClipBox;
    // Position and size of a single tile, which may be larger than ClipBox or lie partly outside
    // it. Gradients are built relative to this box.
    TLantraPosition Tile;
    TLantraBackgroundAttachment Attachment = TLantraBackgroundAttachment::Scroll;
    TLantraBackgroundRepeat Repeat = TLantraBackgroundRepeat::Repeat;
    bool IsRoot = false;
};

// Resets all fields, so that a structure reused across layers carries no tile over from the
// previous one.
inline void InitLayerGeometry(TLantraLayerGeometry& G)
{
    G = TLantraLayerGeometry();
}

struct TLantraBackgroundImage {
    std::string Url, BaseUrl;
};
struct TLantraBackgroundColor {
    TLantraWebColor Color;
};

// The unique_ptr list makes this class movable but not copyable. Images sets the number of image
// layers; the other lists may be shorter or empty, as they are cycled or replaced by defaults.
class TLantraBackground {
public:
    std::vector<std::unique_ptr<TLantraImage>> Images;
    std::string BaseUrl;
    TLantraWebColor Color = WebColorTransparent();
    // Plain integers here are cast to the background enums when the geometry is computed.
    std::vector<int32_t> Attachments;
    std::vector<TLantraCssLength> PositionsX, PositionsY;
    std::vector<TLantraCssSize> Sizes;
    std::vector<int32_t> Repeats, Clips, Origins;

    bool NoImages() const;
    int32_t LayerCount() const;
    TLantraLayerKind LayerKind(int32_t Index) const;
    // The getters return null when the index is not a layer of their kind, and the gradient ones
    // also when their color points cannot be built.
    std::unique_ptr<TLantraBackgroundImage> GetImageLayer(int32_t Index) const;
    std::unique_ptr<TLantraBackgroundColor> GetColorLayer(int32_t Index) const;
    std::unique_ptr<TLantraLinearGradientLayer> GetLinearGradientLayer(int32_t Index, const TLantraLayerGeometry& G,
                                                                       const TLantraWebColor& CurrentColor) const;
    std::unique_ptr<TLantraRadialGradientLayer> GetRadialGradientLayer(int32_t Index, const TLantraLayerGeometry& G,
                                                                       const TLantraWebColor& CurrentColor) const;
    std::unique_ptr<TLantraConicGradientLayer> GetConicGradientLayer(int32_t Index, const TLantraLayerGeometry& G,
                                                                     const TLantraWebColor& CurrentColor) const;
    // ContentBox in, with the box's used paddings and border widths.
    bool GetLayerGeometry(int32_t Index, const TLantraElement& Element, const TLantraMargins& Paddings,
                          const TLantraMargins& Borders, TLantraLayerGeometry& Geometry,
                          const TLantraPosition* FixedBox, const TLantraPosition& ContentBox,
                          TLantraContainer* Container) const;
    void PaintLayer(void* Target, int32_t Index, const TLantraLayerGeometry& Geometry, TLantraContainer& Container,
                    const TLantraWebColor& CurrentColor) const;
};

} // namespace lantra
