/*
 * Owns a document's elements in one flat list and turns pointer, keyboard and selection input into
 * state on them. The list order drives focus movement, selection ranges and the text that is
 * copied out. Hover, focus, selection and root are plain pointers into the list, so they must be
 * cleared before an element is destroyed. Pointer events find their element through the hit test
 * hook, change pseudo-classes along the parent chain and then refresh the dynamic styles once if
 * something changed. The document also caches fonts and lets elements with equal computed styles
 * share one record.
 */
#include "Lantra.Document.h"

#include <algorithm>
#include <utility>

#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Element.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

// A is a proper ancestor of E.
bool HasAncestor(const TLantraElement* E, const TLantraElement* A)
{
    // A null E has no ancestors and gives false. MouseMove relies on this: when the pointer leaves
    // every element, the whole old chain loses its hover state.
    for (const TLantraElement* P = E ? E->Parent() : nullptr; P; P = P->Parent())
        if (P == A) return true;
    return false;
}

// Reads the whole parent chain, starting with the element itself, because a child of a hidden
// element can still have another display value of its own.
bool HiddenByDisplay(const TLantraElement* E)
{
    for (; E; E = E->Parent())
        if (E->Css().Display == dispNone) return true;
    return false;
}

// Lets the lookups by id and by name pass over generated boxes.
bool IsPseudoOrAnonymous(const TLantraElement* E)
{
    const int32_t T = E->TagId();
    return T == -1 || T == lsid__tag_before || T == lsid__tag_after;
}

// Counts the chars of the std::string. Selection offsets use the same unit, since they are
// compared with this and used to cut the text.
int32_t OwnTextLength(const TLantraElement* E)
{
    return static_cast<int32_t>(E->GetOwnText().size());
}

} // namespace

TLantraDocument::TLantraDocument(TLantraContainer* Container) : FContainer(Container) {}

// Elements go first, because their styles hold font handles. A handle of 0 stands for a font that
// was not created and is skipped.
TLantraDocument::~TLantraDocument()
{
    FreeElements();
    if (FContainer)
        for (const auto& F : FFonts)
            if (F.second.Font) FContainer->DeleteFont(F.second.Font);
}

// The plain pointers are reset before the list is cleared, so none of them is left pointing at a
// destroyed element.
void TLantraDocument::FreeElements()
{
    FHover = FActive = FFocused = nullptr;
    FSelStart = FSelEnd = FWordAnchor = nullptr;
    FSelected.clear();
    FRoot = FTitleElement = nullptr;
    FElements.clear();
    FCssRecords.clear();
}

namespace {

// Shared by all documents in the program, not kept per document.
size_t MaxDocumentElements = DefaultMaxDocumentElements;

} // namespace

// Returns the previous limit so that a caller can put it back. The new value is tested at the next
// AddElement; elements already added stay.
size_t SetMaxDocumentElements(size_t Limit)
{
    return std::exchange(MaxDocumentElements, Limit);
}

// Takes ownership and appends. The returned pointer stays valid while the list grows, because the
// vector moves the unique_ptr and not the element. Anonymous boxes skip the limit test but still
// count in the size it looks at. If it throws, the element is destroyed with the parameter.
TLantraElement* TLantraDocument::AddElement(std::unique_ptr<TLantraElement> Element)
{
    // Anonymous boxes are made while the render tree is built and are bounded by the elements.
    if (!Element->IsAnonymous && FElements.size() >= MaxDocumentElements)
        throw ELantraDocumentTooLarge(MaxDocumentElements);
    FElements.push_back(std::move(Element));
    return FElements.back().get();
}

// Switches the element to a living record equal to its own, or else registers its own record for
// later elements to find. The table holds weak references, so it keeps no record alive. A record
// changed after registration sits under its old hash, but SameAs compares current contents, so the
// worst outcome is a missed share.
void TLantraDocument::ShareEqualCss(TLantraElement& Element)
{
    const std::shared_ptr<TLantraCssProperties> Own = Element.CssRecord();
    if (!Own->Shareable()) return;
    const size_t H = Own->Hash();
    auto [It, End] = FCssRecords.equal_range(H);
    // Different records can have the same hash, so the whole range is searched. Dead entries met
    // on the way are erased; erase returns the next position and leaves End valid.
    while (It != End) {
        const std::shared_ptr<TLantraCssProperties> R = It->second.lock();
        if (!R) {
            It = FCssRecords.erase(It);
            continue;
        }
        // The record is already registered; going on could add it a second time.
        if (R == Own) return;
        if (R->SameAs(*Own)) {
            Element.ShareCss(R);
            return;
        }
        ++It;
    }
    FCssRecords.emplace(H, Own);
}

