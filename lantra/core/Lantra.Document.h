#pragma once
// One page of the engine: the flat element list that owns every node, the root, the host
// container, the document mode, the font table, the author style-sheet texts, the change protocol
// towards the owning view, and the interaction state: hover, press and focus, Tab navigation, the
// text selection and its text. Building from HTML and the style sheets live in the HTML layer
// (Lantra.HtmlDocument), which derives this class; the render tree reaches it through the hit-test
// hook.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "Lantra.CssLength.h"
#include "Lantra.FontDescription.h"
#include "Lantra.Types.h"

namespace lantra {

class TLantraContainer;
class TLantraCssProperties;
class TLantraElement;
class TLantraRenderItem;
class TLantraCanvas;

using TLantraFontHandle = uintptr_t;

// An author style-sheet text registered by a style or link element.
struct TLantraCssText {
    std::string Text, BaseUrl, Media;
};

// What the render tree finds under a point: the element of the topmost box and, for a text run,
// the byte offset of the character nearest to the point.
struct TLantraHit {
    TLantraElement* Element = nullptr;
    int32_t Offset = 0;
};
// Document point (X, Y) and view point (VX, VY); installed by the layout that owns the render tree.
using TLantraHitTestHook = std::function<TLantraHit(float X, float Y, float VX, float VY)>;

// The elements a document may hold, besides the anonymous boxes of its render tree: about 6 MB of
// an ordinary page (1 GB) or 1.2 MB of plain text (a run a word), so that a page cannot take the
// machine's memory. SetMaxDocumentElements answers the previous limit.
inline constexpr size_t DefaultMaxDocumentElements = 500000;
size_t SetMaxDocumentElements(size_t Limit);

class TLantraDocument {
public:
    explicit TLantraDocument(TLantraContainer* Container);
    virtual ~TLantraDocument();
    TLantraDocument(const TLantraDocument&) = delete;
    TLantraDocument& operator=(const TLantraDocument&) = delete;

    TLantraContainer* Container() const { return FContainer; }
    // 0 no quirks, 1 quirks, 2 limited quirks.
    int Mode() const { return FMode; }
    void SetMode(int Mode) { FMode = Mode; }
    TLantraElement* Root() const { return FRoot; }
    void SetRoot(TLantraElement* Root) { FRoot = Root; }
    TLantraElement* TitleElement() const { return FTitleElement; }
    void SetTitleElement(TLantraElement* E) { FTitleElement = E; }
    TLantraMediaFeatures Media;

    // Takes ownership of the element.
    // Raises ELantraDocumentTooLarge for an element that is not anonymous beyond the limit.
    TLantraElement* AddElement(std::unique_ptr<TLantraElement> Element);
    // Gives an element whose style was just computed the record of an element with an equal one,
    // so that equal computed styles are held once.
    void ShareEqualCss(TLantraElement& Element);
    // Every element in creation order.
    size_t ElementCount() const { return FElements.size(); }
    TLantraElement* ElementAt(size_t I) const { return FElements[I].get(); }
    // Frees the element and its subtree (children first); the caller detaches it from its parent.
    void RemoveElement(TLantraElement* Element);
    // Drops every reference the document holds to the element, without freeing it.
    void ForgetElement(TLantraElement* Element);
    TLantraElement* GetElementById(const std::string& Id) const;
    TLantraElement* FindAnchor(const std::string& Name) const;
    void SetElementText(TLantraElement* Element, const std::string& Text);

    void RegisterTableItem(TLantraRenderItem* Item) { FTableItems.push_back(Item); }
    const std::vector<TLantraRenderItem*>& TableItems() const { return FTableItems; }
    void ClearTableItems() { FTableItems.clear(); }

    // The render tree and its entry points; the layout's document (the HTML layer) owns the tree,
    // this base has none and measures, renders and paints nothing.
    virtual TLantraRenderItem* RootRender() const { return nullptr; }
    virtual void RebuildRenderTree() {}
    // The width the content needs within MaxWidth (the viewport width when 0 or less).
    virtual float MeasureWidth(float MaxWidth) { return 0; }
    // Lays the document out for Width; the width the root box reports.
    virtual float Render(float Width) { return 0; }
    // Paints with the document origin at (X, Y).
    virtual void Paint(TLantraCanvas* Canvas, const TLantraPosition& Clip, float X, float Y) {}
    // Viewport rectangles of the fixed boxes of the last render.
    void AddFixedBox(const TLantraPosition& Box) { FFixedBoxes.push_back(Box); }
    void ClearFixedBoxes() { FFixedBoxes.clear(); }
    const std::vector<TLantraPosition>& FixedBoxes() const { return FFixedBoxes; }
    // The scrollable size of the laid-out content, valid after Render.
    float ContentWidth = 0, ContentHeight = 0;

    void AddStyleSheet(const std::string& Text, const std::string& BaseUrl, const std::string& Media);
    const std::vector<TLantraCssText>& CssTexts() const { return FCssTexts; }
    void ClearCssTexts() { FCssTexts.clear(); }

