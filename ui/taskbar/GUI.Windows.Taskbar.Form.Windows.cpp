/*
 * Paints the taskbar widget and handles its mouse. The form is a layered child of the window given
 * to its constructor, so Redraw composes background, edge strip, rates and graph into a
 * premultiplied surface and hands the finished picture to UpdateLayeredWindow. New data, new
 * settings, a size change and a change of the hot edge all end in Redraw, which does nothing
 * before the window handle exists. Surface, text mask, font and graph picture are kept between
 * paints. WndProc turns hits and clicks into events, while a timer polls the cursor for the hover
 * pop-up.
 */
#include "GUI.Windows.Taskbar.Form.h"

#include "Core.Formatter.h"
#include "Core.Settings.h"
#include "General.Colors.h"
#include "Windows.Taskbar.Geometry.h"
#include "GUI.Adapters.h"
#include "GUI.Histogram.h"
#include "Lantra.Bitmap.h"
#include "Os.Win32Handle.h"
#include "Rtl.Exception.h"
#include "Rtl.Unicode.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace tallyra {

using namespace platform;

namespace {

constexpr unsigned HoverInterval = 250;

// The byte order of a 32-bit DIB pixel in memory. The surface's bits are cast to this type and
// BlendRow reads its rows in the same order, so the fields must not be reordered.
struct TArgb {
    uint8_t B, G, R, A;
};

TArgb Opaque(TColor Color)
{
    const TRgb C = SplitRgb(ColorToRgb(Color));
    return {C.B, C.G, C.R, 255};
}

// Takes red in the high byte, as ToRgb packs it: 0x3366CC gives R 0x33, G 0x66 and B 0xCC.
TArgb OpaqueRgb(uint32_t Rgb)
{
    return {uint8_t(Rgb & 0xFF), uint8_t((Rgb >> 8) & 0xFF), uint8_t((Rgb >> 16) & 0xFF), 255};
}

uint32_t ToRgb(TColor Color)
{
    const TRgb C = SplitRgb(ColorToRgb(Color));
    return (uint32_t(C.R) << 16) | (uint32_t(C.G) << 8) | C.B;
}

// The colour the system's taskbar is drawn in, by the theme's values that the shell follows.
uint32_t SystemTaskbarColor()
{
    const auto Dword = [](const wchar_t* Key, const wchar_t* Name, uint32_t& Value) {
        DWORD Data = 0, Size = sizeof Data;
        if (RegGetValueW(HKEY_CURRENT_USER, Key, Name, RRF_RT_REG_DWORD, nullptr, &Data, &Size) != ERROR_SUCCESS)
            return false;
        Value = Data;
        return true;
    };
    const wchar_t* Personalize = L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
    uint32_t Light = 0, Prevalence = 0, Accent = 0;
    // A value that is missing or not a DWORD is passed on as nullptr, so that TaskbarBackground
    // can tell it from a stored 0.
    const bool HasLight = Dword(Personalize, L"SystemUsesLightTheme", Light);
    const bool HasPrevalence = Dword(Personalize, L"ColorPrevalence", Prevalence);
    const bool HasAccent = Dword(L"Software\\Microsoft\\Windows\\DWM", L"AccentColor", Accent);
    return TaskbarBackground(HasLight ? &Light : nullptr, HasPrevalence ? &Prevalence : nullptr,
                             HasAccent ? &Accent : nullptr);
}

// Linear step between two channel values: from 100 to 200 at step 5 of 20 gives 100 + 100 * 5 / 20
// = 125. A widget one pixel high asks for 0 steps, which max turns into 1 to avoid dividing by
// zero.
uint8_t Mix(uint8_t From, uint8_t To, int Step, int Steps)
{
    return static_cast<uint8_t>(From + (int(To) - int(From)) * Step / std::max(Steps, 1));
}

TWidgetDpiQuery GWidgetDpi;

int SystemWidgetDpi(HWND Window)
{
    using TGetDpiForWindow = UINT(WINAPI*)(HWND);
    // Looked up at run time because older Windows versions do not export it. Without the function,
    // or when it answers 0, the screen's DPI is used, and 96 if there is no screen DC either.
    static const auto GetDpi = reinterpret_cast<TGetDpiForWindow>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    const UINT Dpi = GetDpi && Window ? GetDpi(Window) : 0;
    if (Dpi != 0) return static_cast<int>(Dpi);
    const HDC Screen = GetDC(nullptr);
    const int Value = Screen ? GetDeviceCaps(Screen, LOGPIXELSY) : 96;
    if (Screen) ReleaseDC(nullptr, Screen);
    return Value;
}

} // namespace

