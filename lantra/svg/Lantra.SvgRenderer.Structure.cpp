// Paint servers, use/switch/nested svg/image, and text layout.

#include "Lantra.SvgRenderer.h"

#include "Lantra.SvgRenderer.Internal.h"
#include "Lantra.TextSegmentation.h"

#include <algorithm>
#include <cmath>

namespace lantra {

using namespace svg_detail;

// Paint servers.

void TLantraSvgRendererBase::ParseGradient(TDOMElement* Node, uint8_t Kind)
{
    // The map is created by the first gradient parsed, so FindGradient must allow for a null one.
    // Only what the element itself says is stored here; gaps are filled from its href later, in
    // ResolveGradient.
    if (!Gradients)
        Gradients = std::make_unique<std::unordered_map<std::string, std::unique_ptr<TLantraSvgGradient>>>();
    const std::string& Id = Node->GetAttribute("id");
    // The first gradient parsed under an id wins and later duplicates are ignored. One without an
    // id could not be referenced, so it is not kept.
    if (Id.empty() || Gradients->count(Id)) return;
    auto G = std::make_unique<TLantraSvgGradient>();
    G->Id = Id;
    G->Kind = Kind;
    std::string V = GetAttr(Node, "gradientUnits");
    // The Has flags record that an attribute was written at all. ResolveGradient needs this to
    // tell an explicit value, which stays, from a default, which the referenced gradient may
    // replace.
    G->HasUnits = !V.empty();
    G->UserSpace = Lowered(V) == "userspaceonuse";
    V = GetHref(Node);
    if (!V.empty() && V[0] == '#') G->HrefId = V.substr(1);
    G->Transform = GetAttr(Node, "gradientTransform");
    G->HasTransform = !G->Transform.empty();
    V = Lowered(GetAttr(Node, "spreadMethod"));
    G->HasSpread = !V.empty();
    G->Spread = V == "repeat" ? 1 : V == "reflect" ? 2 : 0;
    auto Geometry = [&](const char* Name, float& Field) {
        const std::string A = GetAttr(Node, Name);
        if (!A.empty()) {
            // One flag covers the whole geometry: a gradient that writes only x1 keeps its own
            // defaults for x2, y1 and y2 and inherits none of them.
            G->HasGeometry = true;
            Field = ParseLength(A);
        }
    };
    if (Kind == 1) {
        Geometry("cx", G->Cx);
        Geometry("cy", G->Cy);
        Geometry("r", G->R);
        G->Fx = ParseLength(GetAttr(Node, "fx", "-1"));
        G->Fy = ParseLength(GetAttr(Node, "fy", "-1"));
    } else {
        Geometry("x1", G->X1);
        Geometry("y1", G->Y1);
        Geometry("x2", G->X2);
        Geometry("y2", G->Y2);
    }
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        TDOMElement* Stop = AsElement(C);
        if (!Stop || Stop->TagName != "stop") continue;
        TLantraSvgGradientStop S;
        // Offsets outside the range are pulled to its ends, so 1.5 becomes 1. Stops stay in
        // document order and are not sorted.
        S.Offset = std::clamp(ParseLength(GetAttr(Stop, "offset")), 0.0f, 1.0f);
        const std::string Style = GetAttr(Stop, "style");
        std::string ColorText = GetAttr(Stop, "stop-color");
        if (ColorText.empty()) ColorText = GetStyleValue(Style, "stop-color");
        if (ColorText.empty()) ColorText = "black";
        // An unreadable color turns into black instead of dropping the stop, so its offset and
        // opacity still count.
        if (!ParseColor(ColorText, S.Color)) S.Color = WebColorBlack();
        std::string OpacityText = GetAttr(Stop, "stop-opacity");
        if (OpacityText.empty()) OpacityText = GetStyleValue(Style, "stop-opacity");
        const float Opacity = OpacityText.empty() ? 1.0f : std::clamp(ParseLength(OpacityText), 0.0f, 1.0f);
        // Stop opacity multiplies the alpha the color already has. Rounding matters: 255 * 0.5 is
        // 127.5, which gives 128 in the default rounding mode, where a plain cast would give 127.
        S.Color.Alpha = static_cast<uint8_t>(std::nearbyint(S.Color.Alpha * Opacity));
        G->Stops.push_back(S);
    }
    // The map owns each gradient through a pointer, so the raw pointers handed out by FindGradient
    // stay valid while further gradients are added.
    Gradients->emplace(Id, std::move(G));
}

