#pragma once
// The taskbar widget's window: a child window of the taskbar (of the shell's process) that shows
// the current download and upload rates. It draws off-screen into a premultiplied 32-bit surface
// and hands it to the system as a per-pixel-alpha layered window, so the taskbar shows through
// wherever it paints nothing; every pixel keeps an alpha of at least 1, so clicks anywhere reach
// it. Its resize edge lets the user drag its width (its height on a vertical taskbar). Windows only.

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Windows.Taskbar.Geometry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace lantra {
class TLantraBitmap;
}

namespace tallyra {

class THistogram;

// What the widget forwards to the main view, as the tray icon does.
struct TWidgetEvents {
    std::function<void(platform::TObject* Sender)> Click;
    std::function<void(platform::TObject* Sender)> ContextPopup; // the tray menu at the cursor
    std::function<void(platform::TObject* Sender)> Hover; // the hover pop-up for this widget
    std::function<void(platform::TObject* Sender)> Leave; // closes it
};

// The resolution the widget in Window's place is drawn and sized at: the window's own DPI where the
// system tells it, else the screen's. Tests set their own (Wine's stays what the prefix says);
// returns the previous query, and an empty one restores the system's.
using TWidgetDpiQuery = std::function<int(platform::TWindowHandle Window)>;
TWidgetDpiQuery SetWidgetDpiQuery(TWidgetDpiQuery Query);
int WidgetDpi(platform::TWindowHandle Window);

class TfmTaskbar : public platform::TForm {
public:
    // Parented to ParentWnd (the taskbar).
    static TfmTaskbar* CreateForTaskbar(bool Vertical, platform::TWindowHandle ParentWnd, TWidgetEvents Events);
    TfmTaskbar(platform::TComponent* AOwner, bool Vertical, platform::TWindowHandle ParentWnd, TWidgetEvents Events);
    ~TfmTaskbar() override;

    void ApplySettings();
    // The heartbeat's second: the rates (and the graph's copy of the histories) and a repaint.
    void UpdateData();
    // Paints into the surface and hands it to the system.
    void Redraw();

    bool Vertical() const { return FVertical; }
    bool HotEdge() const { return FHotEdge; }
    bool PopupShown() const { return FPopupShown; }
    bool GraphVisible() const { return FGraphVisible; }
    // The hidden speed graph the widget paints into its surface, and whether the last paint did.
    THistogram* Graph() const { return FGraph; }
    bool GraphPainted() const { return FGraphPainted; }
    // The rate texts of the last paint, received then sent.
    const std::string& DownText() const { return FDown; }
    const std::string& UpText() const { return FUp; }
    // The text boxes of the last paint and the widths their texts needed (tests check nothing is cut).
    const TWidgetLayout& LastLayout() const { return FLayout; }
    int LastTextWidth() const { return FTextWidth; }
    // What the last paint drew: the texts (the arrow put first when even the smallest font could
    // not fit them), their widest width in the font they were drawn in, that font's height, the
    // colours (0xRRGGBB, made readable) and what they stood on.
    const std::string& ShownDownText() const { return FShownDown; }
    const std::string& ShownUpText() const { return FShownUp; }
    int ShownTextWidth() const { return FShownWidth; }
    int ShownFontHeight() const { return FShownFontHeight; }
    uint32_t ShownDownColor() const { return FShownDownColor; }
    uint32_t ShownUpColor() const { return FShownUpColor; }
    uint32_t TextBackground() const { return FTextBackground; }
    int Paints() const { return FPaints; }
    // The last paint laid over an opaque Backdrop (0xRRGGBB), row by row as 0xFFRRGGBB words: what the
    // layered window shows on a taskbar of that colour (tests write it out to look at).
    std::vector<uint32_t> Picture(uint32_t Backdrop, int& Width, int& Height) const;
    // The hover check of the 250 ms timer, with the cursor in screen pixels (tests drive it).
    void HoverTick(TPoint Cursor);

    void WndProc(platform::TMessage& Message) override;

protected:
    void CreateParams(platform::TCreateParams& Params) override;

private:
    struct TSurface;
    void FormCreate(platform::TObject* Sender);
    void FormClick();
    void FormContextPopup();
    void SetHotEdge(bool Value);
    void PaintGraph(const TRect& Box, bool Labels);
    void BlendRow(const uint8_t* Row, int Width, int Left, int Y);
    void BlendPicture(const lantra::TLantraBitmap& Picture, const TRect& Box);

    bool FVertical;
    platform::TWindowHandle FParentWnd;
    TWidgetEvents FEvents;
    platform::TTimer* tmHoverTimer = nullptr;
    std::unique_ptr<TSurface> FSurface;
    struct TRatesText;
    std::unique_ptr<TRatesText> FRatesText; // the rates' font and text mask, kept from paint to paint
    bool FPopupShown = false;
    bool FHotEdge = false;
    bool FGraphVisible = false;
    bool FGraphPainted = false;
    THistogram* FGraph = nullptr;
    std::unique_ptr<lantra::TLantraBitmap> FGraphPicture; // kept: a surface made each second costs more than the paint
    std::string FGraphGridKey; // what FGraphPicture shows when it holds the graph's labels alone
    bool FClicked = false;
    TPoint FLastCursor{-1, -1};
    std::string FDown, FUp;
    TWidgetLayout FLayout;
    int FTextWidth = 0;
    std::string FShownDown, FShownUp;
    int FShownWidth = 0, FShownFontHeight = 0;
    uint32_t FShownDownColor = 0, FShownUpColor = 0, FTextBackground = 0;
    // The taskbar's colour from the theme's values, kept until the theme is said to change.
    uint32_t FTaskbarColor = 0;
    bool FTaskbarColorRead = false;
    int FPaints = 0;
};

} // namespace tallyra
