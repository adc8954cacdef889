#include "Lantra.Document.h"

#include "Lantra.Container.h"
#include "Lantra.Element.h"

namespace lantra {

TLantraDocument::TLantraDocument(TLantraContainer* Container) : FContainer(Container) {}

TLantraDocument::~TLantraDocument()
{
    if (FContainer)
        for (const auto& F : FFonts)
            if (F.second.Font) FContainer->DeleteFont(F.second.Font);
}

TLantraElement* TLantraDocument::AddElement(std::unique_ptr<TLantraElement> Element)
{
    FElements.push_back(std::move(Element));
    return FElements.back().get();
}

TLantraFontHandle TLantraDocument::GetFont(const TLantraFontDescription& Description, TLantraFontMetrics& Metrics)
{
    const std::string Key = Description.CacheKey();
    const auto It = FFonts.find(Key);
    if (It != FFonts.end()) {
        Metrics = It->second.Metrics;
        return It->second.Font;
    }
    TFontEntry E{0, {}};
    if (FContainer) E.Font = FContainer->CreateFont(Description, this, E.Metrics);
    FFonts.emplace(Key, E);
    Metrics = E.Metrics;
    return E.Font;
}

} // namespace lantra