// Looks at direct children only. A gradient nested deeper is parsed when FindGradient is first
// asked for its id.
void TLantraSvgRendererBase::CollectGradients(TDOMElement* Node)
{
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling)
        if (TDOMElement* Child = AsElement(C)) {
            if (Child->TagName == "lineargradient")
                ParseGradient(Child, 0);
            else if (Child->TagName == "radialgradient")
                ParseGradient(Child, 1);
        }
}

// Returns the cached gradient, or parses the element with that id on demand. An id that belongs to
// no gradient leaves no entry, so it is searched for again on the next call.
bool TLantraSvgRendererBase::FindGradient(const std::string& Id, TLantraSvgGradient*& Gradient)
{
    Gradient = nullptr;
    if (!Gradients || !Gradients->count(Id))
        if (TDOMElement* E = FindId(Id)) {
            if (E->TagName == "lineargradient")
                ParseGradient(E, 0);
            else if (E->TagName == "radialgradient")
                ParseGradient(E, 1);
        }
    if (!Gradients) return false;
    const auto It = Gradients->find(Id);
    if (It == Gradients->end()) return false;
    Gradient = It->second.get();
    return true;
}

// Follows the href chain and copies into G whatever it does not set itself, the nearest gradient
// winning. If a refers to b and b to c, where b has only stops and c only units, a takes its stops
// in the first step and its units in the second. G is the cached object, so the merged values
// persist for later calls. Kind is not copied: a radial gradient can borrow stops from a linear
// one and stay radial.
TLantraSvgGradient* TLantraSvgRendererBase::ResolveGradient(const std::string& Id)
{
    TLantraSvgGradient* G;
    if (!FindGradient(Id, G)) return nullptr;
    TLantraSvgGradient* Current = G;
    // The step limit also ends circular references such as a to b to a.
    for (int Step = 0; Step < 10 && !Current->HrefId.empty(); ++Step) {
        TLantraSvgGradient* R;
        if (!FindGradient(Current->HrefId, R)) break;
        if (!G->HasUnits) {
            G->UserSpace = R->UserSpace;
            G->HasUnits = R->HasUnits;
        }
        if (!G->HasGeometry) {
            G->X1 = R->X1, G->Y1 = R->Y1, G->X2 = R->X2, G->Y2 = R->Y2;
            G->Cx = R->Cx, G->Cy = R->Cy, G->R = R->R, G->Fx = R->Fx, G->Fy = R->Fy;
            G->HasGeometry = R->HasGeometry;
        }
        if (!G->HasTransform) {
            G->Transform = R->Transform;
            G->HasTransform = R->HasTransform;
        }
        if (!G->HasSpread) {
            G->Spread = R->Spread;
            G->HasSpread = R->HasSpread;
        }
        if (G->Stops.empty() && !R->Stops.empty()) G->Stops = R->Stops;
        if (G->HasUnits && G->HasGeometry && G->HasTransform && G->HasSpread && !G->Stops.empty()) break;
        Current = R;
    }
    // A gradient with no stops anywhere along the chain has nothing to paint, so callers must
    // expect null.
    return G->Stops.empty() ? nullptr : G;
}

bool TLantraSvgRendererBase::IsPatternRef(const std::string& Id) const
{
    const TDOMElement* E = FindId(Id);
    return E && E->TagName == "pattern";
}

