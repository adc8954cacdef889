#pragma once
// The float bookkeeping of one block formatting context: the left and right floats placed so far
// and the questions block and line layout ask about them (the free band at a y, clearance, the
// first y where a width fits). Positions in and out are relative to the current origin, the
// content box of the box being laid out; the lists hold context coordinates.

#include <cstdint>
#include <vector>

#include "Lantra.Types.h"

namespace lantra {

class TLantraRenderItem;

class TLantraFormattingContext {
public:
    void PushOrigin(float Dx, float Dy)
    {
        FOriginX += Dx;
        FOriginY += Dy;
    }
    void PopOrigin(float Dx, float Dy)
    {
        FOriginX -= Dx;
        FOriginY -= Dy;
    }
    float OriginX() const { return FOriginX; }
    float OriginY() const { return FOriginY; }

    // Box relative to the origin; a box that floats neither way is not stored.
    void AddFloat(const TLantraFloatedBox& Box);
    // Removes the floats placed at a depth of at least Depth; -1 removes all.
    void RemoveFloatsFrom(int32_t Depth);
    // Removes the floats of Item's strict descendants.
    void RemoveFloatsOf(const TLantraRenderItem* Item);

    float LeftOffset(float Y);
    float RightOffset(float Y, float Limit);
    void LineBounds(float& Left, float& Right, float Y, float Limit);
    // The first float edge at or below Y where the band is at least Width wide (below all floats
    // when none is).
    float FindSpace(float Y, float Width, float Limit);
    float ApplyClear(TLantraElementClear Clear, TLantraElementFloat Float, float Y);
    // 0 the lowest float bottom; 1 and 2 the highest top among floats that clear left / right.
    float ClearEdge(int32_t Kind) const;
    float LeftFloatsBottom() const;
    float RightFloatsBottom() const;
    // The top of the lowest-starting float: no later float may start above it.
    float FloatsTop() const { return FFloatsTop - FOriginY; }
    float LeftFloatsWidth(int32_t Depth, float Y) const;
    float RightFloatsWidth(int32_t Depth, float Y, float Limit) const;

    const std::vector<TLantraFloatedBox>& LeftFloats() const { return FLeft; }
    const std::vector<TLantraFloatedBox>& RightFloats() const { return FRight; }

private:
    std::vector<TLantraFloatedBox> FLeft; // by margin-box right edge, largest first
    std::vector<TLantraFloatedBox> FRight; // by margin-box left edge, smallest first
    TLantraEdgeCache FLeftCache, FRightCache;
    float FOriginY = 0, FOriginX = 0;
    float FFloatsTop = -1e30f; // context coordinates; kept over removals by a scan
    void RescanFloatsTop();
};

} // namespace lantra