// Returns the query it displaces, so a caller can put it back. An empty query makes WidgetDpi ask
// the system again.
TWidgetDpiQuery SetWidgetDpiQuery(TWidgetDpiQuery Query)
{
    return std::exchange(GWidgetDpi, std::move(Query));
}

int WidgetDpi(platform::TWindowHandle Window)
{
    return GWidgetDpi ? GWidgetDpi(Window) : SystemWidgetDpi(static_cast<HWND>(Window));
}

// A 32-bit top-down section with premultiplied alpha and the memory DC it is selected into.
struct TfmTaskbar::TSurface {
    TUniqueMemoryDC DC;
    TUniqueGdiObject<HBITMAP> Bitmap;
    HGDIOBJ Previous = nullptr;
    TArgb* Bits = nullptr;
    int Width = 0, Height = 0;

    ~TSurface() { Release(); }
    void Release()
    {
        // A bitmap must not be deleted while it is selected into a DC, so the DC's former bitmap
        // goes back in first.
        if (DC && Previous) SelectObject(DC.Get(), Previous);
        Previous = nullptr;
        Bitmap.Reset();
        DC.Reset();
        Bits = nullptr;
        Width = Height = 0;
    }
    // False when no surface of that size can be made (the paint is skipped).
    bool Resize(int W, int H)
    {
        if (W == Width && H == Height && Bits) return true;
        // The old surface is gone from here on: a failure below leaves width and height 0 and Bits
        // null, and the next call tries again.
        Release();
        if (W <= 0 || H <= 0) return false;
        DC.Reset(CreateCompatibleDC(nullptr));
        if (!DC) return false;
        BITMAPINFO Info{};
        Info.bmiHeader.biSize = sizeof(Info.bmiHeader);
        Info.bmiHeader.biWidth = W;
        // A negative height makes the section top-down, so row 0 is the top row and At can index
        // without flipping. At 32 bits a row needs no padding, which is why Width alone is the
        // stride.
        Info.bmiHeader.biHeight = -H;
        Info.bmiHeader.biPlanes = 1;
        Info.bmiHeader.biBitCount = 32;
        Info.bmiHeader.biCompression = BI_RGB;
        void* P = nullptr;
        Bitmap.Reset(CreateDIBSection(DC.Get(), &Info, DIB_RGB_COLORS, &P, nullptr, 0));
        if (!Bitmap || !P) {
            Release();
            return false;
        }
        Previous = SelectObject(DC.Get(), Bitmap.Get());
        Bits = static_cast<TArgb*>(P);
        Width = W;
        Height = H;
        return true;
    }
    // Does not check its range; callers clip before they call it.
    TArgb& At(int X, int Y) { return Bits[size_t(Y) * size_t(Width) + size_t(X)]; }
    void Fill(const TRect& R, TArgb Colour)
    {
        // Overwrites the pixels instead of blending, so Colour has to be premultiplied already.
        // Parts outside the surface are clipped away, and an empty or inverted rectangle fills
        // nothing.
        for (int Y = std::max(R.Top, 0); Y < std::min(R.Bottom, Height); ++Y)
            for (int X = std::max(R.Left, 0); X < std::min(R.Right, Width); ++X) At(X, Y) = Colour;
    }
    // Text in one colour over what is there: GDI draws white on black into a mask of the box
    // (the top-left of Mask, kept from paint to paint and grown as needed), whose brightness is
    // the text's coverage (GDI writes no alpha of its own).
    void DrawText(TSurface& Mask, HFONT Font, const std::wstring& Text, const TRect& Box, TArgb Colour)
    {
        const int W = Box.Width(), H = Box.Height();
        if (W <= 0 || H <= 0 || Text.empty()) return;
        // The mask grows in either direction and does not shrink here: one of 80 x 20 asked for 60
        // x 30 becomes 80 x 30. The two labels, drawn one after the other, can therefore share it.
        if ((Mask.Width < W || Mask.Height < H || !Mask.Bits) &&
            !Mask.Resize(std::max(Mask.Width, W), std::max(Mask.Height, H)))
            return;
        // What the previous text left would otherwise count as coverage of this one.
        std::memset(Mask.Bits, 0, size_t(Mask.Width) * size_t(Mask.Height) * sizeof(TArgb));
        const HGDIOBJ OldFont = SelectObject(Mask.DC.Get(), Font);
        SetBkMode(Mask.DC.Get(), TRANSPARENT);
        SetTextColor(Mask.DC.Get(), RGB(255, 255, 255));
        RECT R{0, 0, W, H};
        std::wstring Copy = Text;
        // Shortened with an ellipsis to fit, left-aligned and centred across.
        ::DrawTextW(Mask.DC.Get(), Copy.data(), -1, &R,
                    DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS | DT_NOPREFIX);
        SelectObject(Mask.DC.Get(), OldFont);
        // GDI may still hold the drawing in its batch; the bits can be read directly only after a
        // flush.
        GdiFlush();
        for (int Y = 0; Y < H; ++Y)
            for (int X = 0; X < W; ++X) {
                const TArgb M = Mask.At(X, Y);
                const int Cover = std::max({M.R, M.G, M.B});
                if (Cover == 0) continue;
                const int DX = Box.Left + X, DY = Box.Top + Y;
                if (DX < 0 || DY < 0 || DX >= Width || DY >= Height) continue;
                TArgb& D = At(DX, DY);
                // Source over with the coverage as alpha, which leaves the result premultiplied.
                // White at coverage 128 over the clear fill of black at alpha 1 gives colour 255 *
                // 128 / 255 = 128 and alpha 128 + 1 * 127 / 255 = 128.
                const int Keep = 255 - Cover;
                D.R = static_cast<uint8_t>((Colour.R * Cover + D.R * Keep) / 255);
                D.G = static_cast<uint8_t>((Colour.G * Cover + D.G * Keep) / 255);
                D.B = static_cast<uint8_t>((Colour.B * Cover + D.B * Keep) / 255);
                D.A = static_cast<uint8_t>(Cover + D.A * Keep / 255);
            }
    }
};

