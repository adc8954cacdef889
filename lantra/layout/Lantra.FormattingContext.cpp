/*
 * Stores floats in context coordinates and answers offset, clearance and free-space questions
 * relative to the current origin. AddFloat adds the origin on the way in; the queries add it to
 * the y they are given and subtract it from the result, so boxes with different origins see the
 * same floats. The sort order of the two lists lets LeftOffset and RightOffset stop at the first
 * float covering a y. Each side caches its last answer, so a change to a list must clear that
 * side's cache.
 */
#include "Lantra.FormattingContext.h"

#include <algorithm>

#include "Lantra.RenderItem.h"

namespace lantra {

namespace {

bool Covers(const TLantraFloatedBox& F, float Y)
{
    // The span is half-open: a float at y 10 with height 20 covers 10 up to but not including 30,
    // so a line starting at 30 is not narrowed by it.
    return F.Box.Y <= Y && Y < F.Box.Y + F.Box.Height;
}

bool LiesInside(const TLantraFloatedBox& F, const TLantraRenderItem* Item)
{
    if (!F.Item) return false;
    // The walk starts at the parent, so a float made by Item itself does not count as inside it.
    for (const TLantraRenderItem* P = F.Item->Parent(); P; P = P->Parent())
        if (P == Item) return true;
    return false;
}

template <class Pred> void RemoveIf(std::vector<TLantraFloatedBox>& List, TLantraEdgeCache& Cache, Pred Drop)
{
    // Going backwards keeps the indexes still to be visited valid after an erase.
    for (size_t I = List.size(); I-- > 0;)
        if (Drop(List[I])) {
            List.erase(List.begin() + static_cast<std::ptrdiff_t>(I));
            Cache.Clear();
        }
}

} // namespace

void TLantraFormattingContext::AddFloat(const TLantraFloatedBox& Box)
{
    TLantraFloatedBox F = Box;
    F.Box.X += FOriginX;
    F.Box.Y += FOriginY;
    if (F.Float == efLeft || F.Float == efRight) FFloatsTop = std::max(FFloatsTop, F.Box.Y);
    if (F.Float == efLeft) {
        const float Edge = F.Box.Right();
        // With edges 200 and 120 stored, 150 lands between them. LeftOffset takes the first match,
        // so a misplaced float would give too small an offset.
        auto It =
            std::find_if(FLeft.begin(), FLeft.end(), [&](const TLantraFloatedBox& E) { return E.Box.Right() < Edge; });
        FLeft.insert(It, F);
        FLeftCache.Clear();
    } else if (F.Float == efRight) {
        auto It =
            std::find_if(FRight.begin(), FRight.end(), [&](const TLantraFloatedBox& E) { return E.Box.X > F.Box.X; });
        FRight.insert(It, F);
        FRightCache.Clear();
    }
}

void TLantraFormattingContext::RemoveFloatsFrom(int32_t Depth)
{
    const auto Drop = [Depth](const TLantraFloatedBox& F) { return Depth < 0 || F.Depth >= Depth; };
    RemoveIf(FLeft, FLeftCache, Drop);
    RemoveIf(FRight, FRightCache, Drop);
    RescanFloatsTop();
}

void TLantraFormattingContext::RemoveFloatsOf(const TLantraRenderItem* Item)
{
    const auto Drop = [Item](const TLantraFloatedBox& F) { return LiesInside(F, Item); };
    RemoveIf(FLeft, FLeftCache, Drop);
    RemoveIf(FRight, FRightCache, Drop);
    RescanFloatsTop();
}

void TLantraFormattingContext::RescanFloatsTop()
{
    FFloatsTop = -1e30f;
    for (const auto* List : {&FLeft, &FRight})
        for (const TLantraFloatedBox& F : *List) FFloatsTop = std::max(FFloatsTop, F.Box.Y);
}

float TLantraFormattingContext::LeftOffset(float Y)
{
    const float Cy = Y + FOriginY;
    float V = 0;
    // Key and value are both context coordinates, so the entry stays good when the origin is
    // pushed or popped.
    if (FLeftCache.Valid && FLeftCache.Key == Cy) {
        V = FLeftCache.Value;
    } else {
        for (const TLantraFloatedBox& F : FLeft)
            if (Covers(F, Cy)) {
                V = F.Box.Right();
                break;
            }
        FLeftCache.SetValue(Cy, V);
    }
    // An edge at 120 under an origin of 30 gives 90; a float ending left of the origin gives 0.
    return std::max(V - FOriginX, 0.0f);
}

float TLantraFormattingContext::RightOffset(float Y, float Limit)
{
    const float Cy = Y + FOriginY;
    const float CLimit = Limit + FOriginX;
    bool NoFloat;
    float Edge = 0;
    // The raw edge is cached rather than the result, because Limit may differ at the next call
    // with the same y.
    if (FRightCache.Valid && FRightCache.Key == Cy) {
        NoFloat = FRightCache.NoFloat;
        Edge = FRightCache.Value;
    } else {
        NoFloat = true;
        for (const TLantraFloatedBox& F : FRight)
            if (Covers(F, Cy)) {
                NoFloat = false;
                Edge = F.Box.X;
                break;
            }
        FRightCache.SetValue(Cy, Edge);
        FRightCache.NoFloat = NoFloat;
    }
    if (NoFloat) return Limit;
    return std::max(std::min(CLimit, Edge) - FOriginX, 0.0f);
}

void TLantraFormattingContext::LineBounds(float& Left, float& Right, float Y, float Limit)
{
    Left = LeftOffset(Y);
    Right = RightOffset(Y, Limit);
}

float TLantraFormattingContext::FindSpace(float Y, float Width, float Limit)
{
    const float Cy = Y + FOriginY;
    // The band changes only at a float's top or bottom, so only those are tried; Y itself is tried
    // only if it is such an edge.
    std::vector<float> Candidates;
    for (const auto* List : {&FLeft, &FRight})
        for (const TLantraFloatedBox& F : *List) {
            if (F.Box.Y >= Cy) Candidates.push_back(F.Box.Y);
            if (F.Box.Bottom() >= Cy) Candidates.push_back(F.Box.Bottom());
        }
    if (Candidates.empty()) return Y;
    std::sort(Candidates.begin(), Candidates.end());
    float Result = Candidates.back();
    for (size_t I = 0; I < Candidates.size(); ++I) {
        if (I > 0 && Candidates[I] == Candidates[I - 1]) continue;
        float L, R;
        LineBounds(L, R, Candidates[I] - FOriginY, Limit);
        if (R - L >= Width) {
            Result = Candidates[I];
            break;
        }
    }
    return Result - FOriginY;
}

float TLantraFormattingContext::ClearEdge(int32_t Kind) const
{
    float V = FOriginY;
    for (const auto* List : {&FLeft, &FRight})
        for (const TLantraFloatedBox& F : *List) {
            if (Kind == 0)
                V = std::max(V, F.Box.Bottom());
            else if ((Kind == 1 && (F.Clear == ecLeft || F.Clear == ecBoth)) ||
                     (Kind == 2 && (F.Clear == ecRight || F.Clear == ecBoth)))
                V = std::max(V, F.Box.Y);
        }
    return V - FOriginY;
}

float TLantraFormattingContext::LeftFloatsBottom() const
{
    float V = 0;
    for (const TLantraFloatedBox& F : FLeft) V = std::max(V, F.Box.Bottom());
    return V - FOriginY;
}

float TLantraFormattingContext::RightFloatsBottom() const
{
    float V = 0;
    for (const TLantraFloatedBox& F : FRight) V = std::max(V, F.Box.Bottom());
    return V - FOriginY;
}

float TLantraFormattingContext::ApplyClear(TLantraElementClear Clear, TLantraElementFloat Float, float Y)
{
    float Edge = 0;
    switch (Clear) {
    case ecLeft:
        Edge = LeftFloatsBottom();
        break;
    case ecRight:
        Edge = RightFloatsBottom();
        break;
    case ecBoth:
        Edge = ClearEdge(0);
        break;
    default:
        // Float doubles as Kind here, which needs efLeft and efRight to be 1 and 2.
        if (Float == efLeft || Float == efRight) Edge = ClearEdge(Float);
        break;
    }
    // An edge of 0 or one above Y leaves Y as it is; clearance only moves a box down.
    return Edge != 0 && Edge > Y ? Edge : Y;
}

float TLantraFormattingContext::LeftFloatsWidth(int32_t Depth, float Y) const
{
    const float Cy = Y + FOriginY;
    double Total = FOriginX;
    for (const TLantraFloatedBox& F : FLeft)
        if (F.Depth == Depth && Covers(F, Cy)) Total += F.Width;
    return std::max(static_cast<float>(Total - FOriginX), 0.0f);
}

float TLantraFormattingContext::RightFloatsWidth(int32_t Depth, float Y, float Limit) const
{
    const float Cy = Y + FOriginY;
    double Total = double(Limit) + FOriginX;
    for (const TLantraFloatedBox& F : FRight)
        if (F.Depth == Depth && Covers(F, Cy)) Total -= F.Width;
    // The result is the x left over, not the sum of widths: a Limit of 500 with floats 80 and 40
    // wide at this depth gives 380.
    return std::max(static_cast<float>(Total - FOriginX), 0.0f);
}

} // namespace lantra
