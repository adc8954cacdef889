/*
 * Wraps GDI drawing objects and loads, scales, saves and converts images through the Windows
 * Imaging Component. A canvas turns its Font, Pen and Brush into GDI handles just before a drawing
 * call and keeps the device context's original objects, so that they can be put back before its
 * own are deleted. Bitmaps hold 32-bit top-down pixels that both GDI and ScanLine reach; decoded
 * images arrive there with premultiplied alpha. Pictures own one graphic and pass on its changes,
 * while image lists keep each image in several widths and pick or scale the best match when asked.
 */
#include "Forms.Graphics.h"

#include <algorithm>
#include <cstring>
#include <fstream>

#include "Forms.Win32.h"
#include <objbase.h>
#include <wincodec.h>

namespace platform {

using namespace win32;

// System colours carry the SysColorBase flag and a GetSysColor index in the low byte. They are
// looked up at each call, so a change of the system's colours shows at the next drawing.
TColor ColorToRGB(TColor Color)
{
    if ((Color & SysColorBase) != 0 && Color != clNone && Color != clDefault)
        return static_cast<TColor>(GetSysColor(Color & 0xFF));
    // clNone and clDefault also end here and come out as their low 24 bits, so callers that give
    // them a special meaning must test for them before converting.
    return Color & 0xFFFFFF;
}

namespace {

std::string& DefaultFace()
{
    // A static inside the function exists from its first use, so code running during static
    // initialization can already set or read the name.
    static std::string Face;
    return Face;
}

} // namespace

// A font that has already built its handle keeps the old face until something frees that handle,
// because TFont::Handle reads this name only while building one.
void SetDefaultFontName(const std::string& Face)
{
    DefaultFace() = Face;
}
const std::string& DefaultFontName()
{
    return DefaultFace();
}

void TGraphicsObject::Changed()
{
    if (OnChange) OnChange(this);
}

void TGraphic::Changed()
{
    if (OnChange) OnChange(this);
}

// ---- TFont

TFont::TFont() = default;

TFont::~TFont()
{
    FreeHandle();
}

// Every setter that affects the GDI font calls this first, and Handle() builds a new one on
// demand. A canvas that has the font selected must put the original one back before the deletion,
// since GDI objects must not be deleted while a device context holds them.
void TFont::FreeHandle() const
{
    if (FHandle && FSelectedIn) FSelectedIn->ReleaseFont();
    if (FHandle) DeleteObject(FHandle);
    FHandle = nullptr;
}

void TFont::Assign(const TPersistent& Source)
{
    auto* S = dynamic_cast<const TFont*>(&Source);
    // A source of another class goes to the base class, and this font stays as it is.
    if (!S) return TPersistent::Assign(Source);
    FreeHandle();
    FName = S->FName;
    FStyle = S->FStyle;
    FColor = S->FColor;
    // A height is kept in points across resolutions.
    FHeight = S->FPixelsPerInch == FPixelsPerInch ? S->FHeight : MulDiv(S->FHeight, FPixelsPerInch, S->FPixelsPerInch);
    Changed();
}

void TFont::SetName(const std::string& Value)
{
    if (Value == FName) return;
    FreeHandle();
    FName = Value.empty() ? "default" : Value;
    Changed();
}

void TFont::SetHeight(int Value)
{
    if (Value == FHeight) return;
    FreeHandle();
    FHeight = Value;
    Changed();
}

// Heights are negative pixel counts when they come from SetSize: -12 at 96 pixels per inch gives 9
// points. A height of 0 means the system message font's height, which is looked up here so that
// the result is a real size.
int TFont::Size() const
{
    const int H = FHeight ? FHeight : MessageFont(static_cast<UINT>(FPixelsPerInch)).lfHeight;
    return -MulDiv(H, 72, FPixelsPerInch);
}

// 9 points at 96 pixels per inch become MulDiv(9, 96, 72) = 12 and are stored as -12; GDI reads a
// negative height as character height without internal leading. 0 points restores the message
// font's height.
void TFont::SetSize(int Points)
{
    SetHeight(Points == 0 ? 0 : -MulDiv(Points, FPixelsPerInch, 72));
}

void TFont::SetStyle(TFontStyles Value)
{
    if (Value == FStyle) return;
    FreeHandle();
    FStyle = Value;
    Changed();
}

// The handle stays, since colour is not part of a GDI font; RequireFont sets it on the device
// context at each text call.
void TFont::SetColor(TColor Value)
{
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}

// Keeps the size in points: -12 at 96 becomes -18 at 144. The height must be scaled before
// FPixelsPerInch is overwritten. The handle is freed even for height 0, because the message font
// also depends on the resolution.
void TFont::SetPixelsPerInch(int Value)
{
    if (Value <= 0 || Value == FPixelsPerInch) return;
    FreeHandle();
    FHeight = MulDiv(FHeight, Value, FPixelsPerInch);
    FPixelsPerInch = Value;
    Changed();
}

// Builds the font at first use and caches it; the TFont keeps ownership, so callers must not
// delete the handle, and it ends with the next change of face, height, style or resolution.
TFontHandle TFont::Handle() const
{
    if (FHandle) return FHandle;
    // The message font supplies whatever is not set below, such as the character set, and the face
    // too when neither this font nor the program names one.
    LOGFONTW LF = MessageFont(static_cast<UINT>(FPixelsPerInch));
    if (FHeight != 0) LF.lfHeight = FHeight;
    const std::string& Face = FName == "default" ? DefaultFontName() : FName;
    if (!Face.empty()) {
        const std::wstring W = Wide(Face);
        // wcsncpy writes no terminator when the name fills its limit, so the next line adds it;
        // longer names are cut to LF_FACESIZE - 1 characters.
        wcsncpy(LF.lfFaceName, W.c_str(), LF_FACESIZE - 1);
        LF.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    // All four style fields are written, not just those switched on, so that a bold or italic
    // message font does not show through.
    LF.lfWeight = (FStyle & fsBold) ? FW_BOLD : FW_NORMAL;
    LF.lfItalic = (FStyle & fsItalic) ? 1 : 0;
    LF.lfUnderline = (FStyle & fsUnderline) ? 1 : 0;
    LF.lfStrikeOut = (FStyle & fsStrikeOut) ? 1 : 0;
    FHandle = CreateFontIndirectW(&LF);
    Win32Check(FHandle != nullptr, "CreateFontIndirectW");
    return FHandle;
}

// There is no handle to free here, unlike in TFont: the canvas makes a new GDI pen from these
// fields at each operation that needs one.
void TPen::Assign(const TPersistent& Source)
{
    auto* S = dynamic_cast<const TPen*>(&Source);
    if (!S) return TPersistent::Assign(Source);
    Color = S->Color;
    Width = S->Width;
    Style = S->Style;
    Changed();
}

void TBrush::Assign(const TPersistent& Source)
{
    auto* S = dynamic_cast<const TBrush*>(&Source);
    if (!S) return TPersistent::Assign(Source);
    Color = S->Color;
    Style = S->Style;
    Changed();
}

// ---- TCanvas

TCanvas::TCanvas()
{
    // The back link lets the font take itself out of the device context before its handle is
    // deleted.
    Font.FSelectedIn = this;
}

// Called by the font just before it deletes its handle. Clearing FSavedFont makes the next
// RequireFont save the device context's font again.
void TCanvas::ReleaseFont()
{
    if (FHandle && FSavedFont) SelectObject(FHandle, FSavedFont);
    FSavedFont = nullptr;
}

TCanvas::~TCanvas()
{
    Deselect();
    // The Font member is destroyed after this body and calls FreeHandle; without the link cut it
    // would call back into a canvas that is already being destroyed.
    Font.FSelectedIn = nullptr;
}

// The canvas borrows the device context and does not delete it. Its objects are taken out of the
// old one first, while FHandle still names it. Transparent text background is set here, and the
// text methods rely on it.
void TCanvas::SetHandle(TDCHandle DC)
{
    if (DC == FHandle) return;
    Deselect();
    FHandle = DC;
    if (FHandle) SetBkMode(FHandle, TRANSPARENT);
}

// The originals go back in before the pen and brush are deleted, as GDI requires. The font handle
// is not deleted because it belongs to Font, which may use it again for the next device context.
void TCanvas::Deselect()
{
    if (FHandle) {
        if (FSavedPen) SelectObject(FHandle, FSavedPen);
        if (FSavedBrush) SelectObject(FHandle, FSavedBrush);
        if (FSavedFont) SelectObject(FHandle, FSavedFont);
    }
    FSavedPen = FSavedBrush = FSavedFont = nullptr;
    if (FPen) DeleteObject(FPen);
    if (FBrush) DeleteObject(FBrush);
    FPen = FBrush = nullptr;
}

namespace {

// Drawing calls reach this check before touching FHandle, directly or through the Require methods,
// so a canvas without a device context raises an exception instead of drawing nothing unnoticed.
void Need(TDCHandle DC)
{
    if (!DC) throw EInvalidOperation("Canvas does not allow drawing");
}

RECT ToRect(const TRect& R)
{
    return RECT{R.Left, R.Top, R.Right, R.Bottom};
}

} // namespace

void TCanvas::RequirePen()
{
    Need(FHandle);
    // Pens and brushes are cheap; a fresh one per operation keeps changes of the fields simple.
    static const int Styles[] = {PS_SOLID, PS_DASH, PS_DOT, PS_DASHDOT, PS_DASHDOTDOT, PS_NULL};
    // Styles is indexed by Pen.Style, so its order must follow that enumeration.
    HPEN P = CreatePen(Styles[Pen.Style], Pen.Width, static_cast<COLORREF>(ColorToRGB(Pen.Color)));
    HGDIOBJ Old = SelectObject(FHandle, P);
    // Only the first object replaced is the device context's own; later ones are this canvas's
    // earlier pens. The previous pen is deleted after the new one has been selected in its place,
    // not before.
    if (!FSavedPen) FSavedPen = Old;
    if (FPen) DeleteObject(FPen);
    FPen = P;
}

void TCanvas::RequireBrush()
{
    Need(FHandle);
    HBRUSH B = Brush.Style == bsClear ? static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))
                                      : CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Brush.Color)));
    HGDIOBJ Old = SelectObject(FHandle, B);
    if (!FSavedBrush) FSavedBrush = Old;
    if (FBrush) DeleteObject(FBrush);
    // The null brush is a stock object that the system owns, so it is not recorded for deletion.
    // The next call then finds FBrush null and deletes nothing.
    FBrush = Brush.Style == bsClear ? nullptr : B;
}