struct TfmTaskbar::TRatesText {
    TSurface Mask;
    TUniqueGdiObject<HFONT> Font;
    LOGFONTW Log{}; // what Font was made from
};

TfmTaskbar* TfmTaskbar::CreateForTaskbar(bool Vertical, TWindowHandle ParentWnd, TWidgetEvents Events)
{
    return Create<TfmTaskbar>(nullptr, Vertical, ParentWnd, std::move(Events));
}

TfmTaskbar::TfmTaskbar(TComponent* AOwner, bool Vertical, TWindowHandle ParentWnd, TWidgetEvents Events)
    : TForm(AOwner), FVertical(Vertical), FParentWnd(ParentWnd), FEvents(std::move(Events)),
      FSurface(std::make_unique<TSurface>()), FRatesText(std::make_unique<TRatesText>())
{
    SetName("fmTaskbar");
    SetBorderStyle(bsNone);
    ShowInTaskBar = false;
    Constraints.MinWidth = 16;
    Constraints.MinHeight = 16;
    tmHoverTimer = new TTimer(this);
    tmHoverTimer->SetInterval(HoverInterval);
    tmHoverTimer->OnTimer = [this](TObject*) {
        POINT P{};
        if (GetCursorPos(&P)) HoverTick({P.x, P.y});
    };
    OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
}

// Defined here because the unique pointers need TSurface and TRatesText to be complete types when
// they delete them.
TfmTaskbar::~TfmTaskbar() = default;

void TfmTaskbar::CreateParams(TCreateParams& Params)
{
    TForm::CreateParams(Params);
    // The base class's styles are replaced, not extended, so the window becomes a plain child of
    // FParentWnd. The layered style is added in FormCreate.
    Params.Style = WS_CHILD | WS_CLIPSIBLINGS;
    Params.ExStyle = 0;
    Params.WndParent = FParentWnd;
    Params.Width = Width();
    Params.Height = Height();
}

