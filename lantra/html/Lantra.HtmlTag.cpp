/*
 * Implements the general element of the document tree: its children, attributes, selector
 * matching, cascade, interaction states and painting. Attributes yield the class and id atoms that
 * matching compares. ApplyStyleSheet adds the declarations of matching rules to the element's own
 * style and remembers those rules; ComputeStyles turns that style into the computed record that
 * painting reads. RefreshStyles replays the remembered rules after a state or media change and
 * needs ComputeStyles after it, which adds the style attribute again. Position tests share a cache
 * that must be invalidated whenever the child list changes.
 */
#include "Lantra.HtmlTag.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "Lantra.Background.h"
#include "Lantra.Container.h"
#include "Lantra.CssCompute.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.ElControlHost.h"
#include "Lantra.ElText.h"
#include "Lantra.MediaQuery.h"
#include "Lantra.RenderItem.h"
#include "Lantra.StringId.h"
#include "Lantra.Stylesheet.h"
#include "Lantra.TextBasics.h"

namespace lantra {

namespace {

// Generated ::before and ::after boxes sit in the child list under these two tags, so position
// counting and the emptiness test have to leave them out by tag.
bool IsPseudoTag(int32_t T)
{
    return T == lsid__tag_before || T == lsid__tag_after;
}

// Text runs never take part in positions and sibling tests; comments are no elements either.
bool SkippedInSiblingTests(const TLantraElement* C)
{
    return C->IsText() || C->Css().Display == dispInlineText || C->IsComment();
}

// Positions leave out generated boxes as well: with a ::before box at the front of the list, the
// first real child still has position 1.
bool SkippedInPositions(const TLantraElement* C)
{
    return SkippedInSiblingTests(C) || IsPseudoTag(C->TagId());
}

// Counts the children visited by sibling and position walks on this thread. Nothing here resets
// it, so a caller measures a piece of work by the difference between two readings.
thread_local uint64_t WalkSteps = 0;

// Tests whether Pos equals A*n + B for some n >= 0. For 2n+1 and position 5, D is 4, has the sign
// of A and divides by 2, so it matches. For -n+3, position 2 gives D = -1 and matches, while
// position 4 gives D = 1, whose product with A is negative.
bool NthMatches(int32_t A, int32_t B, int32_t Pos)
{
    // 64 bits, so that neither the subtraction nor the product below can overflow for extreme
    // coefficients.
    const int64_t D = int64_t(Pos) - B;
    if (A == 0) return D == 0;
    return D * A >= 0 && D % A == 0;
}

// Writes the shortest text that reads back as the same float, independent of the locale, so the
// decimal separator is a point whatever the host program has set.
std::string FormatCssNumber(float V)
{
    char Buf[32];
    // to_chars writes no terminating zero; the end of the text is R.ptr.
    const auto R = std::to_chars(Buf, Buf + sizeof Buf, V);
    return std::string(Buf, R.ptr);
}

// Succeeds only if the whole string is one integer that fits. On "12px" it returns false although
// Value has already been set to 12, so callers must not use Value after a failure.
bool ReadInt32(const std::string& Digits, int32_t& Value)
{
    const auto R = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Value);
    return R.ec == std::errc() && R.ptr == Digits.data() + Digits.size();
}

// The pairs of a counter-reset or counter-increment list: a name, then an optional integer.
std::vector<std::pair<int32_t, int32_t>> CounterPairs(const TLantraPropertyValue* V, int32_t Default)
{
    std::vector<std::pair<int32_t, int32_t>> R;
    if (!V || V->Kind != vkStringList || !V->StringList) return R;
    const auto& L = *V->StringList;
    for (size_t I = 0; I < L.size(); ++I) {
        // A fresh N for each name, since a failed ReadInt32 may leave a partial number in it; the
        // other branch therefore uses Default and not N. With Default 1 the list "a", "2", "b"
        // gives (a, 2) and (b, 1).
        int32_t N = Default;
        if (I + 1 < L.size() && ReadInt32(L[I + 1], N)) {
            R.emplace_back(StringIdOf(L[I]), N);
            ++I;
        } else {
            R.emplace_back(StringIdOf(L[I]), Default);
        }
    }
    return R;
}

// True for a compound that consists of a single simple selector of this kind and names no tag,
// such as ::before on its own; p::before and .x::before are not bare.
bool IsBareWith(const TLantraCompoundSelector& C, uint8_t Kind)
{
    return C.Tag == LantraUniversalId && C.Simple.size() == 1 && C.Simple[0]->Kind == Kind;
}

} // namespace

bool IntListContains(const std::vector<int32_t>& List, int32_t Value)
{
    return std::find(List.begin(), List.end(), Value) != List.end();
}

// Binary search, so the list must be in ascending order; SetAttr sorts the class atoms for this
// reason. An empty list starts with Hi = -1 and returns false at once.
bool IntListSortedContains(const std::vector<int32_t>& List, int32_t Value)
{
    // Signed bounds are needed because Hi drops to -1 when the value is smaller than every entry.
    int64_t Lo = 0, Hi = static_cast<int64_t>(List.size()) - 1;
    while (Lo <= Hi) {
        const int64_t Mid = Lo + (Hi - Lo) / 2;
        if (List[Mid] == Value) return true;
        if (List[Mid] < Value)
            Lo = Mid + 1;
        else
            Hi = Mid - 1;
    }
    return false;
}

void IntListSort(std::vector<int32_t>& List)
{
    std::stable_sort(List.begin(), List.end());
}

uint64_t SiblingWalkSteps()
{
    return WalkSteps;
}

TLantraHtmlTag::TLantraHtmlTag(TLantraDocument* Document)
    : TLantraElement(Document), FOwnStyle(std::make_unique<TLantraStyle>())
{}

TLantraHtmlTag::~TLantraHtmlTag() = default;

// Builds an element without a tag from a declaration text. Parent is set so that the styles can be
// computed in its context, but the element isn't entered in the parent's child list; that is left
// to the caller. A null Parent gives an element without a document.
std::unique_ptr<TLantraHtmlTag> TLantraHtmlTag::CreateAnonymous(TLantraElement* Parent, const std::string& StyleText)
{
    auto E = std::make_unique<TLantraHtmlTag>(Parent ? Parent->Document() : nullptr);
    TLantraStyle S;
    S.AddDeclarations(StyleText, std::string());
    E->AddStyle(S);
    E->SetParent(Parent);
    E->IsAnonymous = true;
    E->ComputeStyles(true);
    return E;
}

// Hands the new element to the document, which takes over the unique_ptr, and returns the plain
// pointer. Without a document there is nobody to own it, so the result is null.
TLantraElement* CreateAnonymousElement(TLantraElement* Parent, const std::string& StyleText)
{
    TLantraDocument* Doc = Parent ? Parent->Document() : nullptr;
    if (!Doc) return nullptr;
    return Doc->AddElement(TLantraHtmlTag::CreateAnonymous(Parent, StyleText));
}

// ---- children ----

bool TLantraHtmlTag::AppendChild(TLantraElement* Child)
{
    if (!Child) return false;
    Child->SetParent(this);
    ChildList().push_back(Child);
    // The cached positions are indexed like the child list, so each method that edits the list
    // clears this flag; a new one must do the same, or PlainPosition would read stale or missing
    // entries.
    FPositionsValid = false;
    return true;
}

// A null Before means append. If Before isn't among the children the call fails before Child's
// parent has been touched.
bool TLantraHtmlTag::InsertChildBefore(TLantraElement* Child, TLantraElement* Before)
{
    if (!Child) return false;
    if (!Before) return AppendChild(Child);
    auto& L = ChildList();
    const auto It = std::find(L.begin(), L.end(), Before);
    if (It == L.end()) return false;
    Child->SetParent(this);
    L.insert(It, Child);
    FPositionsValid = false;
    return true;
}

// Detaches the child without destroying it. A child of another parent is refused, so its real
// parent keeps it.
bool TLantraHtmlTag::RemoveChild(TLantraElement* Child)
{
    if (!Child || Child->Parent() != this) return false;
    auto& L = ChildList();
    const auto It = std::find(L.begin(), L.end(), Child);
    if (It != L.end()) L.erase(It);
    Child->SetParent(nullptr);
    FPositionsValid = false;
    return true;
}

// Unlike RemoveChild, this also takes the children out of the document. An element without a
// document just empties its list.
void TLantraHtmlTag::ClearChildren()
{
    auto& L = ChildList();
    if (L.empty()) return;
    if (TLantraDocument* D = Document()) {
        // Works on a copy in reverse order, so the loop doesn't depend on the child list staying
        // as it is while the document removes elements.
        const std::vector<TLantraElement*> Old(L.rbegin(), L.rend());
        for (TLantraElement* C : Old) D->RemoveElement(C);
    }
    L.clear();
    FChildCursor = 0;
    FPositionsValid = false;
}

