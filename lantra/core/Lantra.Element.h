#pragma once
// Base of every node of the engine's document tree. It holds the tree links, the computed style,
// the render items that show the node, the rules that matched it and its CSS counters, and
// declares the virtual operations through which document, matcher, cascade, layout and input
// talk to a node; the element classes override them.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Lantra.Types.h"

namespace lantra {

class TLantraDocument;
class TLantraRenderItem;
class TLantraCssProperties;
class TLantraCssSelector;
class TLantraCompoundSelector;
class TLantraStylesheet;
class TLantraStyle;
class TLantraBackground;
class TLantraCanvas;

using TLantraCssSelectorRefs = std::vector<TLantraCssSelector*>;

// A rule that matched the element or was set aside for a pseudo-class, and whether it applied;
// the style layer re-evaluates these on dynamic changes.
class TLantraUsedSelector {
public:
    TLantraUsedSelector(TLantraCssSelector* S, bool A) : Selector(S), Applied(A) {}

    TLantraCssSelector* Selector;
    bool Applied;
};
using TLantraSelectorList = std::vector<std::unique_ptr<TLantraCssSelector>>;

class TLantraElement {
public:
    explicit TLantraElement(TLantraDocument* Document);
    virtual ~TLantraElement();
    TLantraElement(const TLantraElement&) = delete;
    TLantraElement& operator=(const TLantraElement&) = delete;

    TLantraElement* Parent() const { return FParent; }
    void SetParent(TLantraElement* P) { FParent = P; }
    TLantraDocument* Document() const { return FDocument; }
    const std::vector<TLantraElement*>& Children() const { return FChildren; }
    std::vector<TLantraElement*>& ChildList() { return FChildren; }
    const TLantraCssProperties& Css() const { return *FCss; }
    // A record shared with other elements is copied before it is written.
    TLantraCssProperties& CssWritable();
    // Takes Record as this element's own until it is written; false (and nothing shared) for a
    // record that may not be shared (TLantraCssProperties::Shareable).
    bool ShareCss(const std::shared_ptr<TLantraCssProperties>& Record);
    const std::shared_ptr<TLantraCssProperties>& CssRecord() const { return FCss; }
    const std::vector<TLantraRenderItem*>& Renders() const { return FRenders; }
    std::vector<std::unique_ptr<TLantraUsedSelector>>* UsedSelectors() { return FUsedSelectors.get(); }
    std::vector<std::unique_ptr<TLantraUsedSelector>>& EnsureUsedSelectors();

    bool IsAnonymous = false;

    bool IsRoot() const { return FParent == nullptr; }
    bool InNormalFlow() const;
    bool IsInlineLevel() const;
    bool IsAtomicInline() const;
    bool IsBlockLevel() const;
    bool IsPositioned() const;
    bool IsFloated() const;
    bool EstablishesBlockContext() const;
    bool IsInsignificant() const;
    void AddRender(TLantraRenderItem* Item) { FRenders.push_back(Item); }
    TLantraRenderItem* FirstRender() const { return FRenders.empty() ? nullptr : FRenders.front(); }
    TLantraElement* CreateBefore();
    TLantraElement* CreateAfter();

    std::string GetCounterText(const std::string& Name, const std::string& ListStyle) const;
    std::string GetCountersText(const std::vector<std::string>& Args) const;
    void IncrementCounter(int32_t NameId, int32_t By);
    void ResetCounter(int32_t NameId, int32_t Value);
    void FreeUsedSelectors();
    void FreeCounters() { FCounters.reset(); }
    // The counter held in this element's own table.
    bool OwnCounter(int32_t NameId, int32_t& Value) const;
    void RemoveOwnCounter(int32_t NameId)
    {
        if (FCounters) FCounters->erase(NameId);
    }
    bool IsAncestorOf(const TLantraElement* Other) const;
    std::string TextContent() const;