void TfmTaskbar::FormCreate(TObject*)
{
    const HWND H = Handle();
    // SetWindowLongPtrW returns the previous style, and 0 is a valid one after CreateParams. Only
    // an error code cleared beforehand tells that 0 from a failure.
    SetLastError(0);
    const LONG_PTR Ex = GetWindowLongPtrW(H, GWL_EXSTYLE);
    Win32Check(SetWindowLongPtrW(H, GWL_EXSTYLE, Ex | WS_EX_LAYERED) != 0 || GetLastError() == 0, "SetWindowLongPtrW");
    FGraph = new THistogram(this);
    FGraph->SetParent(this);
    FGraph->OnClick = [this](TObject*) { FormClick(); };
    // The histogram stays hidden as a control: PaintGraph has it draw into a bitmap, and that goes
    // onto the surface.
    FGraph->SetVisible(false);
    // Comes after the graph is created, since ApplySettings passes the options on to it only if it
    // exists.
    ApplySettings();
}

void TfmTaskbar::ApplySettings()
{
    const TSettings& S = GetSettings();
    FTaskbarColorRead = false;
    tmHoverTimer->SetEnabled(S.TrayHover != 0);
    if (FGraph) {
        // The widget's own options over the settings': no time axis, faint grid lines, no base
        // line, no rates strip and no background (the taskbar or the widget's fill shows through).
        FGraph->LoadSettings(S);
        FGraph->SetTickInterval(0);
        FGraph->SetGridAlpha(150);
        FGraph->SetShowBaseline(false);
        FGraph->SetShowRatesStrip(false);
        FGraph->SetShowBackground(false);
    }
    Redraw();
}

void TfmTaskbar::UpdateData()
{
    POINT P{};
    if (HandleAllocated() && GetCursorPos(&P)) {
        ::ScreenToClient(Handle(), &P);
        // Hit tests stop once the cursor has left the window, so the highlight of the resize edge
        // is dropped here. The field is set directly because the Redraw below shows the change.
        if (!ClientRect().Contains({P.x, P.y})) FHotEdge = false;
    }
    // FGraphVisible is the layout's answer from the last Redraw.
    if (FGraph && FGraphVisible) {
        TAdapterListEx& List = AdapterList();
        FGraph->SetData(List.InHistory, List.OutHistory);
    }
    Redraw();
}

std::vector<uint32_t> TfmTaskbar::Picture(uint32_t Backdrop, int& Width, int& Height) const
{
    Width = FSurface ? FSurface->Width : 0;
    Height = FSurface ? FSurface->Height : 0;
    std::vector<uint32_t> Words(size_t(Width) * size_t(Height));
    const auto Over = [](unsigned Premultiplied, unsigned Alpha, unsigned Back) {
        // The 127 rounds to the nearest value. A premultiplied 128 at alpha 128 over a backdrop of
        // 255 gives 128 + (255 * 127 + 127) / 255 = 128 + 127 = 255.
        return (Premultiplied + (Back * (255u - Alpha) + 127u) / 255u) & 0xFFu;
    };
    for (size_t I = 0; I < Words.size(); ++I) {
        const TArgb P = FSurface->Bits[I];
        Words[I] = 0xFF000000u | (Over(P.R, P.A, (Backdrop >> 16) & 0xFFu) << 16) |
                   (Over(P.G, P.A, (Backdrop >> 8) & 0xFFu) << 8) | Over(P.B, P.A, Backdrop & 0xFFu);
    }
    return Words;
}

