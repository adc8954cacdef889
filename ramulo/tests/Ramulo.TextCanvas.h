#pragma once
// A canvas with a fixed-pitch font (7 pixels a byte, 14 a line) that records the texts drawn.

#include "Ramulo.StringTree.h"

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
    TSizeF MeasureTextLayout(const std::string& Text, const TTextOptions&, float, float) override {
        return {7.0f * static_cast<float>(Text.size()), 14};
    }
    void DrawTextLayout(const std::string& Text, const TTextOptions& O, float X, float Y, float W, float H) override {
        Drawn.push_back({Text, O, X, Y, W, H, Font.Style});
    }
};

} // namespace ramulo::test