bool TLantraSvgRendererBase::ResolvePattern(const std::string& Id, TLantraSvgPatternInfo& Info)
{
    Info = TLantraSvgPatternInfo();
    // A cached entry may describe an unusable pattern, so the same test as at the end decides the
    // result here too.
    if (PatternCache) {
        const auto It = PatternCache->find(Id);
        if (It != PatternCache->end()) {
            Info = It->second;
            return Info.Width > 0 && Info.Height > 0 && (Info.HasContent || !Info.ImageHref.empty());
        }
    }
    TDOMElement* First = FindId(Id);
    if (!First || First->TagName != "pattern") return false;
    std::vector<TDOMElement*> Chain{First};
    // Chain runs from the requested pattern to its farthest ancestor. The length limit stops
    // circular hrefs; a pattern listed twice does no harm, since the nearest entry is applied
    // last.
    while (Chain.size() < 10) {
        const std::string Href = GetHref(Chain.back());
        if (Href.empty() || Href[0] != '#') break;
        TDOMElement* Next = FindId(Href.substr(1));
        if (!Next || Next->TagName != "pattern") break;
        Chain.push_back(Next);
    }
    // Going from the farthest pattern to the nearest lets each one overwrite only the values it
    // writes. If the base has width 10 and height 10 and the requested pattern has width 20, the
    // result is 20 by 10.
    for (auto It = Chain.rbegin(); It != Chain.rend(); ++It) {
        TDOMElement* P = *It;
        auto Length = [&](const char* Name, float& Field) {
            const std::string V = GetAttr(P, Name);
            if (!V.empty()) Field = ParseLength(V);
        };
        Length("x", Info.X);
        Length("y", Info.Y);
        Length("width", Info.Width);
        Length("height", Info.Height);
        std::string V = GetAttr(P, "viewBox");
        if (!V.empty()) {
            ParseViewBox(V, Info.ViewBoxX, Info.ViewBoxY, Info.ViewBoxWidth, Info.ViewBoxHeight);
            // A viewBox without a positive width and height switches HasViewBox off, even if a
            // pattern farther along the chain had turned it on.
            Info.HasViewBox = Info.ViewBoxWidth > 0 && Info.ViewBoxHeight > 0;
        }
        if (!(V = GetAttr(P, "patternUnits")).empty()) Info.UserSpaceUnits = SameNoCase(V, "userSpaceOnUse");
        if (!(V = GetAttr(P, "patternContentUnits")).empty())
            Info.ContentBoundingBox = SameNoCase(V, "objectBoundingBox");
        if (!(V = GetAttr(P, "patternTransform")).empty()) {
            Info.HasTransform = true;
            Info.Transform = ParseTransform(V);
        }
        // Content is inherited as a whole: the nearest pattern with at least one child element
        // supplies it. Text, such as the white space between tags, does not count as content.
        for (TDOMNode* C = P->FirstChild; C; C = C->NextSibling)
            if (C->Kind == dnElement) {
                Info.ContentNode = P;
                Info.HasContent = true;
                break;
            }
        if (TDOMElement* Image = FindPatternImage(P, 0)) {
            Info.ImageHref = GetHref(Image);
            Info.ImageX = XLength(Image, "x");
            Info.ImageY = YLength(Image, "y");
            Info.ImageWidth = XLength(Image, "width");
            Info.ImageHeight = YLength(Image, "height");
        }
    }
    if (!PatternCache) PatternCache = std::make_unique<std::unordered_map<std::string, TLantraSvgPatternInfo>>();
    (*PatternCache)[Id] = Info;
    // Usable means a tile of positive size with something to draw in it. Info is filled in and
    // cached even when the answer is false.
    return Info.Width > 0 && Info.Height > 0 && (Info.HasContent || !Info.ImageHref.empty());
}

// Finds the first image in document order, depth first, following use references. Outside callers
// must pass Depth 0, because that is what refills the budget.
TDOMElement* TLantraSvgRendererBase::FindPatternImage(TDOMElement* Node, int Depth)
{
    if (!Node || Depth >= 10) return nullptr;
    // The budget is shared by the whole search. The depth limit alone would not bound the work:
    // with ten use elements at each level, all pointing to the next group, the visits grow tenfold
    // per level.
    if (Depth == 0) PatternSearchBudget = 10000;
    if (PatternSearchBudget <= 0) return nullptr;
    --PatternSearchBudget;
    if (Node->TagName == "image") return Node;
    if (Node->TagName == "use") {
        const std::string Href = GetHref(Node);
        if (!Href.empty() && Href[0] == '#')
            if (TDOMElement* Target = FindId(Href.substr(1))) return FindPatternImage(Target, Depth + 1);
        return nullptr;
    }
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling)
        if (TDOMElement* Child = AsElement(C))
            if (TDOMElement* Found = FindPatternImage(Child, Depth + 1)) return Found;
    return nullptr;
}