void TfmTaskbar::Redraw()
{
    if (!HandleAllocated()) return;
    const TSettings& S = GetSettings();
    const int W = ClientWidth(), H = ClientHeight();
    if (!FSurface->Resize(W, H)) return;
    ++FPaints;
    // Black at alpha 1: it looks transparent, yet the whole widget stays hit-testable.
    FSurface->Fill({0, 0, W, H}, {0, 0, 0, 1});
    TAdapterListEx& List = AdapterList();
    TFormatter& F = GetFormatter();
    // A negative average is raised to 0 first, as the unsigned cast would turn it into an enormous
    // speed.
    FDown = F.FormatSpeed(static_cast<uint64_t>(std::max<int64_t>(List.InHistory.Average(), 0))) + " \u25BC";
    FUp = F.FormatSpeed(static_cast<uint64_t>(std::max<int64_t>(List.OutHistory.Average(), 0))) + " \u25B2";

    LOGFONTW Log{};
    NONCLIENTMETRICSW Metrics{};
    Metrics.cbSize = sizeof(Metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(Metrics), &Metrics, 0)) Log = Metrics.lfMessageFont;
    const int Dpi = WidgetDpi(Handle());
    if (!S.FontName.empty() && S.FontName != "default") {
        const std::wstring Face = Utf8ToWide(S.FontName);
        wcsncpy(Log.lfFaceName, Face.c_str(), LF_FACESIZE - 1);
    }
    // A negative height asks for the character height without the internal leading. Points become
    // pixels by the DPI: 9 points at 96 DPI are 9 * 96 / 72 = 12, at 144 DPI 18.
    Log.lfHeight = -::MulDiv(S.FontSize > 0 ? S.FontSize : 9, Dpi, 72);
    // Grey smoothing instead of ClearType, whose coloured fringes would give the mask's three
    // channels different values where DrawText wants one coverage.
    Log.lfQuality = ANTIALIASED_QUALITY;
    // Kept while the settings, the system's font and the DPI give the same one.
    TRatesText& Rates = *FRatesText;
    if (!Rates.Font || std::memcmp(&Log, &Rates.Log, sizeof Log) != 0) {
        Rates.Font.Reset(CreateFontIndirectW(&Log));
        Rates.Log = Log;
    }
    const TUniqueGdiObject<HFONT>& Font = Rates.Font;
    const std::wstring Down = Utf8ToWide(FDown), Up = Utf8ToWide(FUp);
    // The wider of the two texts in Face, and the face's metrics.
    const auto Measure = [&](HFONT Face, TEXTMETRICW& Metrics) {
        // Measuring borrows the surface's DC. The old font is selected back before returning, so
        // that the measured font can be deleted later.
        const HGDIOBJ Old = SelectObject(FSurface->DC.Get(), Face);
        SIZE DownSize{}, UpSize{};
        GetTextExtentPoint32W(FSurface->DC.Get(), Down.c_str(), int(Down.size()), &DownSize);
        GetTextExtentPoint32W(FSurface->DC.Get(), Up.c_str(), int(Up.size()), &UpSize);
        GetTextMetricsW(FSurface->DC.Get(), &Metrics);
        SelectObject(FSurface->DC.Get(), Old);
        return int(std::max(DownSize.cx, UpSize.cx));
    };
    TEXTMETRICW TM{};
    FTextWidth = Measure(Font.Get(), TM);
    FLayout = WidgetLayout(FVertical, W, H, S.TaskShowRates, FTextWidth, TM.tmHeight, S.DisplayOrder, S.TaskAnchor);
    FGraphVisible = FLayout.GraphVisible;

    // Without a gradient both ends are BackColor, so the same row loop fills a flat background.
    const TArgb Top = Opaque(S.EnableGradient ? S.GradientColor : S.BackColor), Bottom = Opaque(S.BackColor);
    if (!S.Transparent) {
        // With H - 1 steps the last row reaches the bottom colour exactly: at a height of 40, row
        // 0 is Top and row 39 is Bottom.
        for (int Y = 0; Y < H; ++Y)
            FSurface->Fill({0, Y, W, Y + 1}, {Mix(Top.B, Bottom.B, Y, H - 1), Mix(Top.G, Bottom.G, Y, H - 1),
                                              Mix(Top.R, Bottom.R, Y, H - 1), 255});
    }
    if (FHotEdge) {
        TRect Strip = FLayout.Edge;
        Strip = {Strip.Left + 2, Strip.Top + 2, Strip.Right - 2, Strip.Bottom - 2};
        FSurface->Fill(Strip, Opaque(BlendColor(S.RecvColor, S.SendColor, 50)));
    }
    FShownDown = FDown;
    FShownUp = FUp;
    FShownWidth = FTextWidth;
    FShownFontHeight = int(TM.tmHeight);
    if (S.TaskShowRates) {
        // What the texts stand on: the taskbar itself, or the widget's gradient at the labels' height.
        const int Row = (FLayout.Down.Top + FLayout.Up.Bottom) / 2;
        if (!FTaskbarColorRead) {
            // Read once and again when the theme is said to change, not at every second's redraw.
            FTaskbarColor = SystemTaskbarColor();
            FTaskbarColorRead = true;
        }
        FTextBackground = S.Transparent ? FTaskbarColor
                                        : (uint32_t(Mix(Top.R, Bottom.R, Row, H - 1)) << 16) |
                                              (uint32_t(Mix(Top.G, Bottom.G, Row, H - 1)) << 8) |
                                              Mix(Top.B, Bottom.B, Row, H - 1);
        // The text colours are derived from the send and receive colours against this background,
        // so FTextBackground has to be settled first.
        FShownUpColor = ReadableTextColor(ToRgb(S.SendColor), FTextBackground);
        FShownDownColor = ReadableTextColor(ToRgb(S.RecvColor), FTextBackground);
        // Too wide for its box (a vertical taskbar): a smaller font, and when even the smallest is
        // too wide, the arrow first so that the ellipsis takes the unit and never the direction.
        const int Room = std::min(FLayout.Up.Width(), FLayout.Down.Width());
        TUniqueGdiObject<HFONT> Fitted;
        HFONT Drawn = Font.Get();
        if (FTextWidth > Room) {
            LOGFONTW Smaller = Log;
            // The internal leading is taken off to match what a negative lfHeight means. The
            // smallest font is 6 points, which is 8 pixels at 96 DPI.
            const int CharHeight = int(TM.tmHeight - TM.tmInternalLeading), Least = ::MulDiv(6, Dpi, 72);
            // Widths do not shrink quite in proportion to the height: a pixel less until it fits.
            for (int Height = FittingFontHeight(CharHeight, FTextWidth, Room, Least);; --Height) {
                Smaller.lfHeight = -Height;
                Fitted.Reset(CreateFontIndirectW(&Smaller));
                if (!Fitted) {
                    Drawn = Font.Get();
                    FShownWidth = FTextWidth;
                    break;
                }
                Drawn = Fitted.Get();
                TEXTMETRICW Small{};
                FShownWidth = Measure(Drawn, Small);
                FShownFontHeight = int(Small.tmHeight);
                if (FShownWidth <= Room || Height <= Least) break;
            }
            if (FShownWidth > Room) {
                const auto ArrowFirst = [](const std::string& Text) {
                    // Splits at the last blank because the speed may contain blanks of its own: a
                    // text like "12 KB/s ▼" becomes "▼ 12 KB/s".
                    const size_t Blank = Text.rfind(' ');
                    return Blank == std::string::npos ? Text : Text.substr(Blank + 1) + " " + Text.substr(0, Blank);
                };
                FShownDown = ArrowFirst(FDown);
                FShownUp = ArrowFirst(FUp);
            }
        }
        FSurface->DrawText(Rates.Mask, Drawn, Utf8ToWide(FShownUp), FLayout.Up, OpaqueRgb(FShownUpColor));
        FSurface->DrawText(Rates.Mask, Drawn, Utf8ToWide(FShownDown), FLayout.Down, OpaqueRgb(FShownDownColor));
    }
    // Becomes true only when PaintGraph gets to its end, so a graph that could not be drawn counts
    // as not painted.
    FGraphPainted = false;
    if (FGraph && FGraphVisible && S.LineType != 2 && S.TaskShowGraph)
        PaintGraph(FLayout.Graph, S.TaskShowLabels && FLayout.Graph.Width() > 140);

    SIZE Size{W, H};
    POINT Source{0, 0};
    // The constant alpha of 255 leaves the pixels' own alpha in charge, and AC_SRC_ALPHA expects
    // them premultiplied. The null position in the call keeps the window where it is.
    BLENDFUNCTION Blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    Win32Check(
        UpdateLayeredWindow(Handle(), nullptr, nullptr, &Size, FSurface->DC.Get(), &Source, 0, &Blend, ULW_ALPHA),
        "UpdateLayeredWindow");
}

