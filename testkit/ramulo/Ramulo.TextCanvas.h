#pragma once
// A canvas with a fixed-pitch font (7 pixels a byte, 14 a line) that records the texts drawn.

#include "Ramulo.StringTree.h"
#include "Ramulo.TestTree.h"

#include <string>
#include <vector>

namespace ramulo::test {

class TTextCanvas : public TEstimatingCanvas {
public:
    struct TDrawn {
        std::string Text;
        TTextOptions Options;
        float X, Y, W, H;
        uint8_t Style;
    };
    std::vector<TDrawn> Drawn;
    TSizeF MeasureTextLayout(const std::string& Text, const TTextOptions&, float, float) override
    {
        return {7.0f * static_cast<float>(Text.size()), 14};
    }
    void DrawTextLayout(const std::string& Text, const TTextOptions& O, float X, float Y, float W, float H) override
    {
        Drawn.push_back({Text, O, X, Y, W, H, Font.Style});
    }
};

// A string tree in a 300 x 200 fake window without a visible header: top-level nodes of 25 px
// reading "Item" (36 px with margins), each with two children, measured on the text canvas.
struct TItemTree {
    TRamuloStringTree Tree;
    TTextCanvas Canvas;
    TFakeWindow Window{Tree, 300, 200};
    explicit TItemTree(uint32_t Roots)
    {
        Tree.SetMeasureCanvas(&Canvas);
        Tree.SetWindow(&Window);
        Tree.OnGetText = [](TRamuloCustomStringTree&, PRamuloNode, TColumnIndex, TRamuloStringTextType,
                            std::string& S) { S = "Item"; };
        Tree.OnInitNode = [](TRamuloBaseTree&, PRamuloNode Parent, PRamuloNode, TRamuloNodeInitStates& S) {
            if (!Parent) S.Include(ivsHasChildren);
        };
        Tree.OnInitChildren = [](TRamuloBaseTree&, PRamuloNode, uint32_t& Count) { Count = 2; };
        Tree.SetRootNodeCount(Roots);
    }
};

} // namespace ramulo::test
