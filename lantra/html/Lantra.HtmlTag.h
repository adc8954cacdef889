#pragma once
// The element of every HTML start tag and the base of the specialised element classes: tag, id
// and class atoms, attributes, the element's declared style block, its pseudo-class states and
// counter bookkeeping; right-to-left selector matching; the cascade inside the element
// (rules matched and recorded, presentational attributes, the style attribute, rebuilding after a
// state change); state changes along the ancestor chain and click bubbling.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Lantra.CssSelector.h"
#include "Lantra.Element.h"
#include "Lantra.Style.h"

namespace lantra {

class TLantraCanvas;
class TLantraContainer;
class TLantraControlHost;
struct TLantraCornerRadii;

// Bits of a match result.
enum : int32_t { smMatch = 1, smPseudoSkipped = 2, smBefore = 16, smAfter = 32 };

class TLantraHtmlTag : public TLantraElement {
public:
    explicit TLantraHtmlTag(TLantraDocument* Document);
    ~TLantraHtmlTag() override;
    // An anonymous box for layout: styled from StyleText, parented but not a child of Parent.
    static std::unique_ptr<TLantraHtmlTag> CreateAnonymous(TLantraElement* Parent, const std::string& StyleText);

    // Element protocol.
    void SelectAll(const TLantraCssSelector& Selector, std::vector<TLantraElement*>& List) override;
    bool AppendChild(TLantraElement* Child) override;
    bool InsertChildBefore(TLantraElement* Child, TLantraElement* Before) override;
    bool RemoveChild(TLantraElement* Child) override;
    void ClearChildren() override;
    int32_t IdAtom() const override { return FIdAttrAtom; }
    int32_t TagId() const override { return FTagAtom; }
    std::string TagName() const override;
    void SetTagName(const std::string& Name) override;
    void SetAttr(const std::string& Name, const std::string& Value) override;
    std::string GetAttr(const std::string& Name, const std::string& Default) const override;
    void ApplyStyleSheet(const TLantraStylesheet& Sheet) override;
    void RefreshStyles() override;
    void ComputeStyles(bool Recursive) override;
    int32_t SelectAny(const TLantraSelectorList& Selectors, bool ApplyPseudo) override;
    int32_t Select(const TLantraCssSelector& Selector, bool ApplyPseudo) override;
    int32_t SelectCompound(const TLantraCompoundSelector& Compound, bool ApplyPseudo) override;
    TLantraElement* FindAncestor(const TLantraCssSelector& Selector, bool ApplyPseudo, bool* Dependent) override;
    TLantraElement* FindAdjacentSibling(TLantraElement* Child, const TLantraCssSelector& Selector, bool ApplyPseudo,
                                        bool* Dependent) override;
    TLantraElement* FindSibling(TLantraElement* Child, const TLantraCssSelector& Selector, bool ApplyPseudo,
                                bool* Dependent) override;
    bool SetPseudoClass(int32_t Atom, bool On) override;
    bool OnMouseOver() override;
    bool OnMouseLeave() override;
    bool OnLButtonDown() override;
    bool OnLButtonUp(bool Click) override;
    bool OnClick() override;
    void GetText(std::string& Text) const override;
    void SetInnerText(const std::string& Text) override;
    void ParseAttributes() override;
    void GetContentSize(TLantraSizeF& Size, float AvailableWidth) override;
    void AddStyle(const TLantraStyle& Style) override;
    bool IsNthChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                    const TLantraSelectorList* List) override;
    bool IsNthLastChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                        const TLantraSelectorList* List) override;
    bool IsOnlyChild(const TLantraElement* Child, bool OfType) override;
    const TLantraBackground* GetBackground(bool OwnOnly) const override;
    // Clip with no area means the whole element is painted.
    void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) override;
    void DrawBackground(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                        float Y) override;
    void DrawListMarker(TLantraCanvas* Canvas, const TLantraPosition& Content, TLantraRenderItem* Item);
    // The inline form of DrawBackground: background, borders and text decorations per line
    // fragment (and per cell of a table row).
    void DrawFragments(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y);
    void ResetStyleData() override;
    std::string DumpName() const override;
    TLantraStyle* DeclaredStyle() const override { return FOwnStyle.get(); }

    // The presentational attributes of this element alone (ParseAttributes adds the descent into
    // the children; a refresh calls only this).
    virtual void MapAttributes() {}

    const std::vector<std::string>& ClassNames() const { return FClassNames; }
    const std::vector<int32_t>& ClassAtoms() const { return FClassAtoms; }
    const std::map<std::string, std::string>& Attributes() const { return FAttributes; }
    void RemoveAttr(const std::string& Name) { FAttributes.erase(Name); }
    bool HasAttr(const std::string& Name) const { return FAttributes.count(Name) > 0; }
    const std::vector<int32_t>& States() const { return FStates; }
    bool HasState(int32_t Atom) const;
    TLantraStyle& OwnStyle() { return *FOwnStyle; }

    int32_t ChildIndex(const TLantraElement* Child);
    bool InQuirksMode() const;
    TLantraContainer* GetContainer() const;
    // The container as a host of the engine's own controls, and its canvas; nil under a container
    // that is none.
    TLantraControlHost* ControlHost() const;
    TLantraCanvas* HostCanvas() const;
    // Item's content box moved by (X, Y), for a control's own drawing; false when it is empty or
    // a given clip misses it.
    static bool ControlBox(const TLantraPosition& Clip, const TLantraRenderItem* Item, float X, float Y,
                           TLantraPosition& Box);
    // The first steps of a control's Draw: the box's CSS painting (Draw of this class), then the
    // host canvas and the content box (ControlBox) the control draws itself into; nil when it
    // draws nothing more.
    TLantraCanvas* DrawControlBase(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                                   float Y, TLantraPosition& Box);
    // The author styled the box: a border style above hidden (computed or declared on the left
    // side), or a background colour (computed with some alpha, or declared).
    bool HasAuthorBorder() const;
    bool HasAuthorBackground() const;
    // A control's corners: Default on all of them unless the author gave a radius, which is then
    // resolved against the padding box.
    TLantraCornerRadii ControlRadii(float Default, const TLantraPosition& PaddingBox) const;
    // The width of a control's own frame: the left border's width (at least 1) under an author
    // border, else 1.
    float ControlFrameWidth() const;
    bool LangMatches(const std::string& Lang) const;
    bool IsFormControl() const;
    bool IsDisabled() const;
    bool IsEmpty() const;
    TLantraElement* GetBefore(bool Create);
    TLantraElement* GetAfter(bool Create);
    std::string ListMarkerText(int32_t Index) const;

    // The cascade's steps.
    void ApplyMatchedRule(TLantraCssSelector& Rule);
    void ApplyCounters(const TLantraStyle& Style);
    void WithdrawCounters();
    void RestoreCounters();

    // Presentational attributes into the element's own style.
    static bool ParseIntegerAttribute(const std::string& Text, int32_t& Value);
    static bool ParseLengthAttribute(const std::string& Text, float& Value, bool& Percent);
    static bool ParseNonZeroLengthAttribute(const std::string& Text, float& Value, bool& Percent);
    bool MapPixelAttribute(int32_t Property, const std::string& Text);
    void MapPixelAttributeOr(int32_t Property, const std::string& Text, int32_t Default);
    bool MapLengthAttribute(int32_t Property, const std::string& Text);
    bool MapNonZeroLengthAttribute(int32_t Property, const std::string& Text);
    void MapAlignAttribute(const std::string& Text);
    // A CSS value text for the property; an empty text adds nothing.
    void MapProperty(int32_t Property, const std::string& Value);
    void MapColorAttribute(int32_t Property, const std::string& Text);
    // The attribute's value, "" when absent.
    std::string Attr(const std::string& Name) const { return GetAttr(Name, std::string()); }