// Structure.

namespace {
// Treats anything within 0.0001 of zero as zero. It guards the divisions by viewBox size and saves
// transforms that would change nothing.
inline bool NotZero(float V)
{
    return std::fabs(V) > 0.0001f;
}
} // namespace

// Draws the referenced element at the position of the use. All early returns come before
// BeginFrame, so every frame opened here is closed by EndFrame.
void TLantraSvgRendererBase::DrawUse(TDOMElement* Node, const TLantraSvgState& State)
{
    // The depth limit catches indirect cycles, such as two groups that each use the other, which
    // the ancestor test below does not see.
    if (!Ids || UseDepth >= 10) return;
    const std::string Href = GetHref(Node);
    if (Href.empty() || Href[0] != '#') return;
    TDOMElement* Target = FindId(Href.substr(1));
    if (!Target) return;
    // A use that points to itself or to an element containing it would draw itself again, so it is
    // skipped.
    for (TDOMNode* A = Node; A; A = A->ParentNode)
        if (A == Target) return;
    const float x = XLength(Node, "x");
    const float y = YLength(Node, "y");
    const TFrame Frame = BeginFrame(Node, State);
    if (NotZero(x) || NotZero(y)) ApplyTransform(MatrixTranslate(x, y));
    TLantraSvgState TargetState;
    // The target inherits from the state of the use, not from its own parent in the document, so
    // one shape can take different colors in different uses.
    ApplyPresentationAttributes(TargetState, Target, State);
    ++UseDepth;
    if (Target->TagName != "symbol") {
        DrawElement(Target, TargetState);
    } else {
        const float w = XLength(Node, "width");
        const float h = YLength(Node, "height");
        float Vx, Vy, Vw, Vh;
        ParseViewBox(GetAttr(Target, "viewBox"), Vx, Vy, Vw, Vh);
        if (NotZero(Vw) && NotZero(Vh) && NotZero(w) && NotZero(h)) {
            const float Sx = w / Vw, Sy = h / Vh;
            // Maps the viewBox onto the width and height. With viewBox 10 10 50 50 and a size of
            // 100 by 100 the scale is 2, and the shift by -10 comes after it because it is in
            // viewBox units: the point 60 becomes 50, then 100.
            if (std::fabs(Sx - 1) > 0.0001f || std::fabs(Sy - 1) > 0.0001f) ApplyTransform(MatrixScale(Sx, Sy));
            if (NotZero(Vx) || NotZero(Vy)) ApplyTransform(MatrixTranslate(-Vx, -Vy));
        }
        DrawChildren(Target, TargetState);
    }
    --UseDepth;
    EndFrame(Frame);
}

// List holds language tags separated by spaces or commas. Only the pieces are lowered, so Language
// itself has to be in lowercase.
bool TLantraSvgRendererBase::MatchesLanguage(std::string_view List) const
{
    size_t P = 0;
    while (P < List.size()) {
        while (P < List.size() && (List[P] == ' ' || List[P] == ',')) ++P;
        const size_t Start = P;
        while (P < List.size() && List[P] != ' ' && List[P] != ',') ++P;
        if (P == Start) break;
        const std::string Piece = Lowered(List.substr(Start, P - Start));
        // A piece also matches as a prefix that ends at a hyphen: "en" matches the language
        // "en-us", but "e" does not, and "en-us" does not match plain "en".
        if (Piece == Language || (Piece.size() < Language.size() && Language.compare(0, Piece.size(), Piece) == 0 &&
                                  Language[Piece.size()] == '-'))
            return true;
    }
    return false;
}