// Replaces all children by one text element. An empty text leaves the element without children,
// and so does a missing document, as nothing could own the new element.
void TLantraHtmlTag::SetInnerText(const std::string& Text)
{
    ClearChildren();
    if (Text.empty() || !Document()) return;
    AppendChild(Document()->AddElement(std::make_unique<TLantraElText>(Text, Document())));
}

// Finds the child's index with the help of the last index found, or returns -1. The cascade asks
// for one child after the other, so the answer is mostly the entry after the cursor and no search
// is needed.
int32_t TLantraHtmlTag::ChildIndex(const TLantraElement* Child)
{
    const auto& L = Children();
    const int32_t N = static_cast<int32_t>(L.size());
    // The cursor is just a guess: a hit is confirmed by comparing the pointer and the bounds are
    // checked first, so edits of the list need not adjust it.
    if (FChildCursor + 1 < N && L[FChildCursor + 1] == Child) return ++FChildCursor;
    if (FChildCursor < N && L[FChildCursor] == Child) return FChildCursor;
    for (int32_t I = 0; I < N; ++I)
        if (L[I] == Child) return FChildCursor = I;
    return -1;
}

// ---- names and attributes ----

std::string TLantraHtmlTag::TagName() const
{
    return FTagAtom < 0 ? std::string() : StringIdName(FTagAtom);
}

void TLantraHtmlTag::SetTagName(const std::string& Name)
{
    // Tag atoms are made from the lower-case name, so HTML and Html give the same atom and
    // matching can compare plain integers.
    FTagAtom = StringIdOf(LowerCaseAscii(Name));
}

// Keeps the attribute and, for class and id, the atoms derived from it. Quirks mode folds their
// case at this moment, so the document's mode must be known before attributes are set; a later
// change of mode doesn't redo the atoms.
void TLantraHtmlTag::SetAttr(const std::string& Name, const std::string& Value)
{
    FAttributes[Name] = Value;
    const std::string L = LowerCaseAscii(Name);
    if (L == "class") {
        // Both lists are rebuilt from nothing, so classes dropped from the new value stop
        // matching.
        FClassNames.clear();
        FClassAtoms.clear();
        SplitQuoted(InQuirksMode() ? LowerCaseAscii(Value) : Value, FClassNames, WhiteSpaceChars, "", "\"");
        for (const std::string& C : FClassNames) FClassAtoms.push_back(InternStringId(C));
        // FClassNames keeps the source order while the atoms are sorted for IntListSortedContains.
        // Sorting also puts duplicates side by side, which ApplyStyleSheet relies on to skip them.
        IntListSort(FClassAtoms);
    } else if (L == "id") {
        FIdAttrAtom = InternStringId(InQuirksMode() ? LowerCaseAscii(Value) : Value);
    }
}

std::string TLantraHtmlTag::GetAttr(const std::string& Name, const std::string& Default) const
{
    const auto It = FAttributes.find(Name);
    return It == FAttributes.end() ? Default : It->second;
}

bool TLantraHtmlTag::InQuirksMode() const
{
    return Document() && Document()->Mode() != 0;
}

TLantraContainer* TLantraHtmlTag::GetContainer() const
{
    return Document() ? Document()->Container() : nullptr;
}

TLantraControlHost* TLantraHtmlTag::ControlHost() const
{
    return dynamic_cast<TLantraControlHost*>(GetContainer());
}

TLantraCanvas* TLantraHtmlTag::HostCanvas() const
{
    TLantraControlHost* H = ControlHost();
    return H ? H->ControlCanvas() : nullptr;
}

// Moves the item's content box to drawing coordinates and reports whether there is anything to
// draw. A clip with neither width nor height means no clip, and an empty box counts as nothing to
// draw.
bool TLantraHtmlTag::ControlBox(const TLantraPosition& Clip, const TLantraRenderItem* Item, float X, float Y,
                                TLantraPosition& Box)
{
    if (!Item) return false;
    Box = Item->Pos;
    Box.X += X;
    Box.Y += Y;
    if ((Clip.Width > 0 || Clip.Height > 0) && !Box.Intersects(Clip)) return false;
    return Box.Width > 0 && Box.Height > 0;
}

// First step for controls that paint themselves: background, borders and marker come first, then
// the caller draws into Box on the returned canvas. Null means there is no host canvas or the box
// is empty or outside the clip. The call to Draw is qualified so that it can't come back to a
// derived class's own Draw.
TLantraCanvas* TLantraHtmlTag::DrawControlBase(TLantraCanvas* Canvas, const TLantraPosition& Clip,
                                               TLantraRenderItem* Item, float X, float Y, TLantraPosition& Box)
{
    TLantraHtmlTag::Draw(Canvas, Clip, Item, X, Y);
    TLantraCanvas* C = HostCanvas();
    return C && ControlBox(Clip, Item, X, Y, Box) ? C : nullptr;
}

// A declared left border style counts even if it computes to none, so a page that removes the
// border is still seen as having styled it. The comparison relies on Hidden and the values below
// it being the invisible styles.
bool TLantraHtmlTag::HasAuthorBorder() const
{
    return Css().Borders.Left.Style > TLantraBorderStyle::Hidden || FOwnStyle->GetProperty(lsid_border_left_style);
}

// As with borders, a declared background colour counts even when it is fully transparent, because
// a declaration alone says that the page has taken over the look.
bool TLantraHtmlTag::HasAuthorBackground() const
{
    const TLantraBackground* Bg = Css().Background.get();
    return (Bg && Bg->Color.Alpha > 0) || FOwnStyle->GetProperty(lsid_background_color);
}

TLantraCornerRadii TLantraHtmlTag::ControlRadii(float Default, const TLantraPosition& PaddingBox) const
{
    // The computed record holds 0 px for a radius nobody declared, so the declaration tells.
    if (!FOwnStyle->GetProperty(lsid_border_top_left_radius_x))
        return {Default, Default, Default, Default, Default, Default, Default, Default};
    return ResolveCornerRadii(Css(), PaddingBox.Width, PaddingBox.Height);
}

float TLantraHtmlTag::ControlFrameWidth() const
{
    // An author's border narrower than one pixel, including one of zero width, still gives a frame
    // of 1; without an author border the frame is 1 as well.
    return HasAuthorBorder() ? std::max(1.0f, Css().Borders.Left.Width.GetValue()) : 1.0f;
}

bool TLantraHtmlTag::LangMatches(const std::string& Lang) const
{
    return Document() && Document()->LangMatches(Lang);
}

bool TLantraHtmlTag::IsFormControl() const
{
    switch (FTagAtom) {
    case lsid_button:
    case lsid_fieldset:
    case lsid_input:
    case lsid_optgroup:
    case lsid_option:
    case lsid_select:
    case lsid_textarea:
        return true;
    default:
        return false;
    }
}

// A form control is disabled by its own attribute or by a disabled fieldset around it, except
// through that fieldset's first legend. An input in that legend stays enabled with regard to this
// fieldset, but the walk goes on and an outer disabled fieldset can still disable it.
bool TLantraHtmlTag::IsDisabled() const
{
    if (!IsFormControl()) return false;
    if (HasAttr("disabled")) return true;
    // Through is the child of P by which the walk arrived. It moves along with P on continue too,
    // so at a fieldset it names the direct child that contains this element and can be compared
    // with the legend.
    const TLantraElement* Through = this;
    for (TLantraElement* P = Parent(); P; Through = P, P = P->Parent()) {
        auto* F = dynamic_cast<const TLantraHtmlTag*>(P);
        if (!F || F->FTagAtom != lsid_fieldset || !F->HasAttr("disabled")) continue;
        const TLantraElement* Legend = nullptr;
        // Only the first legend child gives the exemption; controls in a second one are disabled
        // like the rest.
        for (const TLantraElement* C : F->Children())
            if (C->TagId() == lsid_legend) {
                Legend = C;
                break;
            }
        if (Through != Legend) return true;
    }
    return false;
}

// Comments, generated boxes and text of zero length don't count as content. A single space does,
// since its text isn't empty.
bool TLantraHtmlTag::IsEmpty() const
{
    for (const TLantraElement* C : Children()) {
        if (C->IsComment() || IsPseudoTag(C->TagId())) continue;
        if (C->IsText()) {
            std::string T;
            C->GetText(T);
            if (T.empty()) continue;
        }
        return false;
    }
    return true;
}

bool TLantraHtmlTag::HasState(int32_t Atom) const
{
    return IntListContains(FStates, Atom);
}

// ---- matching ----