// Selects the font at every text call, since a setter may have dropped the handle since the last
// one; Font.Handle() costs little when nothing changed.
void TCanvas::RequireFont()
{
    Need(FHandle);
    HGDIOBJ Old = SelectObject(FHandle, Font.Handle());
    if (!FSavedFont) FSavedFont = Old;
    SetTextColor(FHandle, static_cast<COLORREF>(ColorToRGB(Font.Color())));
}

void TCanvas::MoveTo(int X, int Y)
{
    Need(FHandle);
    MoveToEx(FHandle, X, Y, nullptr);
    PenPos = {X, Y};
}

void TCanvas::LineTo(int X, int Y)
{
    RequirePen();
    ::LineTo(FHandle, X, Y);
    PenPos = {X, Y};
}

void TCanvas::Rectangle(const TRect& R)
{
    RequirePen();
    RequireBrush();
    ::Rectangle(FHandle, R.Left, R.Top, R.Right, R.Bottom);
}

void TCanvas::FillRect(const TRect& R)
{
    Need(FHandle);
    // A clear brush fills nothing. The brush made below is temporary and passed straight to GDI,
    // so the selected brush is not disturbed.
    if (Brush.Style == bsClear) return;
    const TUniqueGdiObject<HBRUSH> B(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Brush.Color))));
    const RECT Rc = ToRect(R);
    ::FillRect(FHandle, &Rc, B.Get());
}