    // Virtual operations; the base answers neutrally.
    virtual void SelectAll(const TLantraCssSelector& Selector, std::vector<TLantraElement*>& List) {}
    virtual bool AppendChild(TLantraElement* Child) { return false; }
    virtual bool InsertChildBefore(TLantraElement* Child, TLantraElement* Before) { return false; }
    virtual bool RemoveChild(TLantraElement* Child) { return false; }
    virtual void ClearChildren() {}
    virtual int32_t IdAtom() const { return -1; }
    virtual int32_t TagId() const { return -1; }
    virtual std::string TagName() const { return {}; }
    virtual void SetTagName(const std::string& Name) {}
    virtual void SetData(const std::string& Text) {}
    virtual void SetAttr(const std::string& Name, const std::string& Value) {}
    virtual std::string GetAttr(const std::string& Name, const std::string& Default) const { return Default; }
    virtual void ApplyStyleSheet(const TLantraStylesheet& Sheet) {}
    virtual void RefreshStyles() {}
    virtual void ComputeStyles(bool Recursive) {}
    virtual int32_t SelectAny(const TLantraSelectorList& Selectors, bool ApplyPseudo) { return 0; }
    virtual int32_t Select(const TLantraCssSelector& Selector, bool ApplyPseudo) { return 0; }
    virtual int32_t SelectCompound(const TLantraCompoundSelector& Compound, bool ApplyPseudo) { return 0; }
    virtual TLantraElement* FindAncestor(const TLantraCssSelector& Selector, bool ApplyPseudo, bool* Flag)
    {
        return nullptr;
    }
    virtual TLantraElement* FindAdjacentSibling(TLantraElement* Child, const TLantraCssSelector& Selector,
                                                bool ApplyPseudo, bool* Flag)
    {
        return nullptr;
    }
    virtual TLantraElement* FindSibling(TLantraElement* Child, const TLantraCssSelector& Selector, bool ApplyPseudo,
                                        bool* Flag)
    {
        return nullptr;
    }
    virtual bool SetPseudoClass(int32_t Id, bool Add) { return false; }
    virtual bool IsWhiteSpace() const { return false; }
    virtual bool IsSpace() const { return false; }
    virtual bool IsComment() const { return false; }
    virtual bool IsBody() const { return false; }
    virtual bool IsBreak() const { return false; }
    // No line break may fall between Previous and this element: they hold one word.
    virtual bool ContinuesWord(const TLantraElement* Previous) const { return false; }
    virtual bool IsText() const { return false; }
    virtual bool IsReplaced() const { return false; }
    virtual bool OnMouseOver() { return false; }
    virtual bool OnMouseLeave() { return false; }
    virtual bool OnLButtonDown() { return false; }
    virtual bool OnLButtonUp(bool IsClick) { return false; }
    virtual bool OnDblClick() { return false; }
    // True when the click was handled; the HTML element bubbles it towards the root.
    virtual bool OnClick() { return false; }
    virtual void OnFocus() {}
    virtual void OnBlur() {}
    virtual bool OnKeyDown(uint16_t Key, int32_t Shift) { return false; }
    virtual bool OnTextInput(const std::string& Text) { return false; }
    virtual bool CanFocus() const { return false; }
    virtual bool OnMouseDrag(float X, float Y) { return false; }
    virtual bool OnMouseWheel(int32_t Delta) { return false; }
    virtual std::string GetCursor(float X, float Y) const;
    virtual void GetText(std::string& Text) const {}
    virtual std::string GetOwnText() const { return {}; }
    virtual void SetInnerText(const std::string& Text) {}
    virtual void ParseAttributes() {}
    virtual void GetContentSize(TLantraSizeF& Size, float MaxWidth) {}
    virtual void AddStyle(const TLantraStyle& Style) {}
    virtual void Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y) {}
    virtual void DrawBackground(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                                float Y)
    {}
    virtual bool IsNthChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                            const TLantraSelectorList* OfSelector)
    {
        return false;
    }
    virtual bool IsNthLastChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                                const TLantraSelectorList* OfSelector)
    {
        return false;
    }
    virtual bool IsOnlyChild(const TLantraElement* Child, bool OfType) { return false; }
    virtual const TLantraBackground* GetBackground(bool ForPropagation) const { return nullptr; }
    // Makes the render items of the element and its subtree; under a parent item the new item is
    // linked there (AddChild), which owns it, otherwise the caller owns it (the document's root
    // item). Nil when the element shows no box.
    virtual TLantraRenderItem* CreateRenderItem(TLantraRenderItem* ParentItem);
    virtual void ClearRenders() { FRenders.clear(); }
    virtual void ResetStyleData() {}
    virtual bool HidesChild(const TLantraElement* Child) const { return false; }
    virtual std::string DumpName() const { return "element"; }
    // The element's declared style block (the cascaded declarations), null for nodes without one.
    // The style computation and var() substitution read it.
    virtual TLantraStyle* DeclaredStyle() const { return nullptr; }

private:
    TLantraElement* FParent = nullptr;
    TLantraDocument* FDocument;
    std::vector<TLantraElement*> FChildren;
    std::shared_ptr<TLantraCssProperties> FCss;
    std::vector<TLantraRenderItem*> FRenders;
    std::unique_ptr<std::vector<std::unique_ptr<TLantraUsedSelector>>> FUsedSelectors;
    std::unique_ptr<std::unordered_map<int32_t, int32_t>> FCounters;

    bool FindCounter(int32_t NameId, const TLantraElement*& Owner, int32_t& Value) const;
    const TLantraElement* FindCounterInSiblings(int32_t NameId) const;
};

// Installed by the layout, which owns the render-item classes: the element's item as
// CreateRenderItem describes it. Without one, elements make no render items.
using TLantraRenderItemFactory = TLantraRenderItem* (*)(TLantraElement* Element, TLantraRenderItem* ParentItem);
extern TLantraRenderItemFactory RenderItemFactory;

// Installed by the HTML layer: an anonymous element under Parent (not in Parent's children) with
// the declarations StyleText and its styles computed, owned by Parent's document.
using TLantraAnonymousElementFactory = TLantraElement* (*)(TLantraElement* Parent, const std::string& StyleText);
extern TLantraAnonymousElementFactory AnonymousElementFactory;

// Installed by the pseudo-element classes; creates a ::before or ::after box and adds it to the
// document's element list.
using TLantraPseudoElementFactory = TLantraElement* (*)(TLantraDocument* Document, bool IsBefore);
extern TLantraPseudoElementFactory PseudoElementFactory;

std::string FormatCounterValue(int32_t Value, const std::string& ListStyle);

} // namespace lantra
