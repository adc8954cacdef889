#include "Lantra.ControlBase.h"

#include <algorithm>
#include <vector>

#include "Forms.Forms.h"
#include "Forms.Graphics.h"
#include "Lantra.Canvas.D2D.h"
#include "Lantra.Engine.h"

#include <windows.h>

namespace lantra {

using namespace platform;

namespace {

// Every live engine control of the process (they live on the main thread).
std::vector<TLantraControlBase*>& LiveControls()
{
    static std::vector<TLantraControlBase*>* Controls = new std::vector<TLantraControlBase*>;
    return *Controls;
}

// A lost device lost every control's last frame.
void RepaintEveryControl()
{
    for (TLantraControlBase* Control : LiveControls()) Control->Invalidate();
}

} // namespace

float DpiScaleOf(const TControl* Control)
{
    if (const TCustomForm* Form = GetParentForm(Control)) return Form->PixelsPerInch() / 96.0f;
    return Screen().PixelsPerInch() / 96.0f;
}

bool IsDefaultColor(TColor Color)
{
    return Color == clDefault || Color == clNone;
}

TLantraControlBase::TLantraControlBase(TComponent* AOwner) : TCustomControl(AOwner)
{
    CreateOwnCanvas();
    if (LiveControls().empty()) SetD2DDeviceLostHandler(RepaintEveryControl);
    LiveControls().push_back(this);
    // An open window keeps the device; the last control to go starts its idle count-down.
    HoldD2DDevice();
}

TLantraControlBase::~TLantraControlBase()
{
    std::vector<TLantraControlBase*>& Controls = LiveControls();
    Controls.erase(std::remove(Controls.begin(), Controls.end(), this), Controls.end());
    LetGoD2DDevice();
}

int32_t TLantraControlBase::LiveCount()
{
    return static_cast<int32_t>(LiveControls().size());
}

void TLantraControlBase::CreateOwnCanvas()
{
    FOwnCanvas = CreateCanvas();
    FEngineCanvas = FOwnCanvas.get();
    FOwnsCanvas = true;
}

void TLantraControlBase::SetUseSharedCanvas(bool Shared)
{
    if (Shared == !FOwnsCanvas) return;
    FOwnCanvas.reset();
    FEngineCanvas = nullptr;
    FOwnsCanvas = !Shared;
    if (Shared)
        FEngineCanvas = SharedCanvas();
    else
        CreateOwnCanvas();
    Invalidate();
}

TColor TLantraControlBase::GetEffectiveColor() const
{
    const TControl* C = this;
    while (C && IsDefaultColor(C->Color())) C = C->Parent();
    // A form's own colour is the button face.
    return ColorToRGB(C ? C->Color() : clBtnFace);
}

TColor PlatformSystemColor(uint8_t Index)
{
    // COLORREF keeps red in the low byte, as TColor does.
    return static_cast<TColor>(GetSysColor(Index) & 0xFFFFFFu);
}

void TLantraControlBase::Paint()
{
    if (FEngineCanvas) {
        PaintCanvas();
        return;
    }
    Canvas().Brush.Color = GetEffectiveColor();
    Canvas().Brush.Style = bsSolid;
    Canvas().FillRect(ClientRect());
}

void TLantraControlBase::PaintWindow(TCanvas& C)
{
    Canvas().SetHandle(C.Handle());
    try {
        Paint();
    } catch (...) {
        Canvas().SetHandle(nullptr);
        throw;
    }
    Canvas().SetHandle(nullptr);
    PaintControls(C);
}

void TLantraControlBase::ParentColorChanged()
{
    TCustomControl::ParentColorChanged();
    if (IsDefaultColor(Color())) Invalidate();
}

} // namespace lantra