void TCanvas::FrameRect(const TRect& R)
{
    Need(FHandle);
    const TUniqueGdiObject<HBRUSH> B(CreateSolidBrush(static_cast<COLORREF>(ColorToRGB(Brush.Color))));
    const RECT Rc = ToRect(R);
    ::FrameRect(FHandle, &Rc, B.Get());
}

void TCanvas::Ellipse(const TRect& R)
{
    RequirePen();
    RequireBrush();
    ::Ellipse(FHandle, R.Left, R.Top, R.Right, R.Bottom);
}

void TCanvas::RoundRect(const TRect& R, int RX, int RY)
{
    RequirePen();
    RequireBrush();
    ::RoundRect(FHandle, R.Left, R.Top, R.Right, R.Bottom, RX, RY);
}

void TCanvas::Polygon(const std::vector<TPoint>& Points)
{
    RequirePen();
    RequireBrush();
    std::vector<POINT> P;
    for (const TPoint& Q : Points) P.push_back(POINT{Q.X, Q.Y});
    ::Polygon(FHandle, P.data(), static_cast<int>(P.size()));
}

void TCanvas::Polyline(const std::vector<TPoint>& Points)
{
    RequirePen();
    std::vector<POINT> P;
    for (const TPoint& Q : Points) P.push_back(POINT{Q.X, Q.Y});
    ::Polyline(FHandle, P.data(), static_cast<int>(P.size()));
}

void TCanvas::TextOut(int X, int Y, const std::string& Text)
{
    RequireFont();
    const std::wstring W = Wide(Text);
    // A solid brush paints the text's background in its colour; other styles leave what is behind
    // visible. The mode goes back to transparent afterwards because TextRect expects that.
    if (Brush.Style == bsSolid) {
        SetBkMode(FHandle, OPAQUE);
        SetBkColor(FHandle, static_cast<COLORREF>(ColorToRGB(Brush.Color)));
    }
    ::TextOutW(FHandle, X, Y, W.c_str(), static_cast<int>(W.size()));
    SetBkMode(FHandle, TRANSPARENT);
}

void TCanvas::TextRect(const TRect& R, int X, int Y, const std::string& Text, const TTextStyle& Style)
{
    RequireFont();
    std::wstring W = Wide(Text);
    // X and Y apply to left-aligned, top-placed text. Right or centred alignment starts from
    // R.Left instead, and the other layouts from R.Top, so that DrawText aligns within the whole
    // rectangle.
    RECT Rc{X, Y, R.Right, R.Bottom};
    UINT Flags = 0;
    if (Style.Alignment == taRightJustify) Flags |= DT_RIGHT, Rc.left = R.Left;
    if (Style.Alignment == taCenter) Flags |= DT_CENTER, Rc.left = R.Left;
    if (Style.Layout != tlTop) Rc.top = R.Top;
    // DrawText honours DT_VCENTER and DT_BOTTOM only together with DT_SINGLELINE, so they are set
    // only here.
    if (Style.SingleLine) {
        Flags |= DT_SINGLELINE;
        if (Style.Layout == tlCenter) Flags |= DT_VCENTER;
        if (Style.Layout == tlBottom) Flags |= DT_BOTTOM;
    }
    if (Style.WordBreak) Flags |= DT_WORDBREAK;
    if (!Style.Clipping) Flags |= DT_NOCLIP;
    if (Style.EndEllipsis) Flags |= DT_END_ELLIPSIS;
    if (!Style.ShowPrefix) Flags |= DT_NOPREFIX;
    DrawTextW(FHandle, W.c_str(), static_cast<int>(W.size()), &Rc, Flags);
}

TSize TCanvas::TextExtent(const std::string& Text)
{
    RequireFont();
    const std::wstring W = Wide(Text);
    SIZE S{};
    GetTextExtentPoint32W(FHandle, W.c_str(), static_cast<int>(W.size()), &S);
    // An empty string has no extent, but callers laying out lines still need a height, so the
    // font's line height is used; the width stays 0.
    if (W.empty()) {
        TEXTMETRICW TM{};
        GetTextMetricsW(FHandle, &TM);
        S.cy = TM.tmHeight;
    }
    return {S.cx, S.cy};
}

void TCanvas::Draw(int X, int Y, const TGraphic& Graphic)
{
    Graphic.Draw(*this, Bounds(X, Y, Graphic.Width(), Graphic.Height()));
}

void TCanvas::StretchDraw(const TRect& R, const TGraphic& Graphic)
{
    Graphic.Draw(*this, R);
}

TColor TCanvas::Pixel(int X, int Y) const
{
    Need(FHandle);
    return static_cast<TColor>(GetPixel(FHandle, X, Y));
}

void TCanvas::SetPixel(int X, int Y, TColor Color)
{
    Need(FHandle);
    SetPixelV(FHandle, X, Y, static_cast<COLORREF>(ColorToRGB(Color)));
}

TRect TCanvas::ClipRect() const
{
    Need(FHandle);
    RECT R{};
    GetClipBox(FHandle, &R);
    return {R.left, R.top, R.right, R.bottom};
}

// ---- Windows imaging component

namespace {

// Releases a COM pointer at the end of its scope. operator& hands out the bare slot for calls that
// return an interface, without releasing what is in it, so use it only while P is null.
template <class T> struct TCom {
    T* P = nullptr;
    ~TCom() { Reset(); }
    void Reset()
    {
        if (P) P->Release();
        P = nullptr;
    }
    T** operator&() { return &P; }
    T* operator->() const { return P; }
};

// Success codes other than S_OK, such as S_FALSE, pass. A failure becomes an EOSError that carries
// the HRESULT both as its code and, in decimal, in its text.
void HrCheck(HRESULT Hr, const char* What)
{
    if (FAILED(Hr))
        throw EOSError(std::string(What) + " failed (HRESULT " + std::to_string(static_cast<uint32_t>(Hr)) + ")",
                       static_cast<uint32_t>(Hr));
}

// The factory is created once and kept. If creating it throws, the static stays uninitialized and
// the next call tries again.
IWICImagingFactory* Wic()
{
    static IWICImagingFactory* Factory = [] {
        // The calling thread may already have chosen its apartment; either way COM is usable.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* F = nullptr;
        HrCheck(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                 reinterpret_cast<void**>(&F)),
                "CoCreateInstance(WICImagingFactory)");
        return F;
    }();
    return Factory;
}