// The graph paints at scale 1 into an off-screen bitmap of the graph's box, laid over the surface
// there (both premultiplied: source over).
void TfmTaskbar::PaintGraph(const TRect& Box, bool Labels)
{
    const int W = Box.Width(), H = Box.Height();
    FGraph->SetShowLabels(Labels);
    FGraph->SetBounds(Box.Left, Box.Top, W, H);
    if (!FGraphPicture) FGraphPicture = std::make_unique<lantra::TLantraBitmap>();
    lantra::TLantraBitmap& Picture = *FGraphPicture;
    // Bars are whole pixels of two inks: the graph's own bar picture goes straight onto the
    // surface, the same pixels a drawing pass would give, without the pass (under Wine its end
    // alone costs more than the rest of the widget's paint). The labels and grid over them are
    // drawn into the kept picture only when they change, which is seldom: the scale's steps.
    lantra::TLantraDrawingCanvas Measure;
    Measure.Attach(Picture.Canvas());
    THistogramBarLayer Bars;
    std::string GridKey;
    if (FGraph->BarsOnly(Measure, W, H, 1, Bars, &GridKey)) {
        for (int Y = 0; Y < Bars.Height; ++Y)
            BlendRow(reinterpret_cast<const uint8_t*>(&Bars.Pixels[size_t(Y) * size_t(Bars.Width)]), Bars.Width,
                     Box.Left + Bars.Left, Box.Top + Bars.Top + Y);
        if (!GridKey.empty() && GridKey != FGraphGridKey) {
            // Cleared before drawing, so that a canvas that cannot be opened leaves no key
            // matching a half-made picture. The key is set again after EndDraw, and only then does
            // the blend below accept the picture.
            FGraphGridKey.clear();
            Picture.SetSize(W, H);
            if (lantra::TLantraDrawingCanvas* Canvas = Picture.BeginDrawClear(lantra::WebColorTransparent())) {
                FGraph->PaintGridAlone(*Canvas, W, H, 1);
                Picture.EndDraw();
                FGraphGridKey = GridKey;
            }
        }
        if (!GridKey.empty() && GridKey == FGraphGridKey) BlendPicture(Picture, Box);
        FGraphPainted = true;
        return;
    }
    // The full pass overwrites the kept picture, so the grid it held must not be taken for current
    // by a later bars-only paint.
    FGraphGridKey.clear();
    Picture.SetSize(W, H);
    lantra::TLantraDrawingCanvas* Canvas = Picture.BeginDrawClear(lantra::WebColorTransparent());
    if (!Canvas) return;
    FGraph->Paint(*Canvas, W, H, 1);
    Picture.EndDraw();
    BlendPicture(Picture, Box);
    FGraphPainted = true;
}