// Linear search, giving -1 for an element that is not in the list. The position is what orders
// elements for focus and selection.
int64_t TLantraDocument::IndexOf(const TLantraElement* E) const
{
    for (size_t I = 0; I < FElements.size(); ++I)
        if (FElements[I].get() == E) return static_cast<int64_t>(I);
    return -1;
}

// Clears references without sending blur or mouse events. If one end of the selection goes,
// GetSelectionRange returns false for every element, even for those still in FSelected.
void TLantraDocument::ForgetElement(TLantraElement* E)
{
    if (FHover == E) FHover = nullptr;
    if (FActive == E) FActive = nullptr;
    if (FFocused == E) FFocused = nullptr;
    if (FSelStart == E) FSelStart = nullptr;
    if (FSelEnd == E) FSelEnd = nullptr;
    if (FWordAnchor == E) FWordAnchor = nullptr;
    if (FTitleElement == E) FTitleElement = nullptr;
    if (FRoot == E) FRoot = nullptr;
    FSelected.erase(E);
}

// Works in three steps: ask Drop about each element while all are alive, clear the references to
// the chosen ones, then destroy them. Calling Drop during the erase could make it look at elements
// already freed. The remaining elements keep their order.
void TLantraDocument::DropElements(const std::function<bool(TLantraElement*)>& Drop)
{
    std::unordered_set<TLantraElement*> Gone;
    for (const auto& E : FElements)
        if (Drop(E.get())) Gone.insert(E.get());
    if (Gone.empty()) return;
    for (TLantraElement* E : Gone) ForgetElement(E);
    FElements.erase(std::remove_if(FElements.begin(), FElements.end(),
                                   [&](const std::unique_ptr<TLantraElement>& E) { return Gone.count(E.get()) > 0; }),
                    FElements.end());
}

void TLantraDocument::RemoveElement(TLantraElement* Element)
{
    if (!Element) return;
    // Walked with a stack: programmatic trees are not bound by the parser's nesting cap.
    std::unordered_set<const TLantraElement*> Subtree;
    std::vector<TLantraElement*> Stack{Element};
    while (!Stack.empty()) {
        TLantraElement* E = Stack.back();
        Stack.pop_back();
        // An element already seen is not expanded again, so the walk ends even if one is reachable
        // twice.
        if (!Subtree.insert(E).second) continue;
        for (TLantraElement* C : E->Children()) Stack.push_back(C);
    }
    DropElements([&](TLantraElement* E) { return Subtree.count(E) > 0; });
}

// With duplicate ids the first element in list order wins.
TLantraElement* TLantraDocument::GetElementById(const std::string& Id) const
{
    // In mode 1 the id is lowercased first, so it can only match an atom stored in lower case. A
    // negative atom ends the search without walking the elements.
    const int32_t Atom = FindStringId(FMode == 1 ? LowerCaseAscii(Id) : Id);
    if (Atom < 0) return nullptr;
    for (const auto& E : FElements)
        if (E->IdAtom() == Atom && !IsPseudoOrAnonymous(E.get())) return E.get();
    return nullptr;
}

// An id takes precedence over a name attribute, wherever the two elements stand in the list.
TLantraElement* TLantraDocument::FindAnchor(const std::string& Name) const
{
    if (TLantraElement* E = GetElementById(Name)) return E;
    // The odd default stands for a missing attribute, so an empty Name does not match each element
    // that has no name.
    for (const auto& E : FElements)
        if (!IsPseudoOrAnonymous(E.get()) && E->GetAttr("name", "\x01") == Name) return E.get();
    return nullptr;
}

void TLantraDocument::SetElementText(TLantraElement* Element, const std::string& Text)
{
    if (!Element) return;
    Element->SetInnerText(Text);
    Changed();
}