// Converts any source WIC can read to premultiplied 32-bit BGRA, the form GdiAlphaBlend expects,
// and copies it into Dest, whose old content is lost.
void ReadSource(IWICBitmapSource* Source, TBitmap& Dest)
{
    TCom<IWICFormatConverter> Conv;
    HrCheck(Wic()->CreateFormatConverter(&Conv), "CreateFormatConverter");
    HrCheck(Conv->Initialize(Source, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                             WICBitmapPaletteTypeCustom),
            "IWICFormatConverter::Initialize");
    UINT W = 0, H = 0;
    HrCheck(Conv->GetSize(&W, &H), "IWICBitmapSource::GetSize");
    Dest.SetSize(static_cast<int>(W), static_cast<int>(H));
    // An empty bitmap has no rows, and ScanLine(0) would throw.
    if (W == 0 || H == 0) return;
    // One copy fills all rows because Dest stores them top-down without padding: a 10 by 5 image
    // has a stride of 40 bytes and 200 bytes in all.
    HrCheck(Conv->CopyPixels(nullptr, W * 4, W * H * 4, reinterpret_cast<BYTE*>(Dest.ScanLine(0))), "CopyPixels");
    Dest.HasAlpha = true;
}

} // namespace

// ---- TBitmap

TBitmap::TBitmap() = default;

TBitmap::TBitmap(int AWidth, int AHeight)
{
    SetSize(AWidth, AHeight);
}

TBitmap::~TBitmap()
{
    Release();
}

// The order matters: the canvas gives up its pen, brush and font, the old bitmap goes back into
// the device context, that is deleted, and only then the bitmap, which must not be selected
// anywhere. References obtained from Canvas() and pointers from ScanLine end here.
void TBitmap::Release()
{
    if (FCanvas) {
        HDC DC = FCanvas->Handle();
        FCanvas->SetHandle(nullptr);
        if (DC) {
            SelectObject(DC, FOldBitmap);
            DeleteDC(DC);
        }
        FCanvas.reset();
    }
    if (FHandle) DeleteObject(FHandle);
    FHandle = nullptr;
    FBits = nullptr;
    FWidth = FHeight = 0;
}

// A new size discards the pixels and starts with zeros; the same size returns early and keeps
// them, so this is no way to clear a bitmap. A width or height of 0 gives a bitmap without handle
// or pixels.
void TBitmap::SetSize(int AWidth, int AHeight)
{
    if (AWidth < 0 || AHeight < 0) throw EArgumentOutOfRange("Invalid bitmap size");
    if (AWidth == FWidth && AHeight == FHeight && (FHandle || AWidth == 0 || AHeight == 0)) return;
    // Release destroys the canvas, so its font is carried over to the new one. Pen and brush are
    // not kept and start with their defaults.
    std::unique_ptr<TFont> KeptFont;
    if (FCanvas) {
        KeptFont = std::make_unique<TFont>();
        KeptFont->Assign(FCanvas->Font);
    }
    Release();
    FWidth = AWidth;
    FHeight = AHeight;
    if (AWidth == 0 || AHeight == 0) {
        Changed();
        return;
    }
    BITMAPINFO BI{};
    BI.bmiHeader.biSize = sizeof(BI.bmiHeader);
    BI.bmiHeader.biWidth = AWidth;
    BI.bmiHeader.biHeight = -AHeight; // top-down
    BI.bmiHeader.biPlanes = 1;
    BI.bmiHeader.biBitCount = 32;
    BI.bmiHeader.biCompression = BI_RGB;
    void* Bits = nullptr;
    FHandle = CreateDIBSection(nullptr, &BI, DIB_RGB_COLORS, &Bits, nullptr, 0);
    if (!FHandle) {
        // Leaves a consistent empty bitmap before the failure is reported, so the stored size does
        // not promise pixels that do not exist.
        FWidth = FHeight = 0;
        Win32Check(false, "CreateDIBSection");
    }
    FBits = static_cast<uint32_t*>(Bits);
    std::memset(FBits, 0, static_cast<size_t>(AWidth) * static_cast<size_t>(AHeight) * 4);
    if (KeptFont) Canvas().Font.Assign(*KeptFont);
    Changed();
}

// Creates the canvas and its memory device context at first use. An empty bitmap gets a canvas
// without one: drawing on it throws, but a font set there is carried over when SetSize later makes
// real pixels.
TCanvas& TBitmap::Canvas()
{
    if (!FCanvas) {
        FCanvas = std::make_unique<TCanvas>();
        if (FHandle) {
            HDC DC = CreateCompatibleDC(nullptr);
            Win32Check(DC != nullptr, "CreateCompatibleDC");
            FOldBitmap = SelectObject(DC, FHandle);
            FCanvas->SetHandle(DC);
        }
    }
    return *FCanvas;
}

// Returns the row's first pixel; in a bitmap 10 wide, row 2 starts at FBits + 20. The pointer also
// reaches the following rows, which the copying code here uses, and is valid until the bitmap is
// resized or destroyed.
uint32_t* TBitmap::ScanLine(int Row)
{
    if (!FBits || Row < 0 || Row >= FHeight) throw EArgumentOutOfRange("Scan line index out of range");
    // GDI may batch drawing calls; flushing makes sure they have reached the pixels before memory
    // is read or written directly.
    if (FCanvas && FCanvas->Handle()) GdiFlush();
    return FBits + static_cast<size_t>(Row) * static_cast<size_t>(FWidth);
}

