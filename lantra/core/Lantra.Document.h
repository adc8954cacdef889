#pragma once
// The least of the document that elements and the style computation rely on: the host container,
// the document mode, the flat element list that owns every node, the font table and the table
// items awaiting anonymous boxes. The full document grows around this class.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.FontDescription.h"
#include "Lantra.Types.h"

namespace lantra {

class TLantraContainer;
class TLantraElement;
class TLantraRenderItem;

using TLantraFontHandle = uintptr_t;

class TLantraDocument {
public:
    explicit TLantraDocument(TLantraContainer* Container);
    virtual ~TLantraDocument();

    TLantraContainer* Container() const { return FContainer; }
    // 0 no quirks, 1 quirks, 2 limited quirks.
    int Mode() const { return FMode; }
    void SetMode(int Mode) { FMode = Mode; }

    // Takes ownership of the element.
    TLantraElement* AddElement(std::unique_ptr<TLantraElement> Element);
    void RegisterTableItem(TLantraRenderItem* Item) { FTableItems.push_back(Item); }
    const std::vector<TLantraRenderItem*>& TableItems() const { return FTableItems; }
    void InvalidateStyles() { FStylesInvalid = true; }
    bool StylesInvalid() const { return FStylesInvalid; }

    // A font for the description, created once per cache key through the host.
    TLantraFontHandle GetFont(const TLantraFontDescription& Description, TLantraFontMetrics& Metrics);

private:
    struct TFontEntry { TLantraFontHandle Font; TLantraFontMetrics Metrics; };

    TLantraContainer* FContainer;
    int FMode = 0;
    bool FStylesInvalid = false;
    std::vector<std::unique_ptr<TLantraElement>> FElements;
    std::vector<TLantraRenderItem*> FTableItems;
    std::map<std::string, TFontEntry> FFonts;
};

} // namespace lantra