// Only stores the sheet, in call order; nothing is restyled here. Empty text is dropped.
void TLantraDocument::AddStyleSheet(const std::string& Text, const std::string& BaseUrl, const std::string& Media)
{
    if (!Text.empty()) FCssTexts.push_back({Text, BaseUrl, Media});
}

// Marks the styles stale and notifies once, unlike Changed, which restyles at once. Further calls
// do nothing while the flag is set, and it is set before OnChange runs, so a handler that calls
// back in returns immediately.
void TLantraDocument::InvalidateStyles()
{
    if (FRefreshing || FStylesInvalid) return;
    FStylesInvalid = true;
    if (OnChange) OnChange(this);
}

void TLantraDocument::Changed()
{
    // A change made during a refresh must not start another restyle inside it.
    if (FRefreshing) return;
    Restyle();
}

// One font is made per cache key, and its metrics are stored with it so that a hit fills Metrics
// as well.
TLantraFontHandle TLantraDocument::GetFont(const TLantraFontDescription& Description, TLantraFontMetrics& Metrics)
{
    const std::string Key = Description.CacheKey();
    const auto It = FFonts.find(Key);
    if (It != FFonts.end()) {
        Metrics = It->second.Metrics;
        return It->second.Font;
    }
    // Without a container the handle is 0. A 0 is cached like a real handle, so the same
    // description is not tried again.
    TFontEntry E{0, {}};
    if (FContainer) E.Font = FContainer->CreateFont(Description, this, E.Metrics);
    FFonts.emplace(Key, E);
    Metrics = E.Metrics;
    return E.Font;
}

// Pixels pass through unchanged as the default case, and a keyword length gives 0. M supplies the
// em, ex and ch sizes, PercentBase the basis for percentages and calc.
float TLantraDocument::ToPixels(const TLantraCssLength& L, const TLantraFontMetrics& M, float PercentBase) const
{
    if (L.IsPredefined()) return 0;
    const float V = L.GetValue();
    const float VMin = std::min(Media.Width, Media.Height), VMax = std::max(Media.Width, Media.Height);
    float R = V;
    switch (L.GetUnits()) {
    case cssUnitsPercentage:
        // Percentages and calc return straight from CalcValue, without the ClampLength at the end.
        return L.CalcValue(PercentBase);
    case cssUnitsIn:
        // An inch is 96 pixels, and the other absolute units follow from it: 12pt is 12 * 96 / 72
        // = 16, and 2.54cm is 96.
        R = V * 96;
        break;
    case cssUnitsCm:
        R = V * 96 / 2.54f;
        break;
    case cssUnitsMm:
        R = V * 96 / 25.4f;
        break;
    case cssUnitsPt:
        R = V * 96 / 72;
        break;
    case cssUnitsPc:
        R = V * 16;
        break;
    case cssUnitsEm:
        R = V * M.FontSize;
        break;
    case cssUnitsEx:
        R = V * M.XHeight;
        break;
    case cssUnitsCh:
        R = V * M.ChWidth;
        break;
    case cssUnitsRem:
        // Before a root exists the root font size is taken as 16 pixels.
        R = V * (FRoot ? FRoot->Css().FontSizePx() : 16);
        break;
    case cssUnitsVw:
    case cssUnitsCqw:
    case cssUnitsCqi:
        // Container units are measured against the media size, like the viewport units: with a
        // width of 800, both 50vw and 50cqw give 400.
        R = V * Media.Width / 100;
        break;
    case cssUnitsVh:
    case cssUnitsCqh:
    case cssUnitsCqb:
        R = V * Media.Height / 100;
        break;
    case cssUnitsVmin:
    case cssUnitsCqmin:
        // On 800 by 600 media VMin is 600, so 10vmin gives 60.
        R = V * VMin / 100;
        break;
    case cssUnitsVmax:
    case cssUnitsCqmax:
        R = V * VMax / 100;
        break;
    case cssUnitsCalc:
        return L.CalcValue(PercentBase);
    default:
        break;
    }
    return ClampLength(R);
}