const uint32_t* TBitmap::ScanLine(int Row) const
{
    return const_cast<TBitmap*>(this)->ScanLine(Row);
}

// Sets each alpha byte to 255 and leaves the colours alone. Useful after GDI drawing, which
// usually leaves that byte at 0, so that alpha blending would treat the pixels as transparent.
void TBitmap::MakeOpaque()
{
    for (int y = 0; y < FHeight; ++y) {
        uint32_t* P = ScanLine(y);
        for (int x = 0; x < FWidth; ++x) P[x] |= 0xFF000000u;
    }
}

void TBitmap::Assign(const TPersistent& Source)
{
    auto* S = dynamic_cast<const TBitmap*>(&Source);
    if (!S) return TPersistent::Assign(Source);
    if (S == this) return;
    SetSize(S->FWidth, S->FHeight);
    // Both bitmaps now have the same size and layout, so one block copy does it. Going through the
    // source's ScanLine flushes its pending drawing first; an empty source leaves FBits null and
    // copies nothing.
    if (FBits) std::memcpy(FBits, S->ScanLine(0), static_cast<size_t>(FWidth) * static_cast<size_t>(FHeight) * 4);
    HasAlpha = S->HasAlpha;
    Changed();
}

void TBitmap::Draw(TCanvas& Canvas, const TRect& Dest) const
{
    if (!FHandle) return;
    const TUniqueMemoryDC SrcDC(CreateCompatibleDC(Canvas.Handle()));
    HDC Src = SrcDC.Get();
    // Declared after SrcDC, so it is destroyed first, while the device context still exists.
    const TSelectObject Selected(Src, FHandle);
    if (HasAlpha) {
        // The constant alpha of 255 leaves the blending to each pixel's own alpha, and the colours
        // must already be multiplied by it.
        BLENDFUNCTION BF{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        GdiAlphaBlend(Canvas.Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Src, 0, 0, FWidth, FHeight,
                      BF);
    } else if (Dest.Width() == FWidth && Dest.Height() == FHeight) {
        BitBlt(Canvas.Handle(), Dest.Left, Dest.Top, FWidth, FHeight, Src, 0, 0, SRCCOPY);
    } else {
        // HALFTONE averages source pixels, which looks smoother than dropping rows and columns
        // when shrinking.
        SetStretchBltMode(Canvas.Handle(), HALFTONE);
        StretchBlt(Canvas.Handle(), Dest.Left, Dest.Top, Dest.Width(), Dest.Height(), Src, 0, 0, FWidth, FHeight,
                   SRCCOPY);
    }
}

void TBitmap::LoadFromMemory(const void* Data, size_t Size)
{
    if (!Data || Size == 0) throw EReadError("Empty image data");
    TCom<IWICStream> Stream;
    HrCheck(Wic()->CreateStream(&Stream), "CreateStream");
    // The stream reads the caller's memory without copying it, so Data must stay valid until the
    // pixels have been decoded, which happens before this method returns.
    HrCheck(Stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(Data)), static_cast<DWORD>(Size)),
            "InitializeFromMemory");
    TCom<IWICBitmapDecoder> Decoder;
    const HRESULT Hr = Wic()->CreateDecoderFromStream(Stream.P, nullptr, WICDecodeMetadataCacheOnDemand, &Decoder);
    if (FAILED(Hr)) throw EReadError("Unknown or damaged image data");
    TCom<IWICBitmapFrameDecode> Frame;
    // Only the first frame is used, so an animated or multi-page image gives its first picture.
    HrCheck(Decoder->GetFrame(0, &Frame), "GetFrame");
    // Decoding goes into a separate bitmap, so damaged data leaves this one unchanged.
    TBitmap Result;
    ReadSource(Frame.P, Result);
    Assign(Result);
}