private:
    int32_t FTagAtom = -1;
    int32_t FIdAttrAtom = -1;
    std::vector<std::string> FClassNames;
    std::vector<int32_t> FClassAtoms;
    std::unique_ptr<TLantraStyle> FOwnStyle;
    std::map<std::string, std::string> FAttributes;
    std::vector<int32_t> FStates;
    std::unique_ptr<std::map<int32_t, int32_t>> FCounterIncrements, FCounterResets, FParkedResets;
    bool FCountersWithdrawn = false;
    int32_t FChildCursor = 0;
    // 1-based positions of the children among those that count in position tests (0 for the
    // others), and their number; rebuilt after the children change.
    std::vector<int32_t> FPositions;
    int32_t FPositionCount = 0;
    bool FPositionsValid = false;

    int32_t PlainPosition(const TLantraElement* Child, bool FromEnd);

    bool PseudoClassMatches(const TLantraAttrSelector& S);
    bool AttributeMatches(const TLantraAttrSelector& S) const;
    bool CountsForNth(const TLantraElement* C, const TLantraElement* Child, bool OfType,
                      const TLantraSelectorList* List);
    void MapLengthToken(int32_t Property, float Value, bool Percent, bool Integer);
};

// Integer lists kept sorted for the class tests.
bool IntListContains(const std::vector<int32_t>& List, int32_t Value);
bool IntListSortedContains(const std::vector<int32_t>& List, int32_t Value);
void IntListSort(std::vector<int32_t>& List);

// Children stepped over by the sibling and position tests of this thread, for linearity checks.
uint64_t SiblingWalkSteps();

inline TLantraHtmlTag* AsHtmlTag(TLantraElement* E)
{
    return dynamic_cast<TLantraHtmlTag*>(E);
}

// The anonymous element of a render-tree box: CreateAnonymous, owned by the parent's document.
TLantraElement* CreateAnonymousElement(TLantraElement* Parent, const std::string& StyleText);

} // namespace lantra