// Draws at most one child. A child with a matching systemLanguage wins even over an earlier child
// without conditions, so the fallback can only be drawn once the loop has seen them all.
void TLantraSvgRendererBase::DrawSwitch(TDOMElement* Node, const TLantraSvgState& State)
{
    const TFrame Frame = BeginFrame(Node, State, false);
    TDOMElement* Fallback = nullptr;
    bool Matched = false;
    for (TDOMNode* C = Node->FirstChild; C && !Matched; C = C->NextSibling) {
        TDOMElement* Child = AsElement(C);
        if (!Child) continue;
        const std::string Lang = GetAttr(Child, "systemLanguage");
        if (!Lang.empty()) {
            if (MatchesLanguage(Lang)) {
                TLantraSvgState S;
                ApplyPresentationAttributes(S, Child, State);
                DrawElement(Child, S);
                Matched = true;
            }
        } else if (!Fallback && GetAttr(Child, "requiredFeatures").empty() &&
                   GetAttr(Child, "requiredExtensions").empty()) {
            Fallback = Child;
        }
    }
    if (!Matched && Fallback) {
        TLantraSvgState S;
        ApplyPresentationAttributes(S, Fallback, State);
        DrawElement(Fallback, S);
    }
    EndFrame(Frame);
}

// Opens a new coordinate system inside the current one. The order is position, clip, viewBox
// scale, then children, and each step relies on the ones before it.
void TLantraSvgRendererBase::DrawNestedSvg(TDOMElement* Node, const TLantraSvgState& State)
{
    float x, y, w, h;
    ReadBox(Node, x, y, w, h);
    float Vx, Vy, Vw, Vh;
    ParseViewBox(GetAttr(Node, "viewBox"), Vx, Vy, Vw, Vh);
    std::string Overflow = Lowered(TrimView(GetAttr(Node, "overflow")));
    if (Overflow.empty()) Overflow = GetStyleValue(CollectStyle(Node), "overflow");
    const bool Clips = Overflow != "visible" && w > 0 && h > 0;
    const TFrame Frame = BeginFrame(Node, State, false);
    if (NotZero(x) || NotZero(y)) ApplyTransform(MatrixTranslate(x, y));
    if (Clips) {
        // The clip rectangle is set before the viewBox scale, since w and h are in outer units.
        // After a scale of 2 it would cover twice the width and height.
        MoveTo(0, 0);
        LineTo(w, 0);
        LineTo(w, h);
        LineTo(0, h);
        ClosePath();
        ClipToPath(false);
    }
    if (NotZero(Vw) && NotZero(Vh) && NotZero(w) && NotZero(h)) {
        const float Sx = w / Vw, Sy = h / Vh;
        if (std::fabs(Sx - 1) > 0.0001f || std::fabs(Sy - 1) > 0.0001f) ApplyTransform(MatrixScale(Sx, Sy));
        if (NotZero(Vx) || NotZero(Vy)) ApplyTransform(MatrixTranslate(-Vx, -Vy));
    }
    // Children see the viewBox size as their viewport, or the box size if there is no viewBox. The
    // old values are put back afterwards so that following siblings see the outer viewport.
    const float SavedW = ViewportWidth, SavedH = ViewportHeight;
    if (NotZero(Vw) && NotZero(Vh)) {
        ViewportWidth = Vw;
        ViewportHeight = Vh;
    } else if (NotZero(w) && NotZero(h)) {
        ViewportWidth = w;
        ViewportHeight = h;
    }
    DrawChildren(Node, State);
    ViewportWidth = SavedW;
    ViewportHeight = SavedH;
    EndFrame(Frame);
}

void TLantraSvgRendererBase::DrawImageElement(TDOMElement* Node, const TLantraSvgState& State)
{
    float x, y, w, h;
    ReadBox(Node, x, y, w, h);
    const std::string Href = GetHref(Node);
    // Written as a negated test so that a size that is not a number is rejected along with zero
    // and negative ones.
    if (Href.empty() || !(w > 0 && h > 0)) return;
    const TFrame Frame = BeginFrame(Node, State);
    DrawImage(Href, x, y, w, h);
    EndFrame(Frame);
}

// Text.

namespace {

// Appends each text node that is not blank, followed by a line break, and descends into elements
// except the descriptive ones, whose text is not shown.
void CollectText(const TDOMNode* Node, std::string& Out)
{
    for (const TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        if (C->Kind == dnText) {
            if (!TrimView(C->Text).empty()) {
                Out += C->Text;
                Out += "\r\n";
            }
        } else {
            const std::string& Tag = static_cast<const TDOMElement*>(C)->TagName;
            if (Tag != "desc" && Tag != "title" && Tag != "metadata") CollectText(C, Out);
        }
    }
}

// A null node gives false, so callers can pass a ParentNode or sibling without testing it first.
bool IsTag(const TDOMNode* Node, std::string_view Tag)
{
    return Node && Node->Kind == dnElement && static_cast<const TDOMElement*>(Node)->TagName == Tag;
}

} // namespace

