#pragma once
// Columns sized from sample texts instead of rows: a window declares per column the texts it must
// be able to show and whether it shows an image, and the tree widens each column (never narrows
// it) so that the samples and the caption fit. The cost is independent of the number of rows.

#include "Ramulo.Core.h"
#include "Ramulo.Header.h"
#include "Ramulo.StringTree.h"

#include <functional>
#include <string>
#include <vector>

namespace ramulo {

struct TFitFont {
    std::string Family = "sans-serif";
    float SizePx = 12;
};

// Measures a single line of text in pixels (rounded up). The engine's drawing canvas is the real
// one; until a window installs it, an estimate by code points stands in.
using TSampleTextMeasurer = std::function<int32_t(const TFitFont& Font, const std::string& Text, bool Bold)>;
// Installs a measurer and returns the previous one (an empty one restores the estimate).
TSampleTextMeasurer SetSampleTextMeasurer(TSampleTextMeasurer Measurer);
int32_t MeasureSampleText(const TFitFont& Font, const std::string& Text, bool Bold);
// The real measurer: the engine's drawing canvas on Canvas (which must outlive it).
TSampleTextMeasurer CanvasTextMeasurer(lantra::TLantraCanvas* Canvas);

// GrowFormToFit's arithmetic: the growth of a form of outer width FormWidth at FormLeft, in a
// work area from WorkLeft to WorkRight, for columns TotalColumns wide in a client ClientWidth
// wide; 0 for none. Left is then the form's new left edge.
int32_t FormGrowth(int32_t TotalColumns, int32_t ClientWidth, int32_t FormLeft, int32_t FormWidth, int32_t WorkLeft,
                   int32_t WorkRight, int32_t& Left);

struct TColumnSamples {
    std::vector<std::string> Texts;
    bool ShowsImage = false;
};

// The list base of the program's windows.
class TTreeFitStringTree : public TRamuloStringTree {
public:
    TTreeFitStringTree();
    ~TTreeFitStringTree() override;

    TFitFont HeaderFont;
    int32_t ImagesWidth = 0; // width of the node images, 0 without images

    void SetColumnSamples(TColumnIndex Index, const std::vector<std::string>& Texts, bool ShowsImage);
    void SetColumnSample(TColumnIndex Index, const std::string& Text, bool ShowsImage)
    {
        SetColumnSamples(Index, {Text}, ShowsImage);
    }
    void FitColumns();
    void ScaleToPPI(int32_t FromPPI, int32_t ToPPI) override;
    int32_t TotalColumnsWidth() const;
    // While deferred (a form not shown yet) samples are only stored; showing the form fits.
    bool FitDeferred = false;
    void FormAboutToShow();
    // Widens the form holding the tree's control so that every visible column shows, within the
    // work area of the form's monitor (Windows; nothing elsewhere).
    void GrowFormToFit();
    std::string ColumnSignature() const;
    const std::vector<TColumnSamples>& Samples() const { return FSamples; }

private:
    TColumnIndex AutoIdx() const;
    int32_t SampleWidth(TColumnIndex I) const;
    int32_t CaptionFitWidth(const TRamuloColumn& C, bool WithSortGlyph);
    void RefitIfChanged();
    std::vector<TColumnSamples> FSamples;
    std::string FLastSignature;
};

} // namespace ramulo