// Tests the root element's lang attribute only. A root without one matches nothing.
bool TLantraDocument::LangMatches(const std::string& Lang) const
{
    if (!FRoot) return false;
    const std::string Own = FRoot->GetAttr("lang", "\x01");
    if (Own == "\x01") return false;
    if (SameTextAscii(Own, Lang)) return true;
    // Accepts a longer tag when the prefix ends at a hyphen: "en" matches "en-US" because Own[2]
    // is '-', but not "eng". The size test comes first and keeps the index in range.
    return Own.size() > Lang.size() && Own[Lang.size()] == '-' && SameTextAscii(Own.substr(0, Lang.size()), Lang);
}

// ---- pointer and keyboard ----

TLantraHit TLantraDocument::HitAt(float X, float Y, float VX, float VY) const
{
    if (!FRoot || !HitTestHook) return {};
    return HitTestHook(X, Y, VX, VY);
}

TLantraHit TLantraDocument::TextHitAt(float X, float Y, float VX, float VY) const
{
    // The text hook is optional; without it, selection falls back to the ordinary hit test.
    if (FRoot && TextHitTestHook) return TextHitTestHook(X, Y, VX, VY);
    return HitAt(X, Y, VX, VY);
}

// Returns whether a pseudo-class changed. Moving between siblings A and B under one parent clears
// hover on A, sets it on B and leaves the parent alone, because it is an ancestor of both.
bool TLantraDocument::MouseMove(float X, float Y, float VX, float VY)
{
    if (!FRoot || !HitTestHook) return false;
    TLantraElement* E = HitAt(X, Y, VX, VY).Element;
    bool Changed = false;
    if (E != FHover) {
        TLantraElement* Old = FHover;
        // The common ancestors keep hover; only the chain left and the chain entered change.
        for (TLantraElement* O = Old; O && O != E && !HasAncestor(E, O); O = O->Parent()) {
            if (O->SetPseudoClass(lsid_hover, false)) Changed = true;
            if (O->SetPseudoClass(lsid_active, false)) Changed = true;
        }
        // FHover still names the old element while both container events run; it is updated after
        // them.
        if (Old && FContainer) FContainer->OnMouseEvent(Old, true);
        for (TLantraElement* N = E; N && N != Old && !HasAncestor(Old, N); N = N->Parent())
            if (N->SetPseudoClass(lsid_hover, true)) Changed = true;
        if (E && FContainer) FContainer->OnMouseEvent(E, false);
        FHover = E;
    }
    // Set on every move, even within one element, because the cursor may depend on the position.
    if (FContainer) FContainer->SetCursor(E ? E->GetCursor(X, Y) : "auto");
    if (Changed) RefreshDynamicStyles();
    return Changed;
}

bool TLantraDocument::MouseLeave()
{
    bool Changed = false;
    if (FHover) {
        TLantraElement* Old = FHover;
        if (Old->OnMouseLeave()) Changed = true;
        if (FContainer) FContainer->OnMouseEvent(Old, true);
        FHover = nullptr;
    }
    if (FActive) {
        // Passing false releases the pressed element without a click.
        if (FActive->OnLButtonUp(false)) Changed = true;
        FActive = nullptr;
    }
    if (FContainer) FContainer->SetCursor("auto");
    if (Changed) RefreshDynamicStyles();
    return Changed;
}

bool TLantraDocument::MouseDown(bool Double, float X, float Y, float VX, float VY)
{
    if (!FRoot || !HitTestHook) return false;
    TLantraElement* E = HitAt(X, Y, VX, VY).Element;
    FPressX = X;
    FPressY = Y;
    // A press on nothing, or on an element that cannot take focus, removes the focus from its
    // present holder.
    if (!E || !E->CanFocus()) SetFocusedElement(nullptr);
    const bool Changed = E ? E->OnLButtonDown() : false;
    FActive = E;
    // Containers that click on press get the click here, except for a double press. MouseUp checks
    // the same setting, so one press does not click twice.
    if (FContainer && FContainer->ClickTrigger == lctMouseDown && !Double && E) E->OnClick();
    if (Changed) RefreshDynamicStyles();
    return Changed;
}