void TLantraHtmlTag::SelectAll(const TLantraCssSelector& Selector, std::vector<TLantraElement*>& List)
{
    // Visits the element before its children, so the list comes out in document order.
    // Pseudo-classes are evaluated at once, against the current states.
    if (Select(Selector, true) != 0) List.push_back(this);
    for (TLantraElement* C : Children()) C->SelectAll(Selector, List);
}

// Returns the flags of the first selector that matches, not a union over the list, or 0 if none
// does.
int32_t TLantraHtmlTag::SelectAny(const TLantraSelectorList& Selectors, bool ApplyPseudo)
{
    for (const auto& S : Selectors)
        if (const int32_t R = Select(*S, ApplyPseudo)) return R;
    return 0;
}

// Matches from right to left: first the compound against this element, then Selector.Left against
// the elements the combinator allows. The result is 0 or smMatch with flags. With ApplyPseudo
// false, pseudo-classes are taken as true and smPseudoSkipped reports that the match depends on
// them, at whatever step of the chain that was.
int32_t TLantraHtmlTag::Select(const TLantraCssSelector& Selector, bool ApplyPseudo)
{
    int32_t R = SelectCompound(*Selector.Compound, ApplyPseudo);
    if (R == 0 || !Selector.Left) return R;
    TLantraElement* P = Parent();
    // An element without a parent has neither ancestors nor siblings, so no combinator can be
    // satisfied.
    if (!P) return 0;
    bool Dependent = false;
    switch (Selector.Combinator) {
    case ' ':
        if (!FindAncestor(*Selector.Left, ApplyPseudo, &Dependent)) return 0;
        break;
    case '+':
        // Sibling lookups run on the parent, as it holds the child list and the cursor for it.
        if (!P->FindAdjacentSibling(this, *Selector.Left, ApplyPseudo, &Dependent)) return 0;
        break;
    case '~':
        if (!P->FindSibling(this, *Selector.Left, ApplyPseudo, &Dependent)) return 0;
        break;
    case '>': {
        const int32_t C = P->Select(*Selector.Left, ApplyPseudo);
        if (C == 0) return 0;
        // Here the flags of the left side are merged as a whole, while the other combinators pass
        // on just smPseudoSkipped through Dependent.
        return R | C;
    }
    default:
        return 0;
    }
    return Dependent ? (R | smPseudoSkipped) : R;
}

// Tests all simple selectors of one compound against this element and stops at the first failure.
// For p::after the element tested is the p itself, and smAfter tells the caller that the
// declarations belong to its generated box.
int32_t TLantraHtmlTag::SelectCompound(const TLantraCompoundSelector& Compound, bool ApplyPseudo)
{
    if (Compound.Tag != LantraUniversalId && Compound.Tag != FTagAtom) return 0;
    int32_t R = smMatch;
    for (const auto& S : Compound.Simple) {
        switch (S->Kind) {
        case skClass:
            if (!IntListSortedContains(FClassAtoms, S->Name)) return 0;
            break;
        case skId:
            if (S->Name != FIdAttrAtom) return 0;
            break;
        case skPseudoElement:
            if (S->Name == lsid_after) {
                // A compound that is nothing but the pseudo-element matches the generated box
                // alone. Without this test a plain ::after would match every element.
                if (IsBareWith(Compound, skPseudoElement) && FTagAtom != lsid__tag_after) return 0;
                R |= smAfter;
            } else if (S->Name == lsid_before) {
                if (IsBareWith(Compound, skPseudoElement) && FTagAtom != lsid__tag_before) return 0;
                R |= smBefore;
            } else {
                return 0;
            }
            break;
        case skPseudoClass:
            // The pseudo-class is assumed to hold and the result is marked, so the caller can ask
            // again with ApplyPseudo true when it needs the actual state.
            if (!ApplyPseudo)
                R |= smPseudoSkipped;
            else if (!PseudoClassMatches(*S))
                return 0;
            break;
        default:
            if (!AttributeMatches(*S)) return 0;
            break;
        }
    }
    return R;
}

bool TLantraHtmlTag::PseudoClassMatches(const TLantraAttrSelector& S)
{
    TLantraElement* P = Parent();
    const int32_t A = S.NthA, B = S.NthB;
    // Positions start at 1, so 0n+0 can't match; this saves the walk over the children.
    const bool NthNever = A == 0 && B == 0;
    switch (S.Name) {
    case lsid_only_child:
        return P && P->IsOnlyChild(this, false);
    case lsid_only_of_type:
        return P && P->IsOnlyChild(this, true);
    case lsid_first_child:
        // The first-child and last-child tests are the nth tests with A = 0 and B = 1, counted
        // from the front or from the end. They and their of-type forms are false for an element
        // without a parent.
        return P && P->IsNthChild(this, 0, 1, false, nullptr);
    case lsid_first_of_type:
        return P && P->IsNthChild(this, 0, 1, true, nullptr);
    case lsid_last_child:
        return P && P->IsNthLastChild(this, 0, 1, false, nullptr);
    case lsid_last_of_type:
        return P && P->IsNthLastChild(this, 0, 1, true, nullptr);
    case lsid_nth_child:
        return !NthNever && P && P->IsNthChild(this, A, B, false, S.Selectors.get());
    case lsid_nth_of_type:
        return !NthNever && P && P->IsNthChild(this, A, B, true, nullptr);
    case lsid_nth_last_child:
        return !NthNever && P && P->IsNthLastChild(this, A, B, false, S.Selectors.get());
    case lsid_nth_last_of_type:
        return !NthNever && P && P->IsNthLastChild(this, A, B, true, nullptr);
    case lsid_is:
        return S.Selectors && SelectAny(*S.Selectors, true) != 0;
    case lsid_not:
        // With a missing selector list nothing can match, so the negation holds.
        return !(S.Selectors && SelectAny(*S.Selectors, true) != 0);
    case lsid_lang:
        return LangMatches(S.Value);
    case lsid_disabled:
        return IsDisabled();
    case lsid_enabled:
        return IsFormControl() && !IsDisabled();
    case lsid_empty:
        return IsEmpty();
    default:
        // Other names are looked up among the states set through SetPseudoClass, such as hover or
        // focus; a name that was never set doesn't match.
        return HasState(S.Name);
    }
}

bool TLantraHtmlTag::AttributeMatches(const TLantraAttrSelector& S) const
{
    const auto It = FAttributes.find(StringIdName(S.Name));
    if (It == FAttributes.end()) return false;
    // Case folding covers the attribute's side only, so for a case-insensitive test the selector's
    // value has to be in lower case already.
    const std::string V = S.CaseInsensitive ? LowerCaseAscii(It->second) : It->second;
    const std::string& W = S.Value;
    switch (S.Op) {
    case 0:
        return true;
    case '=':
        return V == W;
    case '~': {
        // An empty word can't be an entry of a white-space separated list. The prefix, suffix and
        // substring tests below refuse an empty value too, as it would otherwise match every
        // attribute.
        if (W.empty()) return false;
        std::vector<std::string> Pieces;
        SplitQuoted(V, Pieces, WhiteSpaceChars, "", "\"");
        return std::find(Pieces.begin(), Pieces.end(), W) != Pieces.end();
    }
    case '|':
        // Matches the value itself or the value followed by a hyphen: "en" matches "en" and
        // "en-US" but not "english". The size test comes first so that V[W.size()] is within the
        // text.
        return V == W || (V.size() > W.size() && V.compare(0, W.size(), W) == 0 && V[W.size()] == '-');
    case '^':
        return !W.empty() && V.compare(0, W.size(), W) == 0;
    case '$':
        return !W.empty() && V.size() >= W.size() && V.compare(V.size() - W.size(), W.size(), W) == 0;
    case '*':
        return !W.empty() && V.find(W) != std::string::npos;
    default:
        return false;
    }
}

// Returns the nearest ancestor for which the whole selector holds, including its own left part. If
// a nearer one matches the compound but fails further left, the walk goes on to the next.
// Dependent is written only on a match, so the caller must initialise it.
TLantraElement* TLantraHtmlTag::FindAncestor(const TLantraCssSelector& Selector, bool ApplyPseudo, bool* Dependent)
{
    // Iterative: a descendant combinator walks up to the root.
    for (TLantraElement* P = Parent(); P; P = P->Parent())
        if (const int32_t C = P->Select(Selector, ApplyPseudo)) {
            if (Dependent) *Dependent = (C & smPseudoSkipped) != 0;
            return P;
        }
    return nullptr;
}

