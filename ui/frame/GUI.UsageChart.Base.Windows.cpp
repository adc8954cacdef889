/*
 * Hosts a chart in a paint box: it hands over paints and mouse events, and the chart calls back to
 * repaint and to choose its font. For a time chart it also builds the menu of chart types, which
 * Click opens from the type button.
 */
#include "GUI.UsageChart.Base.h"

#include "Core.Lang.h"
#include "Forms.Menus.h"
#include "GUI.UsageTimeChart.h"

#include <cmath>

namespace tallyra {

using namespace platform;

TUsageChartBox::TUsageChartBox(TComponent* AOwner, std::unique_ptr<TUsageChartBase> Chart)
    : TDevicePaintBox(AOwner), FChart(std::move(Chart))
{
    FChart->SetPixelScale(GetScaleFactor());
    FChart->OnInvalidate = [this] { Invalidate(); };
    FChart->OnSetFont = [this](TLantraDrawingCanvas& Canvas, float) {
        // The font's resolution is the control's already; the paint's own scale comes on top.
        const int32_t Dpi = static_cast<int32_t>(std::nearbyint(Font().PixelsPerInch() * FPaintScale));
        return lantra::SetCanvasFontPoints(Canvas, Font().Name(), Font().Size(), Dpi, 0);
    };
    auto* Time = dynamic_cast<TUsageTimeChart*>(FChart.get());
    // For other charts FTypeMenu stays null, and Click falls through to the base class.
    if (Time == nullptr) return;
    FTypeMenu = new TPopupMenu(this);
    const char* Captions[] = {"Stacked", "Mirrored", "Received", "Sent"};
    for (int I = 0; I < 4; ++I) {
        auto* Item = new TMenuItem(FTypeMenu);
        Item->SetCaption(Translate(Captions[I]));
        Item->RadioItem = true;
        Item->GroupIndex = 1;
        // The tag is the chart type itself, 0 for Stacked to 3 for Sent, so the order of the
        // captions must follow the values SetChartType takes.
        Item->Tag = I;
        Item->OnClick = [Time](TObject* Sender) {
            Time->SetChartType(static_cast<uint8_t>(static_cast<TMenuItem*>(Sender)->Tag));
        };
        FTypeMenu->Items()->Add(Item);
    }
}

TUsageChartBox::~TUsageChartBox()
{
    // Both callbacks capture this box; once cleared, the chart cannot call into it during
    // destruction.
    FChart->OnInvalidate = nullptr;
    FChart->OnSetFont = nullptr;
}

void TUsageChartBox::DrawDevice(TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale)
{
    // Stored before Draw because the font callback reads it there: a font at 144 pixels per inch
    // and a paint scale of 2 gives 288.
    FPaintScale = Scale;
    FChart->Draw(Canvas, Width, Height, GetScaleFactor() * Scale);
}

void TUsageChartBox::MouseMove(TShiftState Shift, int X, int Y)
{
    TDevicePaintBox::MouseMove(Shift, X, Y);
    FChart->MouseMove(X, Y);
}

void TUsageChartBox::MouseLeave()
{
    TDevicePaintBox::MouseLeave();
    FChart->MouseLeave();
}

void TUsageChartBox::Click()
{
    auto* Time = dynamic_cast<TUsageTimeChart*>(FChart.get());
    // Click brings no position, so the one from the last MouseMove decides.
    if (Time == nullptr || FTypeMenu == nullptr || !Time->TypeButtonAt(Time->MouseX(), Time->MouseY())) {
        TDevicePaintBox::Click();
        return;
    }
    for (int I = 0; I < FTypeMenu->Items()->Count(); ++I) {
        TMenuItem* Item = FTypeMenu->Items()->Items(I);
        Item->SetChecked(Item->Tag == Time->ChartType());
    }
    const TPoint At = ClientToScreen({Time->MouseX(), Time->MouseY() + 4});
    FTypeMenu->Popup(At.X, At.Y);
}

} // namespace tallyra