bool TLantraDocument::MouseUp(float X, float Y, float VX, float VY)
{
    if (!FRoot || !HitTestHook) return false;
    TLantraElement* E = HitAt(X, Y, VX, VY).Element;
    // Press and release may land on different elements as long as one contains the other: pressing
    // a link and releasing on a child of it is a click, two siblings are not.
    const bool IsClick = E && FActive && (E == FActive || HasAncestor(E, FActive) || HasAncestor(FActive, E));
    const bool OnRelease = !FContainer || FContainer->ClickTrigger != lctMouseDown;
    bool Changed = E ? E->OnLButtonUp(IsClick && OnRelease) : false;
    // The pressed element must also hear of the release when it happens elsewhere, though never as
    // a click.
    if (FActive && FActive != E && FActive->OnLButtonUp(false)) Changed = true;
    FActive = nullptr;
    if (Changed) RefreshDynamicStyles();
    return Changed;
}

// Keyboard and text input, like the two focused mouse calls below, go to the focused element;
// false means there is none or it did not handle the input.
bool TLantraDocument::KeyDown(uint16_t Key, int32_t Shift)
{
    return FFocused ? FFocused->OnKeyDown(Key, Shift) : false;
}
bool TLantraDocument::TextInput(const std::string& Text)
{
    return FFocused ? FFocused->OnTextInput(Text) : false;
}
bool TLantraDocument::FocusedDblClick()
{
    return FFocused ? FFocused->OnDblClick() : false;
}
bool TLantraDocument::FocusedMouseDrag(float X, float Y)
{
    return FFocused ? FFocused->OnMouseDrag(X, Y) : false;
}

// Null removes the focus. The old element gets its blur while FFocused still names it, and the new
// one gets its focus call after FFocused has moved. One refresh at the end covers both.
void TLantraDocument::SetFocusedElement(TLantraElement* Element)
{
    if (Element == FFocused) return;
    if (TLantraElement* Old = FFocused) {
        Old->SetPseudoClass(lsid_focus, false);
        Old->OnBlur();
    }
    FFocused = Element;
    if (Element) {
        Element->SetPseudoClass(lsid_focus, true);
        Element->OnFocus();
    }
    RefreshDynamicStyles();
}

bool TLantraDocument::IsFocusable(const TLantraElement* E) const
{
    return E->CanFocus() && !HiddenByDisplay(E);
}

// Both bounds are inclusive and the sign of Step gives the direction. Positions outside the list
// are skipped, so an empty range simply returns false.
bool TLantraDocument::FocusFirstIn(int64_t From, int64_t To, int Step)
{
    for (int64_t I = From; Step > 0 ? I <= To : I >= To; I += Step)
        if (I >= 0 && I < static_cast<int64_t>(FElements.size()) && IsFocusable(FElements[I].get())) {
            SetFocusedElement(FElements[I].get());
            return true;
        }
    return false;
}

// With five elements and focus at 3 this tries 4 and then, if wrapping, 0 to 2. With no focus it
// starts at 0 and needs no wrap, having tried the whole list.
bool TLantraDocument::FocusNext(bool Wrap)
{
    const int64_t Last = static_cast<int64_t>(FElements.size()) - 1;
    const int64_t Cur = FFocused ? IndexOf(FFocused) : -1;
    if (FocusFirstIn(Cur + 1, Last, 1)) return true;
    return Wrap && Cur >= 0 && FocusFirstIn(0, Cur - 1, 1);
}

bool TLantraDocument::FocusPrevious(bool Wrap)
{
    const int64_t Last = static_cast<int64_t>(FElements.size()) - 1;
    // One past the end when nothing has focus, so the search starts at the last element.
    const int64_t Cur = FFocused ? IndexOf(FFocused) : Last + 1;
    if (FocusFirstIn(Cur - 1, 0, -1)) return true;
    return Wrap && FFocused && FocusFirstIn(Last, Cur + 1, -1);
}

// ---- selection ----

void TLantraDocument::StartSelectionAt(TLantraElement* Element, int32_t Offset)
{
    // With no end set yet, nothing counts as selected until ExtendSelectionTo supplies one.
    FSelStart = Element;
    FSelEnd = nullptr;
    FSelStartOffset = FSelEndOffset = 0;
    FSelected.clear();
    FSelecting = true;
    if (Element) FSelStartOffset = Offset;
}

bool TLantraDocument::ExtendSelectionTo(TLantraElement* Element, int32_t Offset)
{
    if (!FSelecting || !FSelStart || !Element) return false;
    // The same end again changes nothing, so the set is not rebuilt and the caller is told so.
    if (Element == FSelEnd && Offset == FSelEndOffset) return false;
    FSelEnd = Element;
    FSelEndOffset = Offset;
    UpdateSelectionSet();
    return true;
}