void TfmTaskbar::BlendPicture(const lantra::TLantraBitmap& Picture, const TRect& Box)
{
    // Limited to the smaller of box and picture; a row without data is skipped.
    for (int Y = 0; Y < Box.Height() && Y < Picture.Height(); ++Y)
        if (const uint8_t* Row = Picture.ScanLine(Y))
            BlendRow(Row, std::min(Box.Width(), Picture.Width()), Box.Left, Box.Top + Y);
}

// A row of premultiplied B, G, R, A pixels laid over the surface from (Left, Y): source over.
void TfmTaskbar::BlendRow(const uint8_t* Row, int Width, int Left, int Y)
{
    if (Y < 0 || Y >= FSurface->Height) return;
    for (int X = 0; X < Width; ++X) {
        const int DX = Left + X;
        if (DX < 0 || DX >= FSurface->Width) continue;
        const uint8_t* P = Row + size_t(X) * 4;
        if (P[3] == 0) continue;
        TArgb& D = FSurface->At(DX, Y);
        // Rounded source over, as in Picture. Blue 128 at alpha 128 over an opaque 255 gives 128 +
        // (255 * 127 + 127) / 255 = 255. The limit of 255 keeps a sum from wrapping round in a
        // byte.
        const int Keep = 255 - P[3];
        D.B = static_cast<uint8_t>(std::min(255, P[0] + (D.B * Keep + 127) / 255));
        D.G = static_cast<uint8_t>(std::min(255, P[1] + (D.G * Keep + 127) / 255));
        D.R = static_cast<uint8_t>(std::min(255, P[2] + (D.R * Keep + 127) / 255));
        D.A = static_cast<uint8_t>(std::min(255, P[3] + (D.A * Keep + 127) / 255));
    }
}