void TBitmap::LoadFromFile(const std::string& FileName)
{
    std::ifstream In(Wide(FileName).c_str(), std::ios::binary);
    if (!In) throw EFOpenError("Cannot open file \"" + FileName + "\"");
    // The whole file is read into memory before decoding; an empty file therefore fails in
    // LoadFromMemory with EReadError.
    std::vector<char> Data((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
    LoadFromMemory(Data.data(), Data.size());
}

// Without a Type the resource is looked up as raw data (RT_RCDATA). The locked resource memory
// belongs to the loaded module and needs no freeing here.
void TBitmap::LoadFromResourceName(TModuleHandle Module, const std::string& Name, const char* Type)
{
    if (!Module) Module = ModuleInstance();
    const std::wstring WName = Wide(Name);
    HRSRC Res = Type ? FindResourceW(Module, WName.c_str(), Wide(Type).c_str())
                     : FindResourceW(Module, WName.c_str(), MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    if (!Res) throw EReadError("Resource " + Name + " not found");
    HGLOBAL G = LoadResource(Module, Res);
    const void* Data = G ? LockResource(G) : nullptr;
    if (!Data) throw EReadError("Resource " + Name + " cannot be loaded");
    LoadFromMemory(Data, SizeofResource(Module, Res));
}

std::unique_ptr<TBitmap> TBitmap::Scaled(int AWidth, int AHeight) const
{
    auto Result = std::make_unique<TBitmap>();
    // With nothing to scale, or no room to scale to, the result is blank in the requested size,
    // negative sides counting as 0: (-3, 16) gives an empty bitmap.
    if (!FHandle || AWidth <= 0 || AHeight <= 0) {
        Result->SetSize(std::max(AWidth, 0), std::max(AHeight, 0));
        return Result;
    }
    TCom<IWICBitmap> Src;
    HrCheck(Wic()->CreateBitmapFromMemory(static_cast<UINT>(FWidth), static_cast<UINT>(FHeight),
                                          GUID_WICPixelFormat32bppPBGRA, static_cast<UINT>(FWidth) * 4,
                                          static_cast<UINT>(FWidth * FHeight * 4),
                                          reinterpret_cast<BYTE*>(const_cast<uint32_t*>(ScanLine(0))), &Src),
            "CreateBitmapFromMemory");
    TCom<IWICBitmapScaler> Scaler;
    HrCheck(Wic()->CreateBitmapScaler(&Scaler), "CreateBitmapScaler");
    HrCheck(Scaler->Initialize(Src.P, static_cast<UINT>(AWidth), static_cast<UINT>(AHeight),
                               WICBitmapInterpolationModeFant),
            "IWICBitmapScaler::Initialize");
    ReadSource(Scaler.P, *Result);
    // ReadSource marks its result as having alpha. Without this line a bitmap that does not use
    // alpha would come back blended by alpha bytes that mean nothing.
    Result->HasAlpha = HasAlpha;
    return Result;
}

void TBitmap::SaveToPngFile(const std::string& FileName) const
{
    if (!FHandle) throw EWriteError("Cannot save an empty bitmap");
    TCom<IWICStream> Stream;
    HrCheck(Wic()->CreateStream(&Stream), "CreateStream");
    // Written to a temporary name first, so a failed save leaves no half-written file behind.
    const std::wstring Target = Wide(FileName), Temp = Target + L".tmp";
    if (FAILED(Stream->InitializeFromFilename(Temp.c_str(), GENERIC_WRITE)))
        throw EFCreateError("Cannot create file \"" + FileName + "\"");
    bool Done = false;
    {
        TCom<IWICBitmapEncoder> Encoder;
        TCom<IWICBitmapFrameEncode> Frame;
        // Each step runs only if the ones before succeeded, so the first failure reaches Done. The
        // block ends before the stream is reset because encoder and frame hold references to it
        // that would keep the file open.
        HRESULT Hr = Wic()->CreateEncoder(GUID_ContainerFormatPng, nullptr, &Encoder);
        if (SUCCEEDED(Hr)) Hr = Encoder->Initialize(Stream.P, WICBitmapEncoderNoCache);
        if (SUCCEEDED(Hr)) Hr = Encoder->CreateNewFrame(&Frame, nullptr);
        if (SUCCEEDED(Hr)) Hr = Frame->Initialize(nullptr);
        if (SUCCEEDED(Hr)) Hr = Frame->SetSize(static_cast<UINT>(FWidth), static_cast<UINT>(FHeight));
        WICPixelFormatGUID Format = HasAlpha ? GUID_WICPixelFormat32bppPBGRA : GUID_WICPixelFormat32bppBGR;
        if (SUCCEEDED(Hr)) Hr = Frame->SetPixelFormat(&Format);
        if (SUCCEEDED(Hr))
            Hr = Frame->WritePixels(static_cast<UINT>(FHeight), static_cast<UINT>(FWidth) * 4,
                                    static_cast<UINT>(FWidth * FHeight * 4),
                                    reinterpret_cast<BYTE*>(const_cast<uint32_t*>(ScanLine(0))));
        if (SUCCEEDED(Hr)) Hr = Frame->Commit();
        if (SUCCEEDED(Hr)) Hr = Encoder->Commit();
        Done = SUCCEEDED(Hr);
    }
    Stream.Reset(); // closes the file before it is renamed
    if (!Done || !MoveFileExW(Temp.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(Temp.c_str());
        throw EWriteError("Cannot write file \"" + FileName + "\"");
    }
}

void TBitmap::SaveToBmpFile(const std::string& FileName) const
{
    if (!FHandle) throw EWriteError("Cannot save an empty bitmap");
    BITMAPFILEHEADER FH{};
    BITMAPINFOHEADER IH{};
    IH.biSize = sizeof(IH);
    IH.biWidth = FWidth;
    // The negative height declares the rows top-down, as they lie in memory, so the pixels can be
    // written in one piece without reordering.
    IH.biHeight = -FHeight;
    IH.biPlanes = 1;
    IH.biBitCount = 32;
    IH.biCompression = BI_RGB;
    const DWORD Bytes = static_cast<DWORD>(FWidth) * static_cast<DWORD>(FHeight) * 4;
    FH.bfType = 0x4D42;
    // The headers take 14 and 40 bytes, so the pixels start at 54; a 10 by 5 bitmap adds 200
    // bytes, for a file size of 254.
    FH.bfOffBits = sizeof(FH) + sizeof(IH);
    FH.bfSize = FH.bfOffBits + Bytes;
    // Written to a temporary name first, so a failed save leaves no half-written file behind.
    const std::wstring Target = Wide(FileName), Temp = Target + L".tmp";
    {
        std::ofstream Out(Temp.c_str(), std::ios::binary);
        if (!Out) throw EFCreateError("Cannot create file \"" + FileName + "\"");
        Out.write(reinterpret_cast<const char*>(&FH), sizeof(FH));
        Out.write(reinterpret_cast<const char*>(&IH), sizeof(IH));
        Out.write(reinterpret_cast<const char*>(ScanLine(0)), Bytes);
        // Closing writes out the stream's buffer, so a full disk shows up in the check below. Left
        // to the destructor, that error would be lost.
        Out.close();
        if (!Out) {
            DeleteFileW(Temp.c_str());
            throw EWriteError("Cannot write file \"" + FileName + "\"");
        }
    }
    if (!MoveFileExW(Temp.c_str(), Target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
        DeleteFileW(Temp.c_str());
        throw EWriteError("Cannot write file \"" + FileName + "\"");
    }
}

// ---- TIcon

TIcon::~TIcon()
{
    SetHandle(nullptr);
}

// Takes ownership of Icon and destroys the previous handle unless it is the same one. The size is
// read from the icon itself and stays 0 by 0 if that fails.
void TIcon::SetHandle(TIconHandle Icon)
{
    if (FHandle && FHandle != Icon) DestroyIcon(FHandle);
    FHandle = Icon;
    FWidth = FHeight = 0;
    ICONINFO II{};
    if (FHandle && GetIconInfo(FHandle, &II)) {
        // GetIconInfo hands over copies of the icon's bitmaps.
        const TUniqueGdiObject<HBITMAP> Colour(II.hbmColor), Mask(II.hbmMask);
        BITMAP BM{};
        HBITMAP Probe = II.hbmColor ? II.hbmColor : II.hbmMask;
        if (GetObjectW(Probe, sizeof(BM), &BM)) {
            FWidth = BM.bmWidth;
            // An icon without a colour bitmap stacks two masks in one bitmap of double height, so
            // a 32 by 64 mask means a 32 by 32 icon.
            FHeight = II.hbmColor ? BM.bmHeight : BM.bmHeight / 2;
        }
    }
    Changed();
}

void TIcon::Assign(const TPersistent& Source)
{
    auto* S = dynamic_cast<const TIcon*>(&Source);
    if (!S) return TPersistent::Assign(Source);
    // Each TIcon destroys its own handle, so the icon is duplicated rather than shared.
    if (S != this) SetHandle(S->FHandle ? CopyIcon(S->FHandle) : nullptr);
}

void TIcon::Draw(TCanvas& Canvas, const TRect& Dest) const
{
    if (FHandle)
        DrawIconEx(Canvas.Handle(), Dest.Left, Dest.Top, FHandle, Dest.Width(), Dest.Height(), 0, nullptr, DI_NORMAL);
}

void TIcon::LoadFromResourceName(TModuleHandle Module, const std::string& Name, int Size)
{
    if (!Module) Module = ModuleInstance();
    const int S = Size > 0 ? Size : GetSystemMetrics(SM_CXICON);
    // Loaded without LR_SHARED, so the handle is this object's to destroy. It is checked before
    // SetHandle, so a missing resource leaves the current icon in place.
    HICON Icon = static_cast<HICON>(LoadImageW(Module, Wide(Name).c_str(), IMAGE_ICON, S, S, 0));
    if (!Icon) throw EReadError("Icon resource " + Name + " not found");
    SetHandle(Icon);
}

void TIcon::FromBitmap(const TBitmap& Bitmap)
{
    if (Bitmap.Empty()) throw EInvalidOperation("Cannot make an icon of an empty bitmap");
    // A copy that no canvas holds selected, with the straight alpha icons take: the bitmap's
    // colours are premultiplied.
    TBitmap Colour;
    Colour.Assign(Bitmap);
    for (int y = 0; y < Colour.Height(); ++y) {
        uint32_t* P = Colour.ScanLine(y);
        for (int x = 0; x < Colour.Width(); ++x) {
            const uint32_t A = Bitmap.HasAlpha ? P[x] >> 24 : 255;
            // Fully opaque colours need no conversion, and for alpha 0 the division below would be
            // by zero. A bitmap without alpha counts as opaque throughout.
            if (A == 255 || A == 0) {
                P[x] = (P[x] & 0xFFFFFF) | (A << 24);
                continue;
            }
            auto Straight = [&](int Shift) {
                // Divides the alpha out again with rounding: a channel of 64 at alpha 128 gives
                // (64 * 255 + 64) / 128 = 128. The limit of 255 catches channels larger than their
                // alpha, which would otherwise spill into the next channel's bits.
                return std::min<uint32_t>(255, (((P[x] >> Shift) & 0xFF) * 255 + A / 2) / A) << Shift;
            };
            P[x] = (A << 24) | Straight(16) | Straight(8) | Straight(0);
        }
    }
    // The mask is all zeros: the colour bitmap's alpha alone decides transparency.
    std::vector<uint8_t> MaskBits(static_cast<size_t>((Bitmap.Width() + 15) / 16 * 2 * Bitmap.Height()), 0);
    const TUniqueGdiObject<HBITMAP> Mask(CreateBitmap(Bitmap.Width(), Bitmap.Height(), 1, 1, MaskBits.data()));
    ICONINFO II{TRUE, 0, 0, Mask.Get(), Colour.Handle()};
    // CreateIconIndirect copies both bitmaps, so Mask and Colour can be freed when this method
    // ends.
    HICON Icon = CreateIconIndirect(&II);
    Win32Check(Icon != nullptr, "CreateIconIndirect");
    SetHandle(Icon);
}

// ---- TPicture

void TPicture::SetGraphic(std::unique_ptr<TGraphic> Value)
{
    // The picture owns the graphic, and null empties it. The handler set below replaces one the
    // graphic already had, so listeners belong on the picture's OnChange, not on the graphic's.
    FGraphic = std::move(Value);
    // A change of the graphic itself is a change of the picture.
    if (FGraphic)
        FGraphic->OnChange = [this](TObject*) {
            if (OnChange) OnChange(this);
        };
    if (OnChange) OnChange(this);
}

// If the picture is empty or holds something else, such as an icon, that is replaced by an empty
// bitmap and OnChange fires. The returned bitmap stays owned by the picture and lasts until its
// graphic is replaced.
TBitmap* TPicture::Bitmap()
{
    auto* B = dynamic_cast<TBitmap*>(FGraphic.get());
    if (!B) {
        SetGraphic(std::make_unique<TBitmap>());
        B = static_cast<TBitmap*>(FGraphic.get());
    }
    return B;
}

void TPicture::LoadFromFile(const std::string& FileName)
{
    // Loaded fully before it replaces the current graphic, so a failed load leaves the picture as
    // it was.
    auto B = std::make_unique<TBitmap>();
    B->LoadFromFile(FileName);
    SetGraphic(std::move(B));
}

void TPicture::LoadFromResourceName(TModuleHandle Module, const std::string& Name, const char* Type)
{
    auto B = std::make_unique<TBitmap>();
    B->LoadFromResourceName(Module, Name, Type);
    SetGraphic(std::move(B));
}

// Copies the graphic itself, so later changes to either picture do not affect the other. Graphics
// other than bitmaps and icons, like sources that are not pictures, are passed to
// TPersistent::Assign.
void TPicture::Assign(const TPersistent& Source)
{
    if (auto* S = dynamic_cast<const TPicture*>(&Source)) {
        if (S == this) return;
        if (!S->FGraphic) return SetGraphic(nullptr);
        if (auto* B = dynamic_cast<const TBitmap*>(S->FGraphic.get())) {
            auto Copy = std::make_unique<TBitmap>();
            Copy->Assign(*B);
            return SetGraphic(std::move(Copy));
        }
        if (auto* I = dynamic_cast<const TIcon*>(S->FGraphic.get())) {
            auto Copy = std::make_unique<TIcon>();
            Copy->Assign(*I);
            return SetGraphic(std::move(Copy));
        }
    }
    TPersistent::Assign(Source);
}

// ---- TImageList

TImageList::TImageList(TComponent* AOwner, int AWidth, int AHeight)
    : TComponent(AOwner), FWidth(AWidth), FHeight(AHeight)
{}

// Each entry of FResolutions pairs a pixel width with its list of images. All lists have the same
// length and order, so the first one gives the count and one index works for all.
int TImageList::Count() const
{
    return FResolutions.empty() ? 0 : static_cast<int>(FResolutions.front().second.size());
}

// The images are one picture in different widths and share the returned index. Widths seen for the
// first time become new resolutions of the list.
int TImageList::AddMultipleResolutions(const std::vector<const TBitmap*>& Images)
{
    if (Images.empty()) throw EArgumentException("No image given");
    const int Index = Count();
    // Every resolution gets an image: a given one, else the best given one scaled.
    for (const TBitmap* B : Images) {
        if (!B || B->Empty()) throw EArgumentException("Empty image");
        const int W = B->Width();
        auto It = std::find_if(FResolutions.begin(), FResolutions.end(), [&](const auto& R) { return R.first == W; });
        if (It == FResolutions.end()) {
            std::vector<std::unique_ptr<TBitmap>> Filled;
            // A new width needs the earlier images too, or its list would be shorter and the
            // indexes would no longer match. Heights follow the list's proportions: a 16 by 20
            // list at width 24 gets height 30.
            for (int i = 0; i < Index; ++i) {
                const TBitmap* Near = Pick(i, W);
                Filled.push_back(Near->Scaled(W, MulDiv(FHeight, W, FWidth)));
            }
            FResolutions.emplace_back(W, std::move(Filled));
        }
    }
    // Pick stops at the first width that is large enough, so it needs ascending order.
    std::sort(FResolutions.begin(), FResolutions.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [W, List] : FResolutions) {
        const TBitmap* Exact = nullptr;
        const TBitmap* Best = nullptr;
        for (const TBitmap* B : Images) {
            if (B->Width() == W) Exact = B;
            // Prefers the narrowest image at least W wide, else the widest. For W = 24 and images
            // of 16, 32 and 48, 16 is taken first, 32 replaces it, and 48 does not, being wider
            // than needed.
            if (!Best || (Best->Width() < W && B->Width() > Best->Width()) ||
                (B->Width() >= W && B->Width() < Best->Width()))
                Best = B;
        }
        auto Copy = std::make_unique<TBitmap>();
        if (Exact)
            Copy->Assign(*Exact);
        else
            Copy = Best->Scaled(W, MulDiv(FHeight, W, FWidth));
        List.push_back(std::move(Copy));
    }
    if (OnChange) OnChange(this);
    return Index;
}

void TImageList::Delete(int Index)
{
    if (Index < 0 || Index >= Count()) throw EArgumentOutOfRange("Image index out of range");
    // Removed from every resolution to keep the lists aligned; the indexes of later images drop by
    // one.
    for (auto& R : FResolutions) R.second.erase(R.second.begin() + Index);
    if (OnChange) OnChange(this);
}

void TImageList::Clear()
{
    // The resolutions go too, so the next images added decide the widths anew.
    FResolutions.clear();
    if (OnChange) OnChange(this);
}

const TBitmap* TImageList::Pick(int Index, int PixelWidth) const
{
    // The smallest resolution at least as wide, else the widest.
    const TBitmap* Result = nullptr;
    // With widths 16, 24 and 32, a request for 20 gives 24 and one for 48 gives 32. Index is not
    // checked here, so callers must pass one below Count(). The list keeps ownership of the
    // bitmap.
    for (const auto& R : FResolutions) {
        Result = R.second[static_cast<size_t>(Index)].get();
        if (R.first >= PixelWidth) break;
    }
    return Result;
}

// The caller owns the result and may change it, as Draw does. A stored image is scaled when its
// width or its height differs from the size wanted.
std::unique_ptr<TBitmap> TImageList::GetBitmap(int Index, int PPI) const
{
    if (Index < 0 || Index >= Count()) throw EArgumentOutOfRange("Image index out of range");
    const int W = WidthForPPI(PPI), H = ScaleLength(FHeight, PPI);
    const TBitmap* B = Pick(Index, W);
    if (B->Width() == W && B->Height() == H) {
        auto Copy = std::make_unique<TBitmap>();
        Copy->Assign(*B);
        return Copy;
    }
    return B->Scaled(W, H);
}

void TImageList::Draw(TCanvas& Canvas, int X, int Y, int Index, int PPI, bool Enabled) const
{
    std::unique_ptr<TBitmap> B = GetBitmap(Index, PPI);
    if (!Enabled) {
        // Disabled images: grey and half transparent.
        for (int y = 0; y < B->Height(); ++y) {
            uint32_t* P = B->ScanLine(y);
            for (int x = 0; x < B->Width(); ++x) {
                const uint32_t A = (P[x] >> 24) / 2;
                // The weights add up to 100, but the division is by 200 because premultiplied
                // colour must be halved along with alpha. Opaque white becomes alpha 127 and grey
                // 25500 / 200 = 127.
                const uint32_t G = (((P[x] >> 16) & 0xFF) * 30 + ((P[x] >> 8) & 0xFF) * 59 + (P[x] & 0xFF) * 11) / 200;
                P[x] = (A << 24) | (G << 16) | (G << 8) | G;
            }
        }
    }
    Canvas.Draw(X, Y, *B);
}

} // namespace platform