int32_t TLantraDocument::StartSelection(float X, float Y, float VX, float VY)
{
    const TLantraHit H = TextHitAt(X, Y, VX, VY);
    StartSelectionAt(H.Element, H.Offset);
    return H.Element ? H.Offset : 0;
}

bool TLantraDocument::ExtendSelection(float X, float Y, float VX, float VY)
{
    if (!FSelecting || !FSelStart) return false;
    const TLantraHit H = TextHitAt(X, Y, VX, VY);
    return ExtendSelectionTo(H.Element, H.Offset);
}

// Extends by whole text elements. The anchor stays inside the selection whichever way the pointer
// goes: before it, the range runs from E to the anchor, after it from the anchor to E.
bool TLantraDocument::ExtendWordSelection(float X, float Y, float VX, float VY)
{
    if (!FSelecting || !FWordAnchor) return false;
    TLantraElement* E = TextHitAt(X, Y, VX, VY).Element;
    const int64_t IE = IndexOf(E), IA = IndexOf(FWordAnchor);
    if (!E || IE < 0 || IA < 0) return false;
    FSelStart = IE < IA ? E : FWordAnchor;
    FSelEnd = IE > IA ? E : FWordAnchor;
    FSelStartOffset = 0;
    FSelEndOffset = OwnTextLength(FSelEnd);
    UpdateSelectionSet();
    return true;
}

bool TLantraDocument::SelectWordAt(float X, float Y)
{
    TLantraElement* E = TextHitAt(X, Y, X, Y).Element;
    if (!E || E->IsSpace()) return false;
    // Must come before the assignments, as it resets the same fields.
    ClearSelection();
    FSelStart = FSelEnd = FWordAnchor = E;
    FSelStartOffset = 0;
    FSelEndOffset = OwnTextLength(E);
    FSelecting = true;
    // The index fields stay at -1 here; GetSelectionRange does not read them when both ends are
    // the same element.
    FSelected.insert(E);
    return true;
}

void TLantraDocument::SelectAll()
{
    TLantraElement *First = nullptr, *Last = nullptr;
    for (const auto& E : FElements)
        if (E->IsText()) {
            if (!First) First = E.get();
            Last = E.get();
        }
    // A document without text keeps the selection it had.
    if (!First) return;
    FSelStart = First;
    FSelEnd = Last;
    FSelStartOffset = 0;
    FSelEndOffset = OwnTextLength(Last);
    UpdateSelectionSet();
}

void TLantraDocument::ClearSelection()
{
    FSelected.clear();
    FSelStart = FSelEnd = FWordAnchor = nullptr;
    FSelStartOffset = FSelEndOffset = 0;
    FSelStartIndex = FSelEndIndex = -1;
    FSelecting = false;
}

// Rebuilds the set from the two ends, which may be in either order. The indices keep the order
// given, and GetSelectionRange uses that to detect a backward selection.
void TLantraDocument::UpdateSelectionSet()
{
    FSelected.clear();
    if (!FSelStart || !FSelEnd) return;
    const int64_t A = IndexOf(FSelStart), B = IndexOf(FSelEnd);
    if (A < 0 || B < 0) return;
    FSelStartIndex = static_cast<int32_t>(A);
    FSelEndIndex = static_cast<int32_t>(B);
    for (int64_t I = std::min(A, B); I <= std::max(A, B); ++I) {
        const TLantraElement* E = FElements[I].get();
        if (!E->IsText() || !E->Parent()) continue;
        if (E->Css().UserSelect == TLantraUserSelect::None ||
            E->Parent()->Css().Visibility != TLantraVisibility::Visible)
            continue;
        // Tested last, since it walks the whole parent chain.
        if (HiddenByDisplay(E)) continue;
        FSelected.insert(E);
    }
}