// Called on the parent. It steps back over text and comments to the nearest element before Child
// and tests that one alone; if it fails, there is no match however suitable an earlier sibling may
// be.
TLantraElement* TLantraHtmlTag::FindAdjacentSibling(TLantraElement* Child, const TLantraCssSelector& Selector,
                                                    bool ApplyPseudo, bool* Dependent)
{
    if (SkippedInSiblingTests(Child)) return nullptr;
    int32_t I = ChildIndex(Child) - 1;
    const auto& L = Children();
    while (I >= 0 && SkippedInSiblingTests(L[I])) {
        ++WalkSteps;
        --I;
    }
    if (I < 0) return nullptr;
    const int32_t C = L[I]->Select(Selector, ApplyPseudo);
    if (C == 0) return nullptr;
    if (Dependent) *Dependent = (C & smPseudoSkipped) != 0;
    return L[I];
}

// Called on the parent. Searches from the first child up to the one before Child and returns the
// first that matches, which need not be the nearest. If Child isn't in the list, N is -1 and the
// loop doesn't run.
TLantraElement* TLantraHtmlTag::FindSibling(TLantraElement* Child, const TLantraCssSelector& Selector, bool ApplyPseudo,
                                            bool* Dependent)
{
    if (SkippedInSiblingTests(Child)) return nullptr;
    const int32_t N = ChildIndex(Child);
    const auto& L = Children();
    for (int32_t I = 0; I < N; ++I) {
        ++WalkSteps;
        if (SkippedInSiblingTests(L[I])) continue;
        if (const int32_t C = L[I]->Select(Selector, ApplyPseudo)) {
            if (Dependent) *Dependent = (C & smPseudoSkipped) != 0;
            return L[I];
        }
    }
    return nullptr;
}

// Decides whether C takes a place in the count. Without a type or list condition each child does;
// otherwise the tag of Child or a match with the list is enough. The cast is needed because
// SelectAny isn't const.
bool TLantraHtmlTag::CountsForNth(const TLantraElement* C, const TLantraElement* Child, bool OfType,
                                  const TLantraSelectorList* List)
{
    const bool HasList = List && !List->empty();
    if (!OfType && !HasList) return true;
    if (OfType && C->TagId() == Child->TagId()) return true;
    return HasList && const_cast<TLantraElement*>(C)->SelectAny(*List, true) != 0;
}

// Position of Child among the counted children, starting at 1, or 0 if it isn't counted or isn't a
// child. The first call after a change of the list numbers all children in one pass; later calls
// just look the number up.
int32_t TLantraHtmlTag::PlainPosition(const TLantraElement* Child, bool FromEnd)
{
    const auto& L = Children();
    if (!FPositionsValid) {
        FPositions.assign(L.size(), 0);
        FPositionCount = 0;
        for (size_t I = 0; I < L.size(); ++I) {
            ++WalkSteps;
            // Skipped children keep 0. For text, p, comment, p the entries become 0, 1, 0, 2 and
            // the count is 2.
            if (!SkippedInPositions(L[I])) FPositions[I] = ++FPositionCount;
        }
        FPositionsValid = true;
    }
    const int32_t I = ChildIndex(Child);
    if (I < 0 || FPositions[I] == 0) return 0;
    // With five counted children the third from the front is 5 - 3 + 1 = 3 from the end, and the
    // fifth is 1.
    return FromEnd ? FPositionCount - FPositions[I] + 1 : FPositions[I];
}

bool TLantraHtmlTag::IsNthChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                                const TLantraSelectorList* List)
{
    // Without a type or "of S" filter the position is cached, so a parent whose children are all
    // tested stays linear in their number.
    if (!OfType && !(List && !List->empty())) {
        const int32_t Pos = PlainPosition(Child, false);
        return Pos > 0 && NthMatches(A, B, Pos);
    }
    int32_t Pos = 1;
    for (const TLantraElement* C : Children()) {
        ++WalkSteps;
        if (SkippedInPositions(C)) continue;
        const bool Counts = CountsForNth(C, Child, OfType, List);
        // Child itself has to pass the filter. With a list of .x a child without that class
        // doesn't match, however many matching siblings precede it.
        if (C == Child) return Counts && NthMatches(A, B, Pos);
        if (!Counts) continue;
        ++Pos;
        // A fixed position can't be reached any more once the count has passed it: with B = 2 the
        // walk ends as soon as Pos is 3.
        if (A == 0 && Pos > B) return false;
    }
    return false;
}

bool TLantraHtmlTag::IsNthLastChild(const TLantraElement* Child, int32_t A, int32_t B, bool OfType,
                                    const TLantraSelectorList* List)
{
    if (!OfType && !(List && !List->empty())) {
        const int32_t Pos = PlainPosition(Child, true);
        return Pos > 0 && NthMatches(A, B, Pos);
    }
    // The same count as in IsNthChild, but running from the last child towards the first, so Pos 1
    // is the last one that counts.
    int32_t Pos = 1;
    const auto& L = Children();
    for (auto It = L.rbegin(); It != L.rend(); ++It) {
        ++WalkSteps;
        const TLantraElement* C = *It;
        if (SkippedInPositions(C)) continue;
        const bool Counts = CountsForNth(C, Child, OfType, List);
        if (C == Child) return Counts && NthMatches(A, B, Pos);
        if (Counts) ++Pos;
    }
    return false;
}

// The plain test reads the number of counted children from the cache; the type test walks the list
// and stops at the second child with the tag of Child.
bool TLantraHtmlTag::IsOnlyChild(const TLantraElement* Child, bool OfType)
{
    if (!OfType) {
        // Called for its side effect: it brings FPositionCount up to date before the next line
        // reads it.
        PlainPosition(Child, false);
        return FPositionCount <= 1;
    }
    int N = 0;
    for (const TLantraElement* C : Children()) {
        ++WalkSteps;
        if (SkippedInPositions(C)) continue;
        if (!OfType || C->TagId() == Child->TagId())
            if (++N >= 2) return false;
    }
    return true;
}

// ---- cascade ----

void TLantraHtmlTag::ApplyStyleSheet(const TLantraStylesheet& Sheet)
{
    // A sheet with Parts stands for several sheets of the same origin, which are handled together;
    // one without Parts is treated as a list that contains just itself.
    const TLantraStylesheet* const Single = &Sheet;
    const TLantraStylesheet* const* Sheets = Sheet.Parts.empty() ? &Single : Sheet.Parts.data();
    const size_t SheetCount = Sheet.Parts.empty() ? 1 : Sheet.Parts.size();
    // The merged path needs the index of every sheet. It gathers only rules whose bucket fits this
    // element and restores the cascade order by sorting.
    if (std::all_of(Sheets, Sheets + SheetCount, [](const TLantraStylesheet* S) { return S->Indexed(); })) {
        // Rules of several sheets of one origin tie on specificity by sheet, then by order.
        struct TCandidate {
            TLantraCssSelector* Selector;
            size_t Sheet;
        };
        std::vector<TCandidate> Candidates;
        for (size_t K = 0; K < SheetCount; ++K) {
            const TLantraStylesheet& S = *Sheets[K];
            auto Add = [&](const TLantraCssSelectorRefs* Bucket) {
                if (Bucket)
                    for (TLantraCssSelector* Sel : *Bucket) Candidates.push_back({Sel, K});
            };
            Add(S.SelectorsByTag(FTagAtom));
            for (size_t I = 0; I < FClassAtoms.size(); ++I)
                if (I == 0 || FClassAtoms[I] != FClassAtoms[I - 1]) Add(S.SelectorsByClass(FClassAtoms[I]));
            // -1 means that no id was set. Repeated classes are skipped above, as the same rule
            // would otherwise be applied twice and its counter increments added twice.
            if (FIdAttrAtom != -1) Add(S.SelectorsById(FIdAttrAtom));
            Add(S.UniversalSelectors());
        }
        // Rules are applied in ascending order, so the strongest comes last. At equal specificity,
        // order 7 in sheet 0 goes before order 2 in sheet 1, because the sheet is compared before
        // the order.
        std::stable_sort(Candidates.begin(), Candidates.end(), [](const TCandidate& X, const TCandidate& Y) {
            const int C = CompareSpecificity(X.Selector->Specificity, Y.Selector->Specificity);
            if (C != 0) return C < 0;
            return X.Sheet != Y.Sheet ? X.Sheet < Y.Sheet : X.Selector->Order < Y.Selector->Order;
        });
        for (const TCandidate& C : Candidates) ApplyMatchedRule(*C.Selector);
    } else {
        // Without an index the rules run in the order in which the sheet lists them, with no
        // sorting here. The tag and first-class tests are cheap rejections ahead of the full
        // match.
        for (size_t K = 0; K < SheetCount; ++K)
            for (TLantraCssSelector* S : Sheets[K]->Selectors) {
                const TLantraCompoundSelector& C = *S->Compound;
                if (C.Tag != LantraUniversalId && C.Tag != FTagAtom) continue;
                if (!C.Simple.empty() && C.Simple[0]->Kind == skClass &&
                    !IntListSortedContains(FClassAtoms, C.Simple[0]->Name))
                    continue;
                ApplyMatchedRule(*S);
            }
    }
    // Children follow after this element's own rules, so ::before and ::after boxes created by
    // those rules are visited as well.
    for (TLantraElement* Child : Children())
        if (Child->Css().Display != dispInlineText) Child->ApplyStyleSheet(Sheet);
}