void TfmTaskbar::SetHotEdge(bool Value)
{
    // Hit tests arrive with mouse movement, so an unchanged state must not cost a repaint.
    if (Value == FHotEdge) return;
    FHotEdge = Value;
    Redraw();
}

void TfmTaskbar::FormClick()
{
    // Keeps HoverTick from opening the hover pop-up after a click, until a tick finds the cursor
    // outside the widget.
    FClicked = true;
    if (FEvents.Click) FEvents.Click(this);
}

void TfmTaskbar::FormContextPopup()
{
    FClicked = true;
    if (FEvents.ContextPopup) FEvents.ContextPopup(this);
}

// Hovering means resting: a tick that finds the cursor moved only notes its position, and a later
// tick at the same point raises Hover once. At 250 ms per tick the cursor has to stay put for
// about one interval. Leave is raised only after a Hover, and the resize edge raises none.
void TfmTaskbar::HoverTick(TPoint Cursor)
{
    if (GetSettings().TrayHover == 0 || !HandleAllocated()) return;
    POINT P{Cursor.X, Cursor.Y};
    ::ScreenToClient(Handle(), &P);
    const bool Inside = ClientRect().Contains({P.x, P.y});
    if (!Inside) {
        FClicked = false;
        if (FPopupShown) {
            FPopupShown = false;
            if (FEvents.Leave) FEvents.Leave(this);
        }
        return;
    }
    if (FClicked) return;
    if (Cursor == FLastCursor) {
        if (!FPopupShown && !FHotEdge) {
            FPopupShown = true;
            if (FEvents.Hover) FEvents.Hover(this);
        }
    } else {
        FLastCursor = Cursor;
    }
}

void TfmTaskbar::WndProc(TMessage& Message)
{
    switch (Message.Msg) {
    case WM_NCHITTEST: {
        TForm::WndProc(Message);
        if (Message.Result != HTCLIENT) return;
        // The coordinates are signed, since monitors left of or above the primary one have
        // negative positions: a low word of 0xFFF6 is -10, and read as unsigned it would be 65526.
        POINT P{static_cast<short>(LOWORD(Message.LParam)), static_cast<short>(HIWORD(Message.LParam))};
        ::ScreenToClient(Handle(), &P);
        Message.Result = WidgetHitTest(FVertical, GetSettings().TaskAnchor, P.x, P.y, ClientWidth());
        // A result other than HTCLIENT from WidgetHitTest is the resize edge, which is highlighted
        // while the cursor is on it.
        SetHotEdge(Message.Result != HTCLIENT);
        return;
    }
    case WM_PAINT: {
        PAINTSTRUCT PS;
        // The picture comes from UpdateLayeredWindow, so nothing is drawn here. The pair of calls
        // marks the window as valid; without it Windows would keep sending WM_PAINT.
        BeginPaint(Handle(), &PS);
        EndPaint(Handle(), &PS);
        Message.Result = 0;
        return;
    }
    case WM_LBUTTONUP:
        FormClick();
        Message.Result = 0;
        return;
    case WM_RBUTTONUP:
        FormContextPopup();
        Message.Result = 0;
        return;
    case WM_EXITSIZEMOVE:
        TForm::WndProc(Message);
        // The end of a drag on the resize edge: the element stores the new size.
        if (OnResize) OnResize(nullptr);
        return;
    case WM_SIZE:
        TForm::WndProc(Message);
        // After the base class has handled the message, so that the client size read by Redraw is
        // the new one.
        Redraw();
        return;
    case WM_SETTINGCHANGE:
    case WM_THEMECHANGED:
    case WM_DWMCOLORIZATIONCOLORCHANGED:
        // Cleared before the base class runs, so that a redraw it may cause already reads the new
        // colour. Otherwise the next Redraw that shows rates does.
        FTaskbarColorRead = false;
        TForm::WndProc(Message);
        return;
    default:
        TForm::WndProc(Message);
    }
}

} // namespace tallyra