std::string TLantraSvgRendererBase::GetTextContent(TDOMNode* Node) const
{
    std::string Out;
    if (Node) CollectText(Node, Out);
    return Out;
}

// With Preserve, each tab or line break becomes one space and the length stays the same. Otherwise
// line breaks vanish, tabs count as spaces and runs shrink to one: "a", line break, "b" gives
// "ab". A single space can remain at either end; NormalizeTextNode decides about those.
std::string TLantraSvgRendererBase::NormalizeSpaces(std::string_view Text, bool Preserve)
{
    std::string R;
    R.reserve(Text.size());
    for (const char C : Text) {
        if (Preserve) {
            R += C == '\t' || C == '\n' || C == '\r' ? ' ' : C;
        } else if (C == '\n' || C == '\r') {
            continue;
        } else {
            const char Ch = C == '\t' ? ' ' : C;
            if (Ch == ' ' && !R.empty() && R.back() == ' ') continue;
            R += Ch;
        }
    }
    return R;
}

// Decides from the neighboring text whether a space at either end survives. In "a " followed by a
// tspan " b", the first node keeps its space and the second loses its own, so one space is shown
// between them.
std::string TLantraSvgRendererBase::NormalizeTextNode(TDOMNode* T, bool Preserve) const
{
    std::string S = NormalizeSpaces(T->Text, Preserve);
    if (Preserve || S.empty()) return S;
    if (S.back() == ' ') {
        const bool Single = S == " ";
        bool Remove = false, Decided = false;
        TDOMNode* Cur = T;
        // Walks forward to the next text that is not blank, which keeps the trailing space.
        // Reaching the end of the text element removes it. If nothing is settled within 64 steps,
        // the space stays.
        for (int Step = 0; Step < 64 && !Decided; ++Step) {
            TDOMNode* Next = Cur->NextSibling;
            if (!Next) {
                TDOMNode* Parent = Cur->ParentNode;
                if (IsTag(Parent, "tspan")) {
                    Cur = Parent;
                    continue;
                }
                Remove = IsTag(Parent, "text");
                Decided = true;
                break;
            }
            Cur = Next;
            // Into the first descendants of an element.
            while (Cur->Kind == dnElement) {
                // A node that is just one space is dropped before an element with its own x,
                // because the text there starts at a new position and there is no gap to fill.
                if (Single && static_cast<TDOMElement*>(Cur)->HasAttribute("x")) {
                    Remove = true;
                    Decided = true;
                    break;
                }
                if (!Cur->FirstChild) break;
                Cur = Cur->FirstChild;
            }
            if (Decided) break;
            if (Cur->Kind == dnText) {
                const std::string N = NormalizeSpaces(Cur->Text, false);
                if (!N.empty() && N != " ") Decided = true;
            }
        }
        if (Remove) S.pop_back();
    }
    // Removing the trailing space may have emptied S, hence the test. The walk goes backward to
    // the nearest text that is not empty; if there is none, this is the start of the text and the
    // leading space goes.
    if (!S.empty() && S.front() == ' ') {
        bool Remove = true;
        TDOMNode* Cur = T;
        for (;;) {
            TDOMNode* Prev = Cur->PreviousSibling;
            if (!Prev) {
                TDOMNode* Parent = Cur->ParentNode;
                if (!IsTag(Parent, "tspan")) break;
                Cur = Parent;
                continue;
            }
            Cur = Prev;
            while (Cur->Kind == dnElement && Cur->LastChild) Cur = Cur->LastChild;
            if (Cur->Kind == dnText) {
                const std::string N = NormalizeSpaces(Cur->Text, false);
                if (!N.empty()) {
                    Remove = N.back() == ' ';
                    break;
                }
            }
        }
        if (Remove) S.erase(0, 1);
    }
    return S;
}

