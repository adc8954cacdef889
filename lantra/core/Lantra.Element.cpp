/*
 * Answers layout questions from an element's computed style, links its pseudo-elements and keeps
 * its CSS counters. Elements can hold one style record in common: CssWritable parts them before a
 * write, ShareCss joins them again. Counters live in small per-element tables, and lookups climb
 * from an element through its preceding siblings and ancestors, so results depend on the tree
 * links and on counters being reset and incremented in document order before their text is read.
 */
#include "Lantra.Element.h"

#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.StringId.h"
#include "Lantra.TextBasics.h"

namespace lantra {

TLantraPseudoElementFactory PseudoElementFactory = nullptr;

namespace {

constexpr uint32_t Bit(uint8_t Display)
{
    return 1u << Display;
}

constexpr uint32_t InlineLevelSet = Bit(dispInline) | Bit(dispInlineBlock) | Bit(dispInlineTable) |
                                    Bit(dispInlineText) | Bit(dispInlineFlex) | Bit(dispInlineGrid);
constexpr uint32_t AtomicInlineSet =
    Bit(dispInlineBlock) | Bit(dispInlineTable) | Bit(dispInlineFlex) | Bit(dispInlineGrid);
constexpr uint32_t BlockLevelSet =
    Bit(dispBlock) | Bit(dispListItem) | Bit(dispTable) | Bit(dispFlex) | Bit(dispGrid) | Bit(dispFlowRoot);
// Display values that establish a block context by themselves; EstablishesBlockContext adds the
// cases that depend on the parent, float, position or overflow.
constexpr uint32_t NewContextSet = Bit(dispInlineBlock) | Bit(dispTableCaption) | Bit(dispTableCell) | Bit(dispFlex) |
                                   Bit(dispInlineFlex) | Bit(dispGrid) | Bit(dispInlineGrid) | Bit(dispFlowRoot);
constexpr uint32_t FlexOrGridSet = Bit(dispFlex) | Bit(dispInlineFlex) | Bit(dispGrid) | Bit(dispInlineGrid);

// The range check comes first because shifting a 32-bit value by 32 or more is undefined; a value
// above dispFlowRoot belongs to no set.
bool InSet(uint8_t Display, uint32_t Set)
{
    return Display <= dispFlowRoot && (Bit(Display) & Set) != 0;
}

} // namespace

namespace {

// Every element starts from the initial values; the record is copied when first written.
const std::shared_ptr<TLantraCssProperties>& InitialCss()
{
    // This static keeps its own reference, so an element still on the initial record sees a use
    // count of at least 2 and CssWritable copies instead of changing the defaults for everyone.
    static const std::shared_ptr<TLantraCssProperties> Css = std::make_shared<TLantraCssProperties>();
    return Css;
}

} // namespace

TLantraElement::TLantraElement(TLantraDocument* Document) : FDocument(Document), FCss(InitialCss()) {}

// Fetch the reference anew for each round of writes: once the record has been shared, a write
// through an old reference would reach every element holding it.
TLantraCssProperties& TLantraElement::CssWritable()
{
    if (FCss.use_count() > 1) FCss = FCss->Copy();
    return *FCss;
}

bool TLantraElement::ShareCss(const std::shared_ptr<TLantraCssProperties>& Record)
{
    // On refusal the element keeps the record it had.
    if (!Record || !Record->Shareable()) return false;
    FCss = Record;
    return true;
}

TLantraElement::~TLantraElement() = default;

void TLantraElement::FreeUsedSelectors()
{
    FUsedSelectors.reset();
}

std::vector<std::unique_ptr<TLantraUsedSelector>>& TLantraElement::EnsureUsedSelectors()
{
    if (!FUsedSelectors) FUsedSelectors = std::make_unique<std::vector<std::unique_ptr<TLantraUsedSelector>>>();
    return *FUsedSelectors;
}

// Floats count as in flow here; callers that care ask IsFloated as well.
bool TLantraElement::InNormalFlow() const
{
    return FCss->Display != dispNone && FCss->Position != posAbsolute && FCss->Position != posFixed;
}
bool TLantraElement::IsInlineLevel() const
{
    return InSet(FCss->Display, InlineLevelSet);
}
bool TLantraElement::IsAtomicInline() const
{
    return InSet(FCss->Display, AtomicInlineSet);
}
bool TLantraElement::IsBlockLevel() const
{
    return InSet(FCss->Display, BlockLevelSet);
}
bool TLantraElement::IsPositioned() const
{
    return FCss->Position != posStatic;
}
bool TLantraElement::IsFloated() const
{
    return FCss->Float != efNone;
}
bool TLantraElement::IsInsignificant() const
{
    return IsSpace() || IsComment() || FCss->Display == dispNone;
}

bool TLantraElement::EstablishesBlockContext() const
{
    const TLantraDisplay D = FCss->Display;
    // A plain block directly inside a flex or grid container is an item of it and gets its own
    // context, though dispBlock is not in NewContextSet.
    if (D == dispBlock && FParent && InSet(FParent->FCss->Display, FlexOrGridSet)) return true;
    if (InSet(D, NewContextSet)) return true;
    return IsRoot() || FCss->Float != efNone || FCss->Position == posAbsolute || FCss->Position == posFixed ||
           FCss->Overflow != TLantraOverflow::Visible;
}

// The factory has already put the element into the document's list, which owns it, so only the
// tree link is made here. Each call makes another element.
TLantraElement* TLantraElement::CreateBefore()
{
    TLantraElement* Pseudo = PseudoElementFactory ? PseudoElementFactory(FDocument, true) : nullptr;
    if (!Pseudo) return nullptr;
    if (!FChildren.empty())
        InsertChildBefore(Pseudo, FChildren.front());
    else
        AppendChild(Pseudo);
    return Pseudo;
}

TLantraElement* TLantraElement::CreateAfter()
{
    TLantraElement* Pseudo = PseudoElementFactory ? PseudoElementFactory(FDocument, false) : nullptr;
    if (!Pseudo) return nullptr;
    AppendChild(Pseudo);
    return Pseudo;
}

// Walks up from this element's parent, so it answers true when Other lies above this element; an
// element does not count for itself.
bool TLantraElement::IsAncestorOf(const TLantraElement* Other) const
{
    for (const TLantraElement* E = FParent; E; E = E->FParent)
        if (E == Other) return true;
    return false;
}

std::string TLantraElement::TextContent() const
{
    std::string T;
    GetText(T);
    return T;
}

std::string TLantraElement::GetCursor(float, float) const
{
    return FCss->Cursor;
}

TLantraRenderItemFactory RenderItemFactory = nullptr;
TLantraAnonymousElementFactory AnonymousElementFactory = nullptr;

TLantraRenderItem* TLantraElement::CreateRenderItem(TLantraRenderItem* ParentItem)
{
    return RenderItemFactory ? RenderItemFactory(this, ParentItem) : nullptr;
}

bool TLantraElement::OwnCounter(int32_t NameId, int32_t& Value) const
{
    if (!FCounters) return false;
    const auto It = FCounters->find(NameId);
    if (It == FCounters->end()) return false;
    Value = It->second;
    return true;
}

// Nearest preceding sibling that holds the counter (CSS Lists 3, 4.5 counter scope).
const TLantraElement* TLantraElement::FindCounterInSiblings(int32_t NameId) const
{
    if (!FParent) return nullptr;
    const auto& Sib = FParent->FChildren;
    // Finds this element's own index, then searches backwards from it. An element missing from its
    // parent's list, as an anonymous one is, leaves the index at the end, so all the children are
    // searched.
    size_t i = 0;
    while (i < Sib.size() && Sib[i] != this) ++i;
    int32_t V;
    while (i-- > 0)
        if (Sib[i]->OwnCounter(NameId, V)) return Sib[i];
    return nullptr;
}

// At each level the element's own table wins over its preceding siblings, and both win over the
// parent level. A miss leaves Owner null and Value 0.
bool TLantraElement::FindCounter(int32_t NameId, const TLantraElement*& Owner, int32_t& Value) const
{
    for (const TLantraElement* E = this; E; E = E->FParent) {
        if (E->OwnCounter(NameId, Value)) {
            Owner = E;
            return true;
        }
        if (const TLantraElement* S = E->FindCounterInSiblings(NameId)) {
            S->OwnCounter(NameId, Value);
            Owner = S;
            return true;
        }
    }
    Owner = nullptr;
    Value = 0;
    return false;
}

void TLantraElement::IncrementCounter(int32_t NameId, int32_t By)
{
    const TLantraElement* Owner;
    int32_t Value;
    if (FindCounter(NameId, Owner, Value)) {
        (*const_cast<TLantraElement*>(Owner)->FCounters)[NameId] = Value + By;
        return;
    }
    // Implicit reset: on the parent, or for a pseudo-element on its owner's parent.
    TLantraElement* Target = this;
    // With no counter in scope, a first list item incrementing by 1 stores 1 on its parent; the
    // second item finds it there and makes it 2. A pseudo-element starts one level higher,
    // otherwise the counter would sit on its owner, out of reach of the owner's following
    // siblings' parent.
    const int32_t Tag = TagId();
    if (Tag == lsid__tag_before || Tag == lsid__tag_after) {
        if (!FParent) return;
        Target = FParent;
    }
    // An element without a parent holds the counter itself.
    if (Target->FParent) Target = Target->FParent;
    Target->ResetCounter(NameId, By);
}

// Overwrites a value already in this element's table; counters of the same name on other elements
// stay as they are.
void TLantraElement::ResetCounter(int32_t NameId, int32_t Value)
{
    if (!FCounters) FCounters = std::make_unique<std::unordered_map<int32_t, int32_t>>();
    (*FCounters)[NameId] = Value;
}

std::string TLantraElement::GetCounterText(const std::string& Name, const std::string& ListStyle) const
{
    const TLantraElement* Owner;
    int32_t Value;
    // The result can be ignored because a miss sets Value to 0, which is then formatted like any
    // other value.
    FindCounter(StringIdOf(Name), Owner, Value);
    return FormatCounterValue(Value, ListStyle);
}

// Args holds the counter name, the quoted separator and optionally the list style; with fewer than
// two the text is empty.
std::string TLantraElement::GetCountersText(const std::vector<std::string>& Args) const
{
    if (Args.size() < 2) return {};
    const int32_t NameId = StringIdOf(Args[0]);
    const std::string Separator = TrimChars(Args[1], "\"'");
    const std::string Style = Args.size() > 2 ? TrimChars(Args[2], WhiteSpaceChars) : std::string();
    std::vector<int32_t> Values;
    for (const TLantraElement* E = this; E; E = E->FParent) {
        int32_t V;
        // Each level adds at most one value, its own or else that of the nearest preceding
        // sibling.
        if (E->OwnCounter(NameId, V))
            Values.push_back(V);
        else if (const TLantraElement* S = E->FindCounterInSiblings(NameId)) {
            S->OwnCounter(NameId, V);
            Values.push_back(V);
        }
    }
    if (Values.empty()) return FormatCounterValue(0, Style);
    std::string R;
    // Values were gathered innermost first, so they are written backwards: {3, 1} with the
    // separator "." gives "1.3".
    for (size_t i = Values.size(); i-- > 0;) {
        R += FormatCounterValue(Values[i], Style);
        if (i > 0) R += Separator;
    }
    return R;
}

std::string FormatCounterValue(int32_t Value, const std::string& ListStyle)
{
    const int32_t K = KeywordIndex(ListStyle, ListStyleTypeKeywords);
    // A style that is not among the keywords falls back to plain decimal.
    if (K < 0) return std::to_string(Value);
    return FormatListMarker(Value, static_cast<uint8_t>(K));
}

} // namespace lantra