bool TLantraDocument::GetSelectionRange(const TLantraElement* Element, int32_t& Start, int32_t& End) const
{
    Start = End = 0;
    if (!FSelected.count(Element) || !FSelStart || !FSelEnd) return false;
    if (FSelStart == FSelEnd) {
        if (Element == FSelStart) {
            // Dragging left inside one element puts the end before the start: offsets 7 and 3 give
            // the range 3 to 7.
            Start = std::min(FSelStartOffset, FSelEndOffset);
            End = std::max(FSelStartOffset, FSelEndOffset);
            return Start != End;
        }
        End = OwnTextLength(Element);
        return End > 0;
    }
    // Swaps the ends of an upward drag. From element 8 at offset 2 up to element 5 at offset 4,
    // element 5 is selected from 4 to its end, 6 and 7 in full, and 8 from 0 to 2.
    const bool Backwards = FSelEndIndex < FSelStartIndex;
    const TLantraElement* First = Backwards ? FSelEnd : FSelStart;
    const TLantraElement* Last = Backwards ? FSelStart : FSelEnd;
    const int32_t FirstOffset = Backwards ? FSelEndOffset : FSelStartOffset;
    const int32_t LastOffset = Backwards ? FSelStartOffset : FSelEndOffset;
    if (Element == First) {
        Start = FirstOffset;
        End = OwnTextLength(Element);
    } else if (Element == Last) {
        End = LastOffset;
    } else {
        End = OwnTextLength(Element);
    }
    return Start < End;
}

namespace {

// The nearest enclosing block or table cell; a change of it between two pieces of text calls for a
// separator.
const TLantraElement* TextBlock(const TLantraElement* E)
{
    for (const TLantraElement* P = E->Parent(); P; P = P->Parent())
        if (P->IsBlockLevel() || P->Css().Display == dispTableCell) return P;
    return nullptr;
}

bool CellsOfOneRow(const TLantraElement* A, const TLantraElement* B)
{
    return A->Css().Display == dispTableCell && B->Css().Display == dispTableCell && A->Parent() == B->Parent();
}

bool EndsWith(const std::string& S, char C)
{
    return !S.empty() && S.back() == C;
}

} // namespace

// Joins the selected text in list order, rebuilding line breaks and spacing from the element
// structure.
std::string TLantraDocument::GetSelectedText() const
{
    std::string Out;
    int PendingBreaks = 0;
    const TLantraElement* PrevBlock = nullptr;
    for (const auto& Owned : FElements) {
        const TLantraElement* E = Owned.get();
        // Breaks are held back until more selected text follows, so those after the selection are
        // not written. Breaks before the first text are ignored.
        if (E->IsBreak() && !Out.empty()) {
            ++PendingBreaks;
            continue;
        }
        int32_t S = 0, End = 0;
        if (!E->IsText() || !GetSelectionRange(E, S, End)) continue;
        Out.append(static_cast<size_t>(PendingBreaks), '\n');
        PendingBreaks = 0;
        const TLantraElement* Block = TextBlock(E);
        // Cells "a" and "b" of one row give a tab between them, while the next row starts on a new
        // line. No newline is added where a break has just written one.
        if (PrevBlock && Block != PrevBlock && !Out.empty() && !EndsWith(Out, '\n'))
            Out += Block && CellsOfOneRow(Block, PrevBlock) ? '\t' : '\n';
        PrevBlock = Block;
        const std::string Text = E->GetOwnText();
        const TLantraWhiteSpace Ws = E->Parent() ? E->Parent()->Css().WhiteSpace : TLantraWhiteSpace::Normal;
        if (E->IsSpace()) {
            if (Ws == TLantraWhiteSpace::Pre || Ws == TLantraWhiteSpace::PreWrap) {
                Out += Text;
            } else if (Ws == TLantraWhiteSpace::PreLine && Text.find('\n') != std::string::npos) {
                // A preserved newline replaces the collapsed space before it.
                if (EndsWith(Out, ' ')) Out.pop_back();
                Out += '\n';
            } else if (!Out.empty() && !EndsWith(Out, ' ') && !EndsWith(Out, '\n')) {
                Out += ' ';
            }
        } else if (S == 0 && End == static_cast<int32_t>(Text.size())) {
            E->GetText(Out);
        } else {
            // GetSelectionRange returned true, so S is below End, and clipping both to the text
            // size keeps the count from going negative.
            const size_t From = std::min(Text.size(), static_cast<size_t>(S));
            Out.append(Text, From, std::min(Text.size(), static_cast<size_t>(End)) - From);
        }
    }
    return Out;
}

} // namespace lantra