namespace {
// Shared by all levels of the walk, so that Stopped ends the outer loops as well as the one that
// set it.
struct TMeasure {
    float Width = 0;
    bool Stopped = false;
};
} // namespace

// Adds up the text as far as the first tspan with its own x. That tspan starts a separate run with
// its own anchor, so its width must not shift this one.
float TLantraSvgRendererBase::MeasureTextChildren(TDOMElement* Node, const TLantraSvgState& State)
{
    TMeasure M;
    auto Walk = [&](auto&& Self, TDOMElement* E, const TLantraSvgState& S) -> void {
        for (TDOMNode* C = E->FirstChild; C && !M.Stopped; C = C->NextSibling) {
            if (C->Kind == dnText) {
                const std::string R = NormalizeTextNode(C, S.PreserveSpace);
                if (!R.empty()) M.Width += MeasureText(R, S);
            } else if (IsTag(C, "tspan")) {
                auto* Span = static_cast<TDOMElement*>(C);
                if (Span->HasAttribute("x") || !GetAttr(Span, "x").empty()) {
                    M.Stopped = true;
                    return;
                }
                TLantraSvgState SpanState;
                ApplyPresentationAttributes(SpanState, Span, S);
                Self(Self, Span, SpanState);
            }
        }
    };
    Walk(Walk, Node, State);
    return M.Width;
}

// Moves the start back by half the width for anchor 2 and by the full width for anchor 1. With X
// at 100 and a width of 40 the text starts at 80 or 60. X and Y are left where the text ends.
void TLantraSvgRendererBase::DrawAnchoredText(TDOMElement* Node, const TLantraSvgState& State, float& X, float& Y)
{
    const float W = MeasureTextChildren(Node, State);
    if (State.TextAnchor == 2)
        X -= W / 2;
    else if (State.TextAnchor == 1)
        X -= W;
    DrawTextChildren(Node, State, X, Y);
}

// X and Y are the pen position, shared through the recursion, so each run continues where the last
// one ended.
void TLantraSvgRendererBase::DrawTextChildren(TDOMElement* Node, const TLantraSvgState& State, float& X, float& Y)
{
    for (TDOMNode* C = Node->FirstChild; C; C = C->NextSibling) {
        if (C->Kind == dnText) {
            const std::string R = NormalizeTextNode(C, State.PreserveSpace);
            if (R.empty()) continue;
            // Hidden text is not drawn but still moves the pen, which keeps the visible text after
            // it in place.
            if (!State.Hidden) DrawTextRun(R, State, X, Y);
            X += MeasureText(R, State);
            continue;
        }
        if (!IsTag(C, "tspan")) continue;
        auto* Span = static_cast<TDOMElement*>(C);
        TLantraSvgState S;
        ApplyPresentationAttributes(S, Span, State);
        Y += S.BaselineShift;
        const std::string Xa = GetAttr(Span, "x"), Ya = GetAttr(Span, "y"), Dxa = GetAttr(Span, "dx"),
                          Dya = GetAttr(Span, "dy");
        const TLantraSingleArray Xs = ParseNumberList(Xa);
        // A single x starts a newly anchored run; two or more place characters one by one. An x
        // from which no number can be read counts as 0.
        if (!Xa.empty() && Xs.size() < 2) {
            float Nx = Xs.empty() ? 0 : Xs[0];
            float Ny = Ya.empty() ? Y : ParseFontRelative(Ya, S.FontSize);
            if (!Dxa.empty()) Nx += ParseFontRelative(Dxa, S.FontSize);
            if (!Dya.empty()) Ny += ParseFontRelative(Dya, S.FontSize);
            DrawAnchoredText(Span, S, Nx, Ny);
            // Nx and Ny were passed by reference and now hold the end of the span, which is where
            // the following text continues.
            X = Nx;
            Y = Ny;
        } else if (!Xa.empty()) {
            // Without a y attribute the list holds just the current Y, and since its last entry is
            // repeated, all characters stay on that line.
            const TLantraSingleArray Ys = Ya.empty() ? TLantraSingleArray{Y} : ParseNumberList(Ya);
            const float Dx = Dxa.empty() ? 0 : ParseFontRelative(Dxa, S.FontSize);
            const float Dy = Dya.empty() ? 0 : ParseFontRelative(Dya, S.FontSize);
            DrawPositionedChars(Span, S, Xs, Ys, X, Y, Dx, Dy);
        } else {
            // Without an x the span belongs to the run already being drawn: y replaces the pen
            // position, dx and dy add to it, and no new anchoring takes place.
            if (!Ya.empty()) Y = ParseFontRelative(Ya, S.FontSize);
            if (!Dxa.empty()) X += ParseFontRelative(Dxa, S.FontSize);
            if (!Dya.empty()) Y += ParseFontRelative(Dya, S.FontSize);
            DrawTextChildren(Span, S, X, Y);
        }
        Y -= S.BaselineShift;
    }
}

