#pragma once
// Inline content inside an inline formatting context: the box of an inline element (a span, an
// anchor), which has no rectangle of its own but one fragment per line it touches, and the text
// run of a text element, a byte range of its text. A run broken inside a word at a line end is
// cut, and the rest continues in a run linked to it; the context merges them back before its
// next pass.

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Lantra.Document.h"
#include "Lantra.RenderItem.h"

namespace lantra {

class TLantraRenderInline : public TLantraRenderItem {
public:
    using TLantraRenderItem::TLantraRenderItem;

    // The distance from the top of the font box to its baseline.
    float ContentFirstBaseline() override;
    float ContentLastBaseline() override;
    TLantraRenderItemPtr Clone() const override;
    void GetFragmentRects(std::vector<TLantraPosition>& Rects) const override;
    void AddFragmentRect(const TLantraPosition& Rect) override { FFragments.push_back(Rect); }
    void ClearFragmentRects() override { FFragments.clear(); }
    // A text run moves itself; a plain inline box only its fragments, as the lines never place it.
    void MoveY(float Dy) override;

    // One margin-box part per line, in the inline formatting context's content coordinates.
    const std::vector<TLantraPosition>& FragmentRects() const { return FFragments; }

private:
    std::vector<TLantraPosition> FFragments;
};

class TLantraRenderText : public TLantraRenderInline {
public:
    static constexpr int32_t ToTheEnd = std::numeric_limits<int32_t>::max();

    using TLantraRenderInline::TLantraRenderInline;

    TLantraRenderItemPtr Clone() const override;

    // Byte offsets into the element's shown text; End is ToTheEnd for a run reaching the end.
    int32_t TextStart() const { return FStart; }
    int32_t TextEnd() const { return FEnd; }
    bool IsWhole() const { return FStart == 0 && FEnd == ToTheEnd; }
    TLantraRenderText* Previous() const { return FPrevious; }
    TLantraRenderText* Next() const { return FNext; }
    void GetText(std::string& Text) const;

    // The width of the bytes [From, To) of Text in the element's font.
    float MeasureText(std::string_view Text, size_t From, size_t To) const;
    float FirstGraphemeWidth() const;
    // The largest grapheme-cluster boundary P in (From, To] whose prefix [From, P) is no wider than
    // MaxWidth, and at least one cluster; Width receives the prefix's width. The number of
    // measurements grows with the logarithm of the length.
    size_t FitText(std::string_view Text, size_t From, size_t To, float& Width, float MaxWidth) const;
    // Shortens the run to what fits MaxWidth (its box width becomes the fitted width) and answers
    // the continuation appended to the parent's children; nil when it all fits.
    TLantraRenderText* SplitAt(float MaxWidth);
    // Gives this continuation's bytes back to the run it was split from and frees this run through
    // its parent. Continuations must merge back in the reverse order of their making.
    void MergeBack();
    // This run or one of its continuations, whichever has its vertical centre nearest to Y (the
    // earlier on a tie).
    TLantraRenderText* NearestFragment(float Y);

private:
    int32_t FStart = 0;
    int32_t FEnd = ToTheEnd;
    TLantraRenderText* FPrevious = nullptr;
    TLantraRenderText* FNext = nullptr;
};

// The document position of the origin that Item's Pos is relative to: its ancestors' positions
// less their scroll offsets. Table rows and row groups add nothing, as a table places its rows,
// groups and cells in its own content coordinates.
TLantraPointF ParentContentOrigin(const TLantraRenderItem& Item);

// The text element under a document point, or failing that the visible text run nearest to it,
// with the byte offset (into the element's shown text) of the character boundary nearest to the
// point; no element when the tree holds no text.
TLantraHit TextHitAt(TLantraRenderItem& Root, float X, float Y);

} // namespace lantra