    // The change protocol: InvalidateStyles marks the render tree stale once and tells the owner;
    // Changed runs a full restyle at once.
    std::function<void(TLantraDocument*)> OnChange;
    void InvalidateStyles();
    bool StylesInvalid() const { return FStylesInvalid; }
    void ClearStylesInvalid() { FStylesInvalid = false; }
    void Changed();
    bool Refreshing() const { return FRefreshing; }
    // The full restyle; the HTML document, which holds the style sheets, implements it.
    virtual void Restyle() {}
    // Restyles in place the elements whose dynamic pseudo-classes now match differently.
    virtual bool RefreshDynamicStyles() { return false; }

    // A font for the description, created once per cache key through the host.
    TLantraFontHandle GetFont(const TLantraFontDescription& Description, TLantraFontMetrics& Metrics);
    float ToPixels(const TLantraCssLength& Length, const TLantraFontMetrics& Metrics, float PercentBase) const;
    bool LangMatches(const std::string& Lang) const;

    // Pointer and keyboard; each answers whether a state, the focus or the selection changed.
    TLantraHitTestHook HitTestHook;
    // The text element under a point and the byte offset nearest to it, for the selection; the
    // render tree installs it (HitTestHook names boxes, not text runs). Without it the selection takes
    // what HitTestHook finds.
    TLantraHitTestHook TextHitTestHook;
    bool MouseMove(float X, float Y, float VX, float VY);
    bool MouseLeave();
    bool MouseDown(bool Double, float X, float Y, float VX, float VY);
    bool MouseUp(float X, float Y, float VX, float VY);
    bool KeyDown(uint16_t Key, int32_t Shift);
    bool TextInput(const std::string& Text);
    bool FocusedDblClick();
    bool FocusedMouseDrag(float X, float Y);
    // The caret of the focused text field in document coordinates (the HTML layer knows the
    // fields); false when no field has the focus.
    virtual bool GetCaretRect(float& X, float& Y, float& Height) const { return false; }
    TLantraElement* HoverElement() const { return FHover; }
    TLantraElement* ActiveElement() const { return FActive; }
    TLantraElement* FocusedElement() const { return FFocused; }
    float PressX() const { return FPressX; }
    float PressY() const { return FPressY; }
    void SetFocusedElement(TLantraElement* Element);
    bool FocusNext(bool Wrap);
    bool FocusPrevious(bool Wrap);

    // Selection over text elements, by byte offsets into their own text.
    int32_t StartSelection(float X, float Y, float VX, float VY);
    bool ExtendSelection(float X, float Y, float VX, float VY);
    bool ExtendWordSelection(float X, float Y, float VX, float VY);
    bool SelectWordAt(float X, float Y);
    void EndSelection() { FSelecting = false; }
    void SelectAll();
    void ClearSelection();
    bool HasSelection() const { return !FSelected.empty(); }
    bool GetSelectionRange(const TLantraElement* Element, int32_t& Start, int32_t& End) const;
    std::string GetSelectedText() const;
    // The element forms of the pointer selection, for callers that know the text position.
    void StartSelectionAt(TLantraElement* Element, int32_t Offset);
    bool ExtendSelectionTo(TLantraElement* Element, int32_t Offset);

protected:
    // Empties the element list (every element freed) and clears the references into it.
    void FreeElements();
    // Frees the elements for which Drop answers true, after clearing the references to them.
    void DropElements(const std::function<bool(TLantraElement*)>& Drop);
    bool FRefreshing = false;

private:
    struct TFontEntry {
        TLantraFontHandle Font;
        TLantraFontMetrics Metrics;
    };

    TLantraContainer* FContainer;
    int FMode = 0;
    bool FStylesInvalid = false;
    TLantraElement* FRoot = nullptr;
    TLantraElement* FTitleElement = nullptr;
    std::vector<std::unique_ptr<TLantraElement>> FElements;
    // The shareable computed records of the elements by hash; weak, so a record goes with the
    // last element holding it.
    std::unordered_multimap<size_t, std::weak_ptr<TLantraCssProperties>> FCssRecords;
    std::vector<TLantraRenderItem*> FTableItems;
    std::vector<TLantraPosition> FFixedBoxes;
    std::map<std::string, TFontEntry> FFonts;
    std::vector<TLantraCssText> FCssTexts;

    TLantraElement* FHover = nullptr;
    TLantraElement* FActive = nullptr;
    TLantraElement* FFocused = nullptr;
    float FPressX = 0, FPressY = 0;

    TLantraElement* FSelStart = nullptr;
    TLantraElement* FSelEnd = nullptr;
    TLantraElement* FWordAnchor = nullptr;
    int32_t FSelStartOffset = 0, FSelEndOffset = 0;
    int32_t FSelStartIndex = -1, FSelEndIndex = -1;
    bool FSelecting = false;
    std::unordered_set<const TLantraElement*> FSelected;

    TLantraHit HitAt(float X, float Y, float VX, float VY) const;
    TLantraHit TextHitAt(float X, float Y, float VX, float VY) const;
    int64_t IndexOf(const TLantraElement* E) const;
    void UpdateSelectionSet();
    bool IsFocusable(const TLantraElement* E) const;
    bool FocusFirstIn(int64_t From, int64_t To, int Step);
};

} // namespace lantra
