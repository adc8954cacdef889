/*
 * Lays out a dialog for a single day, with a captioned ping chart above and a captioned outage
 * list below. Both are read from the database once, in the constructor, and are not refreshed
 * afterwards. The list's nodes hold no text: each one carries an index into FItems, and the text
 * callback turns that index into words through DowntimeCellText. The paint box draws the two
 * captions with the dialog's own font.
 */
#include "GUI.Downtime.h"

#include "Core.DB.h"
#include "Core.Lang.h"
#include "GUI.LantraDraw.h"
#include "GUI.UsageChart.Base.h"
#include "GUI.UsageTimeChart.h"
#include "Ramulo.Header.h"

#include <cmath>

namespace tallyra {

using namespace platform;
using ramulo::TRamuloCustomStringTree;
using ramulo::TRamuloStringTextType;

namespace {

// A bold caption followed by a rule to the right edge, in the window's text colours.
class TDividerLine : public lantra::TDevicePaintBox {
public:
    TDividerLine(TComponent* AOwner, TCustomForm& Form, const std::string& Text)
        : TDevicePaintBox(AOwner), FForm(Form), FText(Text)
    {
        SetHeight(20);
    }

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override
    {
        // Turns layout units into device pixels for this paint; the font below is scaled
        // separately, so S serves the gap alone.
        const float S = GetScaleFactor() * Scale;
        // The form's font is at the control's resolution already; only the paint's own scale comes on top.
        lantra::SetCanvasFontPoints(Canvas, FForm.Font().Name(), FForm.Font().Size(),
                                    static_cast<int32_t>(std::nearbyint(FForm.Font().PixelsPerInch() * Scale)), 1);
        Canvas.Font.Color = lantra::ColorToWebColor(clWindowText);
        const float TextW = Canvas.TextWidth(FText);
        Canvas.TextRect(FText, 0, 1, 0, 0, TextW + 1, static_cast<float>(Height));
        // The rule starts 8 scaled units after the text, rounded up to a whole pixel: a text 80.3
        // wide at S = 1.5 gives 80.3 + 12 = 92.3, so X is 93.
        const int32_t X = static_cast<int32_t>(std::ceil(TextW + 8 * S)), Y = Height / 2;
        // A caption that reaches the right edge leaves no room for a rule.
        if (X >= Width) return;
        Canvas.Pen.Color = lantra::ColorToWebColor(clBtnShadow);
        Canvas.Pen.Width = 1;
        lantra::DrawPixelLine(Canvas, X, Y, Width, Y);
    }

private:
    TCustomForm& FForm;
    std::string FText;
};

} // namespace

// DateOf drops any time of day, so FDay can be matched with the DAY column and can have an
// outage's time added to it.
TfmDowntime::TfmDowntime(TComponent* AOwner, TDateTime Day) : TDialogBase(AOwner), FDay(platform::DateOf(Day))
{
    SetName("fmDowntime");
    SetCaption(Translate("Downtime"));
    Position = poOwnerFormCenter;
    SetClientSize(520, 384);
    SetBorderWidth(12);

    dbTitle = new TDividerLine(this, *this, Translate("Average ping"));
    dbTitle->SetName("dbTitle");
    // The Top values of the aligned controls rise in the order wanted on screen, because controls
    // aligned to the same edge stack by position. Keep them rising when inserting another control.
    dbTitle->SetTop(0);
    dbTitle->SetAlign(alTop);
    dbTitle->BorderSpacing.Bottom = 8;
    dbTitle->SetParent(this);

    pnChart = new TPanel(this);
    pnChart->SetName("pnChart");
    pnChart->SetBevelOuter(bvNone);
    pnChart->SetCaption("");
    pnChart->SetTop(100);
    pnChart->SetHeight(172);
    pnChart->SetAlign(alTop);
    pnChart->SetParent(this);
    auto Chart = std::make_unique<TUsageTimeChart>();
    Chart->SetChartType(ctReceived);
    Chart->ShowTypeButton = false;
    Chart->ReceivedCaption = Translate("Average ping");
    Chart->DecimalScale = true;
    // The received series carries milliseconds here, so values are worded with the ping unit.
    Chart->OnFormatValue = [](TUsageChartBase&, uint64_t Value, std::string& Text) { Text = PingValueText(Value); };
    // The points must be loaded before the move below, which leaves Chart null.
    LoadHourlyPings(GetDatabase(), FDay, *Chart);
    ChartBox = new TUsageChartBox(pnChart, std::move(Chart));
    ChartBox->SetName("ChartBox");
    ChartBox->SetAlign(alClient);
    ChartBox->SetParent(pnChart);

    dbBottom = new TDividerLine(this, *this, Translate("Downtime"));
    dbBottom->SetName("dbBottom");
    dbBottom->SetTop(300);
    dbBottom->SetAlign(alTop);
    dbBottom->BorderSpacing.Top = 8;
    dbBottom->BorderSpacing.Bottom = 8;
    dbBottom->SetParent(this);

    auto Tree = std::make_unique<TRamuloStringTree>();
    // The plain pointer is taken before the tree moves into its control, which then owns it.
    // stDowntime is valid only as long as that control lives.
    stDowntime = Tree.get();
    stDowntimeControl = new ramulo::TRamuloTreeControl(this, std::move(Tree));
    stDowntimeControl->SetName("stDowntime");
    stDowntimeControl->SetCaption(Translate("Downtime"));
    stDowntimeControl->SetTop(400);
    stDowntimeControl->SetAlign(alClient);
    stDowntimeControl->SetParent(this);
    ramulo::TRamuloColumns& Columns = stDowntime->Header().Columns();
    // The columns are added in the order of TDowntimeColumn, because the text callback casts the
    // column index straight to that enum.
    for (const auto& [Caption, Width] : {std::pair<const char*, int>{"Time", 160}, {"Duration", 128}}) {
        auto& C = Columns.Add();
        C.SetText(Translate(Caption));
        C.SetWidth(Width);
    }
    stDowntime->Header().SetAutoSizeIndex(dcTime);
    stDowntime->SetOptionFlags(55);
    stDowntime->OnGetText = [this](TRamuloCustomStringTree&, PRamuloNode Node, TColumnIndex Column,
                                   TRamuloStringTextType Type, std::string& Text) {
        // A null node gets the index one past the end, which the range check below rejects. A node
        // not yet initialized has no stored value, so its position stands in for it.
        const uint64_t Item = !Node                                     ? FItems.size()
                              : Node->States.Has(ramulo::vsInitialized) ? stDowntime->GetNodeValue(Node)
                                                                        : Node->Index;
        // Returning early leaves Text untouched, also for a column index outside the two known
        // ones.
        if (Item >= FItems.size() || Column < dcTime || Column > dcDuration) return;
        const int TextType = Type == ramulo::ttExportData ? 3 : (Type == ramulo::ttExportText ? 2 : 0);
        Text = DowntimeCellText(FDay, FItems[Item], static_cast<TDowntimeColumn>(Column), TextType);
    };
    // Node i is made for item i; the value keeps that pairing when a sort renumbers the nodes.
    stDowntime->OnInitNode = [this](ramulo::TRamuloBaseTree&, PRamuloNode, PRamuloNode Node,
                                    ramulo::TRamuloNodeInitStates&) { stDowntime->SetNodeValue(Node, Node->Index); };
    // The items come before the node count, so that every node the tree creates already has an
    // item behind it.
    FItems = LoadDowntimeItems(GetDatabase(), FDay);
    stDowntime->SetRootNodeCount(static_cast<uint32_t>(FItems.size()));
}

TUsageTimeChart& TfmDowntime::Chart() const
{
    // The cast holds because the constructor puts a TUsageTimeChart into the box; giving the box
    // another chart type would break it.
    return static_cast<TUsageTimeChart&>(ChartBox->Chart());
}

} // namespace tallyra