void TLantraHtmlTag::ApplyMatchedRule(TLantraCssSelector& Rule)
{
    // The first match ignores pseudo-classes, so that a rule which could apply in another state is
    // remembered too. For a:hover without the pointer over it, F holds smPseudoSkipped, the second
    // match fails, and the rule is kept with Applied false until RefreshStyles tests it again.
    const int32_t F = Select(Rule, false);
    if (F == 0) return;
    auto Used = std::make_unique<TLantraUsedSelector>(&Rule, false);
    // A rule whose media query fails now is still remembered; RefreshStyles asks the query again.
    const bool MediaHolds = !Rule.Media || Rule.Media->Matches();
    if (MediaHolds && Rule.Style) {
        if (F & (smBefore | smAfter)) {
            if (!(F & smPseudoSkipped) || Select(Rule, true) != 0) {
                const TLantraPropertyValue* Content = Rule.Style->GetProperty(lsid_content);
                // content: none removes an existing generated box and creates none. It is checked
                // first so that no box is made just to be taken out again.
                const bool None = Content && Content->Kind == vkString && Content->Text == "none";
                const bool Bare = IsBareWith(*Rule.Compound, skPseudoElement);
                // A rule for a bare pseudo-element may find an existing box but doesn't create
                // one. Otherwise it would give a generated box to every element it reaches.
                const bool MayCreate = !None && !Bare;
                TLantraElement* Pe = (F & smAfter) ? GetAfter(MayCreate) : GetBefore(MayCreate);
                if (Pe) {
                    if (None) {
                        if (Pe->Parent()) Pe->Parent()->RemoveChild(Pe);
                    } else {
                        Pe->AddStyle(*Rule.Style);
                    }
                }
                Used->Applied = true;
            }
        } else if (!(F & smPseudoSkipped) || Select(Rule, true) != 0) {
            AddStyle(*Rule.Style);
            Used->Applied = true;
        }
    }
    EnsureUsedSelectors().push_back(std::move(Used));
}

void TLantraHtmlTag::RefreshStyles()
{
    // Children go first because this element adds the ::before and ::after declarations to its
    // generated children further down. In the opposite order their own refresh would clear those
    // declarations again.
    for (TLantraElement* Child : Children())
        if (Child->Css().Display != dispInlineText) Child->RefreshStyles();
    FOwnStyle->Clear();
    // Has to come before any style is added: it undoes the old counter changes and makes
    // ApplyCounters hold back the resets until RestoreCounters.
    WithdrawCounters();
    // Presentational attributes go in ahead of the rules, so that declarations from style sheets
    // can override them.
    MapAttributes();
    if (auto* Used = UsedSelectors())
        for (const auto& U : *Used) {
            // The rules are replayed in the order in which they were stored, which is the cascade
            // order of ApplyStyleSheet. No sheet is searched, so a rule that didn't match while
            // ignoring pseudo-classes isn't found here.
            U->Applied = false;
            TLantraCssSelector& R = *U->Selector;
            if (R.Media && !R.Media->Matches()) continue;
            const int32_t F = Select(R, false);
            if (F == 0) continue;
            if ((F & smPseudoSkipped) && Select(R, true) == 0) continue;
            if (!R.Style) continue;
            if (F & smAfter) {
                // A refresh doesn't create generated boxes; it just fills those that exist.
                if (TLantraElement* Pe = GetAfter(false)) Pe->AddStyle(*R.Style);
            } else if (F & smBefore) {
                if (TLantraElement* Pe = GetBefore(false)) Pe->AddStyle(*R.Style);
            } else {
                AddStyle(*R.Style);
                U->Applied = true;
            }
        }
    // Generated boxes get their declarations from this element, so their counters can be restored
    // only now. Their own refresh skips that step by means of the tag test below.
    if (auto* B = AsHtmlTag(GetBefore(false))) B->RestoreCounters();
    if (auto* A = AsHtmlTag(GetAfter(false))) A->RestoreCounters();
    if (!IsPseudoTag(FTagAtom)) RestoreCounters();
}

void TLantraHtmlTag::ComputeStyles(bool Recursive)
{
    // Copied before the computed record is overwritten, to detect a change of display afterwards.
    const TLantraDisplay Before = Css().Display;
    const std::string StyleAttr = GetAttr("style", std::string());
    // The style attribute is added after all rules, which gives its declarations precedence over
    // ordinary ones from sheets. Variables are resolved after that, so they can come from the
    // attribute too.
    if (!StyleAttr.empty()) FOwnStyle->AddDeclarations(StyleAttr, std::string());
    FOwnStyle->ResolveVariables(*this);
    FOwnStyle->ShrinkToFit();
    ComputeCssProperties(CssWritable(), *this, Document());
    if (Document()) Document()->ShareEqualCss(*this);
    if (Css().Display != Before && Document()) Document()->InvalidateStyles();
    // The parent is computed before its children because CSS inheritance runs downwards.
    if (Recursive)
        for (TLantraElement* Child : Children()) Child->ComputeStyles(true);
}

// The way by which rules add declarations: it keeps the counter records in step with the style,
// which adding to FOwnStyle directly would not do.
void TLantraHtmlTag::AddStyle(const TLantraStyle& Style)
{
    FOwnStyle->AddStyle(Style);
    ApplyCounters(Style);
}

void TLantraHtmlTag::ApplyCounters(const TLantraStyle& Style)
{
    // A reset without a number sets 0 and an increment without one adds 1. Of several resets for
    // one name the last value is kept, while increments add up, so that WithdrawCounters can take
    // back exactly the total that was applied.
    for (const auto& [Name, Value] : CounterPairs(Style.GetProperty(lsid_counter_reset), 0)) {
        if (!FCounterResets) FCounterResets = std::make_unique<std::map<int32_t, int32_t>>();
        (*FCounterResets)[Name] = Value;
        // During a refresh the reset is just recorded; RestoreCounters compares it with the parked
        // one before it touches the counter.
        if (!FCountersWithdrawn) ResetCounter(Name, Value);
    }
    for (const auto& [Name, Amount] : CounterPairs(Style.GetProperty(lsid_counter_increment), 1)) {
        if (!FCounterIncrements) FCounterIncrements = std::make_unique<std::map<int32_t, int32_t>>();
        (*FCounterIncrements)[Name] += Amount;
        IncrementCounter(Name, Amount);
    }
}

// Starts a refresh: takes back all increments and parks the old resets. The flag keeps a second
// call before RestoreCounters from overwriting the parked resets with an incomplete set.
void TLantraHtmlTag::WithdrawCounters()
{
    if (FCounterIncrements) {
        for (const auto& [Name, Amount] : *FCounterIncrements) IncrementCounter(Name, -Amount);
        FCounterIncrements->clear();
    }
    if (FCountersWithdrawn) return;
    FCountersWithdrawn = true;
    FParkedResets = std::move(FCounterResets);
}

// Ends a refresh by bringing the counters in line with the newly recorded resets. Without a
// preceding WithdrawCounters it does nothing.
void TLantraHtmlTag::RestoreCounters()
{
    if (!FCountersWithdrawn) return;
    FCountersWithdrawn = false;
    if (FCounterResets)
        for (const auto& [Name, V] : *FCounterResets) {
            int32_t Cur = 0;
            // The default iterator merely fills the other branch; it isn't used, since the
            // condition below tests FParkedResets first.
            const auto Old = FParkedResets ? FParkedResets->find(Name) : std::map<int32_t, int32_t>::iterator();
            if (FParkedResets && Old != FParkedResets->end() && OwnCounter(Name, Cur)) {
                // The counter keeps what was counted since the reset and moves by the reset's change.
                if (V != Old->second) ResetCounter(Name, Cur + V - Old->second);
                continue;
            }
            int32_t Inc = 0;
            if (FCounterIncrements) {
                const auto I = FCounterIncrements->find(Name);
                if (I != FCounterIncrements->end()) Inc = I->second;
            }
            // The increments were applied as the styles came in, but a reset has to precede them.
            // They are taken back, the reset is made and they are repeated: reset 0 with increment
            // 1 ends at 1, where the reset alone would leave 0.
            if (Inc) IncrementCounter(Name, -Inc);
            ResetCounter(Name, V);
            if (Inc) IncrementCounter(Name, Inc);
        }
    // A counter whose reset no longer applies is removed, since this element doesn't establish it
    // any more.
    if (FParkedResets)
        for (const auto& [Name, V] : *FParkedResets)
            if (!FCounterResets || !FCounterResets->count(Name)) RemoveOwnCounter(Name);
    FParkedResets.reset();
}