// Places one character per entry of Xs and draws the rest as a single run. Nested spans add only
// their characters; everything is drawn in State. The caller passes at least two x values, and if
// there is no text the pen does not move.
void TLantraSvgRendererBase::DrawPositionedChars(TDOMElement* Node, const TLantraSvgState& State,
                                                 const TLantraSingleArray& Xs, const TLantraSingleArray& Ys, float& X,
                                                 float& Y, float Dx, float Dy)
{
    // The characters as the other runs show them: the line breaks that separate text nodes in
    // GetTextContent, and those of the source, are no characters to place or draw.
    std::string T;
    auto Collect = [&](auto&& Self, TDOMNode* E) -> void {
        for (TDOMNode* C = E->FirstChild; C; C = C->NextSibling) {
            if (C->Kind == dnText) {
                T += NormalizeTextNode(C, State.PreserveSpace);
                continue;
            }
            const std::string& Tag = static_cast<const TDOMElement*>(C)->TagName;
            if (Tag != "desc" && Tag != "title" && Tag != "metadata") Self(Self, C);
        }
    };
    Collect(Collect, Node);
    if (T.empty()) return;
    size_t Pos = 0, i = 0;
    float LastX = 0, LastY = Y;
    std::string Last;
    while (Pos < T.size() && i < Xs.size()) {
        const size_t Start = Pos;
        // Called to move Pos past one whole UTF-8 character, so that a character of several bytes
        // uses up only one x value.
        DecodeUtf8At(T, Pos);
        Last = T.substr(Start, Pos - Start);
        LastX = Xs[i] + Dx;
        // A y list that is shorter than the x list repeats its last value: with 10 and 20 for
        // three characters, the third is at 20 too.
        LastY = (i < Ys.size() ? Ys[i] : Ys.empty() ? Y : Ys.back()) + Dy;
        if (!State.Hidden) DrawTextRun(Last, State, LastX, LastY);
        ++i;
    }
    // Text beyond the last x continues behind the last placed character. For "abcd" with x values
    // 10 and 30, a is at 10, b at 30, and "cd" starts at 30 plus the width of b.
    const float Advance = LastX + MeasureText(Last, State);
    if (Pos >= T.size()) {
        X = Advance;
    } else {
        const std::string Rest = T.substr(Pos);
        if (!State.Hidden) DrawTextRun(Rest, State, Advance, LastY);
        X = Advance + MeasureText(Rest, State);
    }
    Y = LastY;
}

void TLantraSvgRendererBase::DrawTextElement(TDOMElement* Node, const TLantraSvgState& State)
{
    // Text made up only of white space returns before a frame is opened.
    if (TrimView(GetTextContent(Node)).empty()) return;
    float X = ParseFontRelative(GetAttr(Node, "x", "0"), State.FontSize);
    float Y = ParseFontRelative(GetAttr(Node, "y", "0"), State.FontSize);
    const std::string Dx = GetAttr(Node, "dx"), Dy = GetAttr(Node, "dy");
    // dx and dy move the starting point before anchoring, so they shift the first run as a whole.
    if (!Dx.empty()) X += ParseFontRelative(Dx, State.FontSize);
    if (!Dy.empty()) Y += ParseFontRelative(Dy, State.FontSize);
    const TFrame Frame = BeginFrame(Node, State);
    DrawAnchoredText(Node, State, X, Y);
    EndFrame(Frame);
}

} // namespace lantra