void TLantraHtmlTag::ResetStyleData()
{
    // Just forgets the own style and the counter records; unlike WithdrawCounters it doesn't undo
    // changes already made to counters.
    FOwnStyle->Clear();
    FCounterIncrements.reset();
    FCounterResets.reset();
    FParkedResets.reset();
    FCountersWithdrawn = false;
}

void TLantraHtmlTag::ParseAttributes()
{
    // Attributes are mapped into the own style, which is why this step belongs before the style
    // sheets, as in RefreshStyles.
    MapAttributes();
    for (TLantraElement* Child : Children()) Child->ParseAttributes();
}

// ---- presentational attributes ----

bool TLantraHtmlTag::ParseIntegerAttribute(const std::string& Text, int32_t& Value)
{
    // Reads the digits at the start and ignores what follows, so "120px" gives 120. Text without
    // leading digits and numbers beyond 32 bits fail.
    const std::string Digits = LeadingDigits(TrimChars(Text, WhiteSpaceChars));
    return !Digits.empty() && ReadInt32(Digits, Value);
}

// Reads a length that isn't negative, with an optional percent sign at the end: "50%" gives 50
// with Percent true, "50" gives 50 with Percent false. Value and Percent may have been written
// even when the result is false, so they count only on success.
bool TLantraHtmlTag::ParseLengthAttribute(const std::string& Text, float& Value, bool& Percent)
{
    Percent = false;
    std::string T = TrimChars(Text, WhiteSpaceChars);
    if (T.empty()) return false;
    if (T.back() == '%') {
        Percent = true;
        T.pop_back();
    }
    const std::string N = LeadingNumber(T);
    if (N.empty()) return false;
    const auto R = std::from_chars(N.data(), N.data() + N.size(), Value);
    return R.ec == std::errc() && R.ptr == N.data() + N.size() && Value >= 0 && std::isfinite(Value);
}

// For attributes where zero means the same as no value; "0" and "0%" are refused.
bool TLantraHtmlTag::ParseNonZeroLengthAttribute(const std::string& Text, float& Value, bool& Percent)
{
    return ParseLengthAttribute(Text, Value, Percent) && Value != 0;
}

// Passes the value on as CSS text, so it is read like a declaration from a sheet. Integer cuts off
// the fraction: 12.7 becomes "12px".
void TLantraHtmlTag::MapLengthToken(int32_t Property, float Value, bool Percent, bool Integer)
{
    const std::string Number = Integer ? std::to_string(static_cast<int64_t>(Value)) : FormatCssNumber(Value);
    FOwnStyle->AddProperty(Property, Number + (Percent ? "%" : "px"), std::string(), false);
}

bool TLantraHtmlTag::MapPixelAttribute(int32_t Property, const std::string& Text)
{
    int32_t V = 0;
    if (!ParseIntegerAttribute(Text, V)) return false;
    FOwnStyle->AddProperty(Property, std::to_string(V) + "px", std::string(), false);
    return true;
}

// Here a declaration is added in any case: text without digits or with a number that doesn't fit
// yields Default. MapPixelAttribute would add nothing then.
void TLantraHtmlTag::MapPixelAttributeOr(int32_t Property, const std::string& Text, int32_t Default)
{
    int32_t V = 0;
    if (LeadingDigits(TrimChars(Text, WhiteSpaceChars)).empty() || !ParseIntegerAttribute(Text, V)) V = Default;
    FOwnStyle->AddProperty(Property, std::to_string(V) + "px", std::string(), false);
}

bool TLantraHtmlTag::MapLengthAttribute(int32_t Property, const std::string& Text)
{
    float V = 0;
    bool Percent = false;
    if (!ParseLengthAttribute(Text, V, Percent)) return false;
    MapLengthToken(Property, V, Percent, false);
    return true;
}

bool TLantraHtmlTag::MapNonZeroLengthAttribute(int32_t Property, const std::string& Text)
{
    float V = 0;
    bool Percent = false;
    if (!ParseNonZeroLengthAttribute(Text, V, Percent)) return false;
    MapLengthToken(Property, V, Percent, false);
    return true;
}

void TLantraHtmlTag::MapAlignAttribute(const std::string& Text)
{
    if (Text.empty()) return;
    const std::string L = LowerCaseAscii(Text);
    // The three plain directions become the -webkit- values, which in browsers also align block
    // children as the old align attribute did. Anything else, such as justify, is passed on as
    // written.
    const std::string V = (L == "center" || L == "left" || L == "right") ? "-webkit-" + L : Text;
    FOwnStyle->AddProperty(lsid_text_align, V, std::string(), false);
}

void TLantraHtmlTag::MapProperty(int32_t Property, const std::string& Value)
{
    // An empty value adds no declaration, so a colour attribute for which NormalizeColorAttribute
    // returns nothing leaves the property alone.
    if (!Value.empty()) FOwnStyle->AddProperty(Property, Value, std::string(), false);
}

void TLantraHtmlTag::MapColorAttribute(int32_t Property, const std::string& Text)
{
    MapProperty(Property, NormalizeColorAttribute(Text));
}

// ---- states and clicks ----

bool TLantraHtmlTag::SetPseudoClass(int32_t Atom, bool On)
{
    // Each state is held once, and the result tells whether the set has changed, so that the
    // caller can skip a restyle. The method itself doesn't restyle anything.
    const auto It = std::find(FStates.begin(), FStates.end(), Atom);
    bool Changed = false;
    if (On && It == FStates.end()) {
        FStates.push_back(Atom);
        Changed = true;
    } else if (!On && It != FStates.end()) {
        FStates.erase(It);
        Changed = true;
    }
    if (Changed && Atom == lsid_focus)
        for (TLantraElement* E = this; E; E = E->Parent()) E->SetPseudoClass(lsid_focus_within, On);
    return Changed;
}

bool TLantraHtmlTag::OnMouseOver()
{
    bool Changed = false;
    for (TLantraElement* E = this; E; E = E->Parent())
        if (E->SetPseudoClass(lsid_hover, true)) Changed = true;
    return Changed;
}

bool TLantraHtmlTag::OnMouseLeave()
{
    bool Changed = false;
    for (TLantraElement* E = this; E; E = E->Parent()) {
        if (E->SetPseudoClass(lsid_hover, false)) Changed = true;
        // Leaving also ends the pressed state, so an element doesn't stay active when the button
        // is released elsewhere.
        if (E->SetPseudoClass(lsid_active, false)) Changed = true;
    }
    return Changed;
}

bool TLantraHtmlTag::OnLButtonDown()
{
    bool Changed = false;
    for (TLantraElement* E = this; E; E = E->Parent())
        if (E->SetPseudoClass(lsid_active, true)) Changed = true;
    return Changed;
}

bool TLantraHtmlTag::OnLButtonUp(bool Click)
{
    bool Changed = false;
    for (TLantraElement* E = this; E; E = E->Parent())
        if (E->SetPseudoClass(lsid_active, false)) Changed = true;
    // The click is reported after active has been cleared on the whole chain. The result speaks
    // only of the states, not of what the click did.
    if (Click) OnClick();
    return Changed;
}

bool TLantraHtmlTag::OnClick()
{
    // A click climbs from element to element until the container accepts it. At the root it counts
    // as handled, without asking the container about the root itself.
    if (IsRoot()) return true;
    if (TLantraContainer* C = GetContainer())
        if (C->OnElementClick(this)) return true;
    return Parent() ? Parent()->OnClick() : false;
}

// The generated box is recognised only as the very first child, and the one for ::after only as
// the very last. Code that inserts children must keep them at the ends, or they won't be found.
TLantraElement* TLantraHtmlTag::GetBefore(bool Create)
{
    const auto& L = Children();
    if (!L.empty() && L.front()->TagId() == lsid__tag_before) return L.front();
    return Create ? CreateBefore() : nullptr;
}

TLantraElement* TLantraHtmlTag::GetAfter(bool Create)
{
    const auto& L = Children();
    if (!L.empty() && L.back()->TagId() == lsid__tag_after) return L.back();
    return Create ? CreateAfter() : nullptr;
}

const TLantraBackground* TLantraHtmlTag::GetBackground(bool OwnOnly) const
{
    const TLantraBackground* Bg = Css().Background.get();
    // A background for which NoImages() holds is treated like a missing one throughout this
    // method.
    const bool Empty = !Bg || Bg->NoImages();
    if (OwnOnly) return Empty ? nullptr : Bg;
    if (Empty) {
        if (!IsRoot()) return nullptr;
        // A root without a background takes over that of its body. OwnOnly is true in this call,
        // so body doesn't ask its parent in return.
        for (const TLantraElement* C : Children())
            if (C->IsBody()) return C->GetBackground(true);
        return nullptr;
    }
    // The counterpart: when the parent has no background of its own and so shows that of body,
    // body returns nothing, and it isn't painted twice.
    if (IsBody() && Parent() && !Parent()->GetBackground(true)) return nullptr;
    return Bg;
}

// ---- painting ----

namespace {

bool HasClip(const TLantraPosition& Clip)
{
    return Clip.Width > 0 || Clip.Height > 0;
}

// Item.Pos is the content box relative to the origin (X, Y); padding and borders are added by the
// callers.
TLantraPosition ContentBoxOf(const TLantraRenderItem& Item, float X, float Y)
{
    TLantraPosition P = Item.Pos;
    P.X += X;
    P.Y += Y;
    return P;
}

} // namespace

void TLantraHtmlTag::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    DrawBackground(Canvas, Clip, Item, X, Y);
    const TLantraCssProperties& C = Css();
    TLantraContainer* Host = GetContainer();
    // What follows draws just the list marker, so it is left out for other display types and for a
    // list item with neither a type nor an image.
    if (!Item || !Host || C.Display != dispListItem ||
        (C.ListStyleType == TLantraListStyleType::None && C.ListStyleImage.empty()))
        return;
    const TLantraPosition Content = ContentBoxOf(*Item, X, Y);
    const bool Clipped = C.Overflow != TLantraOverflow::Visible;
    if (Clipped) {
        TLantraPosition Border = Content;
        Border.Inflate(Item->Paddings);
        Border.Inflate(Item->Borders);
        // Radii are resolved for the border box and then shrunk by borders and padding, so the
        // rounded clip follows the content box. SetClip needs the matching DeleteClip below.
        TLantraCornerRadii R = ResolveCornerRadii(C, Border.Width, Border.Height);
        R.Shrink(Item->Borders);
        R.Shrink(Item->Paddings);
        Host->SetClip(Content, R);
    }
    DrawListMarker(Canvas, Content, Item);
    if (Clipped) Host->DeleteClip();
}

void TLantraHtmlTag::DrawListMarker(TLantraCanvas* Canvas, const TLantraPosition& Content, TLantraRenderItem* Item)
{
    TLantraContainer* Host = GetContainer();
    if (!Host) return;
    const TLantraCssProperties& C = Css();
    const float Fs = C.FontSizePx();
    TLantraListMarker M;
    M.ImageUrl = C.ListStyleImage;
    M.BaseUrl = C.ListStyleImageBaseUrl;
    M.Color = C.Color;
    M.Kind = C.ListStyleType;
    M.Font = C.Font;
    TLantraSizeF Image;
    if (!M.ImageUrl.empty()) Host->GetImageSize(M.ImageUrl, M.BaseUrl, Image);
    // Depends on the order of the enumeration: types up to Square are drawn as shapes, those after
    // it as text.
    const bool Bullet = C.ListStyleType <= TLantraListStyleType::Square;
    M.Box.X = Content.X;
    M.Box.Width = Fs / 3;
    if (Bullet) {
        M.Box.Height = Fs / 3;
        // Centres the bullet on the first line. With a font size of 18 and a line height of 24 the
        // bullet is 6 high and starts 12 - 3 = 9 below the content top.
        M.Box.Y = Content.Y + C.LineHeightPx * 0.5f - (Fs / 3) * 0.5f;
        M.Index = -1;
    } else {
        // On the first line's baseline.
        M.Box.Y = Content.Y + Item->FirstBaseline() - Item->TopEdges() - C.FontMetrics.Ascent;
        M.Box.Height = C.FontMetrics.Height;
        // Starts at 0, which remains the index if the attribute holds no number.
        int32_t Index = 0;
        ParseIntegerAttribute(GetAttr("list_index", "0"), Index);
        M.Index = Index;
    }
    if (Image.Width != 0 && Image.Height != 0) {
        if (M.Box.Y + Image.Height > Content.Bottom()) M.Box.Y = Content.Bottom() - Image.Height;
        // An image wider than the marker box extends it to the left, so the right edge stays: a 10
        // wide image in a 6 wide box moves X by -4. The line before moves a tall image up so that
        // it ends at the content's bottom.
        if (Image.Width > M.Box.Width) M.Box.X -= Image.Width - M.Box.Width;
        M.Box.Width = Image.Width;
        M.Box.Height = Image.Height;
    }
    if (C.ListStylePosition == TLantraListStylePosition::Outside) {
        if (Bullet) {
            M.Box.X -= Fs;
        } else if (C.Font) {
            const float Sw = Host->TextWidth(" ", C.Font);
            // The box of a numbered marker is one space wide and ends one space before the
            // content. With a space of 4 it runs from -8 to -4 relative to the content.
            M.Box.X = Content.X - 2 * Sw;
            M.Box.Width = Sw;
        } else {
            M.Box.Width = 0;
        }
    }
    if (Bullet) {
        Host->DrawListMarker(Canvas, M);
        return;
    }
    // Types without a text form give an empty string, and the host draws the marker instead.
    std::string Text = ListMarkerText(M.Index);
    if (Text.empty()) {
        Host->DrawListMarker(Canvas, M);
        return;
    }
    if (!C.Font) return;
    Text += ".";
    const float Tw = Host->TextWidth(Text, C.Font);
    // Aligns the text to the right edge of the box, so the dots of "9." and "10." stand in one
    // column. With the edge at -4 and a text 20 wide, it starts at -24.
    M.Box.X = M.Box.Right() - Tw;
    M.Box.Width = Tw;
    M.Box.Round();
    Host->DrawText(Canvas, Text, C.Font, C.Color, M.Box);
}

void TLantraHtmlTag::DrawBackground(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item,
                                    float X, float Y)
{
    TLantraContainer* Host = GetContainer();
    const TLantraCssProperties& C = Css();
    if (!Item || !Host) return;
    // Inline boxes and table rows can consist of several rectangles, so they are painted piece by
    // piece.
    if (C.Display == dispInline || C.Display == dispTableRow) {
        DrawFragments(Canvas, Clip, Item, X, Y);
        return;
    }
    TLantraPosition Content = ContentBoxOf(*Item, X, Y);
    TLantraPosition Border = Content;
    Border.Inflate(Item->Paddings);
    Border.Inflate(Item->Borders);
    // The root is painted even when its box lies outside the clip, because its background covers
    // the whole visible area.
    if (HasClip(Clip) && !Border.Intersects(Clip) && !IsRoot()) return;
    // A table's captions lie outside its background and borders.
    const float CaptionsAbove = Item->TopCaptionHeight(), CaptionsBelow = Item->BottomCaptionHeight();
    Content.Y += CaptionsAbove;
    Content.Height -= CaptionsAbove + CaptionsBelow;
    Border.Y += CaptionsAbove;
    Border.Height -= CaptionsAbove + CaptionsBelow;
    if (const TLantraBackground* Bg = GetBackground(false)) {
        // From the last layer to the first, since in CSS the first layer listed lies on top.
        for (int32_t L = Bg->LayerCount() - 1; L >= 0; --L) {
            TLantraLayerGeometry G;
            InitLayerGeometry(G);
            if (!Bg->GetLayerGeometry(L, *this, Item->Paddings, Item->Borders, G, HasClip(Clip) ? &Clip : nullptr,
                                      Content, Host))
                continue;
            // Extends the root's background to the whole clip, beyond its own box, so a short page
            // has no unpainted rest.
            if (IsRoot() && HasClip(Clip)) G.ClipBox = Clip;
            G.BorderBox.Round();
            G.ClipBox.Round();
            G.Tile.Round();
            Bg->PaintLayer(Canvas, L, G, *Host, C.Color);
        }
    }
    if (C.Borders.HasWidth()) {
        Border.Round();
        TLantraBorders B;
        B.Assign(C.Borders);
        B.Radii = ResolveCornerRadii(C, Border.Width, Border.Height);
        Host->DrawBorders(Canvas, B, Border, IsRoot());
    }
    const float W = C.OutlineWidth;
    if (C.OutlineStyle > TLantraBorderStyle::Hidden && W > 0) {
        TLantraBorders O;
        O.SetAll(static_cast<uint8_t>(C.OutlineStyle), C.OutlineColor, W);
        // The outline lies outside the border box and takes no space: a box 100 wide with an
        // outline of 2 gives 104.
        TLantraPosition Box{Border.X - W, Border.Y - W, Border.Width + 2 * W, Border.Height + 2 * W};
        Box.Round();
        O.Radii = ResolveCornerRadii(C, Border.Width, Border.Height);
        // Rounded corners grow by the outline's width to stay concentric with the border; square
        // corners stay square instead of getting a radius of W.
        if (O.Radii.IsRounded())
            O.Radii.Grow({W, W, W, W});
        else
            O.Radii.Zero();
        Host->DrawBorders(Canvas, O, Box, false);
    }
}

namespace {

// The replaced boxes among an inline box's content, in order, with the boxes of everything else
// that lies on the lines (descending into nested inline boxes); (X, Y) is the item's content
// origin in drawing coordinates.
struct TDecorationPiece {
    TLantraPosition Box;
    bool Replaced;
};

void CollectDecorationPieces(const TLantraRenderItem& Item, float X, float Y, std::vector<TDecorationPiece>& Pieces)
{
    for (const TLantraRenderItemPtr& Ptr : Item.Children()) {
        const TLantraRenderItem& C = *Ptr;
        if (C.Skip || C.Display() == dispNone) continue;
        const TLantraElement* E = C.Element();
        if (C.Display() == dispInline) {
            // Nested inline boxes aren't pieces themselves; their content is collected with their
            // own position added, so all pieces share one coordinate system.
            CollectDecorationPieces(C, X + C.Pos.X, Y + C.Pos.Y, Pieces);
            continue;
        }
        TLantraPosition B = C.Display() == dispInlineText ? C.Pos : C.BorderBox();
        B.X += X;
        B.Y += Y;
        Pieces.push_back({B, E && E->IsReplaced()});
    }
}

} // namespace

void TLantraHtmlTag::DrawFragments(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X,
                                   float Y)
{
    TLantraContainer* Host = GetContainer();
    const TLantraCssProperties& C = Css();
    std::vector<TLantraPosition> Fragments;
    Item->GetFragmentRects(Fragments);
    if (Fragments.empty()) return;
    const TLantraBackground* Bg = GetBackground(false);
    // An inline box that holds nothing but replaced elements and white space gets no decoration
    // lines.
    const bool HasText = std::any_of(Children().begin(), Children().end(),
                                     [](const TLantraElement* E) { return !E->IsReplaced() && !E->IsSpace(); });
    std::vector<TDecorationPiece> Pieces;
    bool PiecesCollected = false;
    for (size_t I = 0; I < Fragments.size(); ++I) {
        const bool First = I == 0, Last = I + 1 == Fragments.size();
        // A line fragment has the inline start edges only on the first line and the end edges only
        // on the last; the lines between carry neither.
        auto Edges = [&](const TLantraMargins& M) {
            return TLantraMargins{First ? M.Left : 0, Last ? M.Right : 0, M.Top, M.Bottom};
        };
        const TLantraMargins Borders = Edges(Item->Borders), Paddings = Edges(Item->Paddings);
        TLantraPosition Border = Fragments[I];
        Border.X += X;
        Border.Y += Y;
        // The fragment rectangles include the margins, so these come off first to reach the border
        // box.
        Border.Deflate(Edges(Item->Margins));
        if (HasClip(Clip) && !Border.Intersects(Clip)) continue;
        TLantraPosition Content = Border;
        Content.Deflate(Borders);
        Content.Deflate(Paddings);

        const TLantraCornerRadii All = ResolveCornerRadii(C, Border.Width, Border.Height);
        // Corners start square and are rounded only at the ends where the inline box begins and
        // finishes, matching the vertical edges.
        TLantraCornerRadii Radii;
        if (First) {
            Radii.TopLeftX = All.TopLeftX, Radii.TopLeftY = All.TopLeftY;
            Radii.BottomLeftX = All.BottomLeftX, Radii.BottomLeftY = All.BottomLeftY;
        }
        if (Last) {
            Radii.TopRightX = All.TopRightX, Radii.TopRightY = All.TopRightY;
            Radii.BottomRightX = All.BottomRightX, Radii.BottomRightY = All.BottomRightY;
        }
        if (Bg) {
            for (int32_t L = Bg->LayerCount() - 1; L >= 0; --L) {
                TLantraLayerGeometry G;
                InitLayerGeometry(G);
                // No clip is passed, because fragments outside it were already skipped above.
                if (!Bg->GetLayerGeometry(L, *this, Paddings, Borders, G, nullptr, Content, Host)) continue;
                G.Radii = Radii;
                G.BorderBox.Round();
                G.ClipBox.Round();
                G.Tile.Round();
                Bg->PaintLayer(Canvas, L, G, *Host, C.Color);
            }
        }
        TLantraBorders Sides;
        Sides.Top.Assign(C.Borders.Top);
        Sides.Bottom.Assign(C.Borders.Bottom);
        if (First) Sides.Left.Assign(C.Borders.Left);
        if (Last) Sides.Right.Assign(C.Borders.Right);
        if (Sides.HasWidth()) {
            TLantraPosition B = Border;
            B.Round();
            Sides.Radii = Radii;
            Host->DrawBorders(Canvas, Sides, B, false);
        }

        if (!HasText || C.TextDecorationLine == 0) continue;
        if (!PiecesCollected) {
            // Collected once, at the first fragment that needs it, and reused for the others.
            // Item->Pos is added because the pieces are relative to the item's content, while the
            // fragments already share the origin of Item->Pos.
            CollectDecorationPieces(*Item, X + Item->Pos.X, Y + Item->Pos.Y, Pieces);
            PiecesCollected = true;
        }
        const TLantraWebColor Color = C.TextDecorationColor.IsCurrentColor ? C.Color : C.TextDecorationColor;
        const TLantraFontMetrics& M = C.FontMetrics;
        // Indexed by the bits of TextDecorationLine: bit 0 lies below the baseline, bit 1 at the
        // top, bit 2 through the middle of the small letters. With an ascent of 12 and an x-height
        // of 6 they lie at 14, 0 and 9.
        const float Lines[3] = {Content.Y + M.Ascent + 2, Content.Y, Content.Y + M.Ascent - M.XHeight * 0.5f};
        auto DrawLines = [&](float S, float E) {
            if (E <= S) return;
            for (int K = 0; K < 3; ++K)
                if (C.TextDecorationLine & (1 << K))
                    Host->DrawLine(Canvas, Color, C.TextDecorationStyle, S, Lines[K], E, Lines[K], 1);
        };
        const float End = Content.Right();
        float Start = Content.X;
        // Start is captured by reference, so the test follows the loop: pieces that end before the
        // part still to be drawn are skipped. The vertical test keeps out pieces on other lines.
        auto Overlaps = [&](const TLantraPosition& B) {
            return B.X < End && B.Right() > Start && B.Y < Content.Bottom() && B.Bottom() > Content.Y;
        };
        // Replaced boxes interrupt the lines. With content from 0 to 100, an image from 40 to 60
        // and text from 63 on, the lines run from 0 to 40 and from 63 to 100.
        for (size_t P = 0; P < Pieces.size(); ++P) {
            if (!Pieces[P].Replaced || !Overlaps(Pieces[P].Box)) continue;
            DrawLines(Start, Pieces[P].Box.X);
            const float After = Pieces[P].Box.Right();
            // If nothing follows the replaced box on this line, Start stays at End and the final
            // call draws nothing.
            Start = End;
            for (size_t Q = P + 1; Q < Pieces.size(); ++Q)
                if (Pieces[Q].Box.X < End && Pieces[Q].Box.Right() > After && Pieces[Q].Box.Y < Content.Bottom() &&
                    Pieces[Q].Box.Bottom() > Content.Y) {
                    // Resumes at the next piece, not at the image's edge, so the gap between them
                    // stays free of lines; max keeps the start out of the image if the two
                    // overlap.
                    Start = std::max(After, Pieces[Q].Box.X);
                    break;
                }
        }
        DrawLines(Start, End);
    }
}

// ---- text and sizes ----

void TLantraHtmlTag::GetText(std::string& Text) const
{
    // Joins the text of all descendants in document order, with nothing put in between.
    for (const TLantraElement* C : Children()) C->GetText(Text);
}

void TLantraHtmlTag::GetContentSize(TLantraSizeF& Size, float AvailableWidth)
{
    Size.Height = 0;
    // A block fills the available width; other display types report no size of their own, and the
    // height is 0 in either case.
    Size.Width = Css().Display == dispBlock ? AvailableWidth : 0;
}

std::string TLantraHtmlTag::ListMarkerText(int32_t Index) const
{
    return FormatListMarker(Index, static_cast<uint8_t>(Css().ListStyleType));
}

std::string TLantraHtmlTag::DumpName() const
{
    // Elements without a tag, such as those from CreateAnonymous, have a negative atom and are
    // listed as anon.
    return FTagAtom < 0 ? "anon [html_tag]" : TagName() + " [html_tag]";
}

} // namespace lantra
