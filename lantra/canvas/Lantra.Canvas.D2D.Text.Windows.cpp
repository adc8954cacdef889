// The Direct2D canvas's fonts and text (DirectWrite).

#include "Lantra.Canvas.D2D.Internal.h"

namespace lantra::d2d {

// Looks the family up in the system collection and reads the design metrics of the face nearest to
// the weight and style. A missing weight still gives a match; a missing family does not. Metrics
// is cleared first, so a failed lookup does not leave values from an earlier call behind.
bool TLantraD2DCanvas::FamilyMetrics(const std::wstring& Family, DWRITE_FONT_WEIGHT Weight, DWRITE_FONT_STYLE Style,
                                     DWRITE_FONT_METRICS& Metrics)
{
    Metrics = {};
    TComRef<IDWriteFontCollection> Collection;
    if (!FDWriteFactory || FAILED(FDWriteFactory->GetSystemFontCollection(Collection.Out(), FALSE))) return false;
    UINT32 Index = 0;
    BOOL Exists = FALSE;
    if (FAILED(Collection->FindFamilyName(Family.c_str(), &Index, &Exists)) || !Exists) return false;
    TComRef<IDWriteFontFamily> FontFamily;
    TComRef<IDWriteFont> Font;
    if (FAILED(Collection->GetFontFamily(Index, FontFamily.Out())) ||
        FAILED(FontFamily->GetFirstMatchingFont(Weight, DWRITE_FONT_STRETCH_NORMAL, Style, Font.Out())))
        return false;
    Font->GetMetrics(&Metrics);
    // CreateFont divides by this value, so a face that reports zero units per em counts as not
    // found.
    return Metrics.designUnitsPerEm != 0;
}

// The last resort when even the default faces are not installed (a bare Wine prefix has neither):
// the first family the system collection holds, so that text is drawn at all.
std::string TLantraD2DCanvas::FallbackFamily()
{
    if (FFallbackFamilyKnown) return FFallbackFamily;
    // Set before the search, so a search that finds nothing is remembered too: later calls return
    // the empty string without walking the collection again.
    FFallbackFamilyKnown = true;
    TComRef<IDWriteFontCollection> Collection;
    if (!FDWriteFactory || FAILED(FDWriteFactory->GetSystemFontCollection(Collection.Out(), FALSE)))
        return FFallbackFamily;
    for (const wchar_t* Preferred : {L"Tahoma", L"DejaVu Sans", L"Liberation Sans"}) {
        UINT32 Index = 0;
        BOOL Exists = FALSE;
        if (SUCCEEDED(Collection->FindFamilyName(Preferred, &Index, &Exists)) && Exists) {
            // The three names are plain ASCII, so narrowing each character already gives valid
            // UTF-8.
            for (const wchar_t* P = Preferred; *P; P++) FFallbackFamily.push_back(static_cast<char>(*P));
            return FFallbackFamily;
        }
    }
    // A family whose name cannot be read or converted is skipped; the first usable one wins.
    for (UINT32 I = 0; I < Collection->GetFontFamilyCount(); I++) {
        TComRef<IDWriteFontFamily> Family;
        TComRef<IDWriteLocalizedStrings> Names;
        if (FAILED(Collection->GetFontFamily(I, Family.Out())) || FAILED(Family->GetFamilyNames(Names.Out()))) continue;
        UINT32 Length = 0;
        if (FAILED(Names->GetStringLength(0, &Length))) continue;
        // GetStringLength leaves out the terminator but GetString needs room for it: a name of 5
        // characters is read into 6, then cut back to 5.
        std::wstring Name(Length + 1, L'\0');
        if (FAILED(Names->GetString(0, &Name[0], Length + 1))) continue;
        Name.resize(Length);
        // With a length of -1 the count includes the terminator: six ASCII letters give 7 bytes
        // and a string of 6. A failed conversion gives 0, hence an empty string, and the loop goes
        // on to the next family.
        const int Bytes = WideCharToMultiByte(CP_UTF8, 0, Name.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string Utf8(Bytes > 0 ? Bytes - 1 : 0, '\0');
        if (Bytes > 1) WideCharToMultiByte(CP_UTF8, 0, Name.c_str(), -1, &Utf8[0], Bytes, nullptr, nullptr);
        if (!Utf8.empty()) {
            FFallbackFamily = Utf8;
            break;
        }
    }
    return FFallbackFamily;
}

// Picks an installed family, makes its text format and scales the face's metrics to the size. The
// handle is the TD2DFont pointer itself and belongs to the caller until DeleteFont. On failure the
// result is 0 and Metrics keeps its default values.
TLantraFontHandle TLantraD2DCanvas::CreateFont(const TLantraFontDescription& Desc, TLantraFontMetrics& Metrics)
{
    Metrics = TLantraFontMetrics();
    if (!FDWriteFactory) return 0;
    // Each return below this point has to call EndFpuGuard, or the guard's depth stays raised and
    // the caller's floating-point mask is not put back.
    BeginFpuGuard();
    auto Font = std::make_unique<TD2DFont>();
    Font->DecorationLine = Desc.DecorationLine;
    Font->SmallCaps = Desc.Variant == 1;
    // Values outside the range are pulled in: 0 becomes 1 and 1000 becomes 950.
    const DWRITE_FONT_WEIGHT Weight = static_cast<DWRITE_FONT_WEIGHT>(std::clamp(Desc.Weight, 1, 950));
    const DWRITE_FONT_STYLE Style = Desc.Style == 1 ? DWRITE_FONT_STYLE_ITALIC : DWRITE_FONT_STYLE_NORMAL;
    DWRITE_FONT_METRICS Design;
    // The lambda fills Design as a side effect, so after the search Design belongs to whichever
    // face was tried last. That is why the chosen family is looked up once more below.
    auto Available = [&](const std::string& Face) { return FamilyMetrics(Utf16(Face), Weight, Style, Design); };
    std::string Family = ResolveFontFace(Desc.Family, Available);
    bool HasMetrics = FamilyMetrics(Utf16(Family), Weight, Style, Design);
    // If the fallback has no metrics either, Family keeps the resolved name and the format is
    // still made with it; the metrics are then estimated from the size.
    if (!HasMetrics) {
        const std::string Last = FallbackFamily();
        if (!Last.empty() && FamilyMetrics(Utf16(Last), Weight, Style, Design)) {
            Family = Last;
            HasMetrics = true;
        }
    }
    const float Size = Desc.Size;
    // DirectWrite does not check here that the family is installed, so a missing name passes; a
    // size that is not positive is refused.
    if (FAILED(FDWriteFactory->CreateTextFormat(Utf16(Family).c_str(), nullptr, Weight, Style,
                                                DWRITE_FONT_STRETCH_NORMAL, Size, L"", Font->TextFormat.Out()))) {
        EndFpuGuard();
        return 0;
    }
    // Keeps text on one line however narrow the layout box is. GetTextEnds sets another wrapping
    // on its own layout, not on this shared format.
    Font->TextFormat->SetWordWrapping(DWRITE_WORD_WRAPPING_NO_WRAP);
    // Every layout of the format, measured or drawn, takes its missing glyphs from the same faces.
    TComRef<IDWriteTextFormat1> Format1;
    if (FFontFallback && SUCCEEDED(Font->TextFormat->QueryInterface(__uuidof(IDWriteTextFormat1), Format1.OutVoid())))
        Format1->SetFontFallback(FFontFallback.Get());
    // The serial stands for the font in the keys of kept texts. A pointer would not do, since a
    // new font may get the address of a deleted one and would then match its pictures.
    static uint64_t Serials = 0;
    Font->Serial = ++Serials;
    TLantraFontMetrics& M = Font->Metrics;
    if (HasMetrics) {
        // Turns design units into the units of Size: with 2048 units per em and a size of 16, an
        // ascent of 1900 becomes 14.84.
        const float S = Size / Design.designUnitsPerEm;
        M.Ascent = Design.ascent * S;
        M.Descent = Design.descent * S;
        M.Height = (Design.ascent + Design.descent + Design.lineGap) * S;
        M.XHeight = Design.xHeight * S;
    } else {
        // Estimates for a face without metrics: a size of 10 gives height 12, ascent 8, descent 4
        // and x-height 5. Ascent and descent add up to the height, so there is no line gap.
        M.Height = Size * 1.2f;
        M.Ascent = Size * 0.8f;
        M.Descent = M.Height - M.Ascent;
        M.XHeight = Size * 0.5f;
    }
    M.FontSize = Size;
    // An estimate even when the face has metrics; MeasureText falls back on it when no layout can
    // be made.
    M.ChWidth = Size * 0.6f;
    M.Valid = true;
    M.InitShifts();
    Metrics = M;
    EndFpuGuard();
    return reinterpret_cast<TLantraFontHandle>(Font.release());
}

// Ends the ownership that CreateFont handed out. Pictures kept under this font's serial are not
// removed here; they just match no later font.
void TLantraD2DCanvas::DeleteFont(TLantraFontHandle Font)
{
    delete FontOf(Font);
}

// Makes the layout shared by MeasureText, DrawText and DrawTextKept. The callers must have checked
// the font and its text format. An empty reference means that DirectWrite refused, and each caller
// tests for it.
TComRef<IDWriteTextLayout> TLantraD2DCanvas::Layout(const std::wstring& Text, TD2DFont* Font, float W, float H)
{
    TComRef<IDWriteTextLayout> L;
    if (!Font->SmallCaps) {
        if (FAILED(FDWriteFactory->CreateTextLayout(Text.c_str(), static_cast<UINT32>(Text.size()),
                                                    Font->TextFormat.Get(), W, H, L.Out())))
            return {};
        return L;
    }
    // Small capitals: the lower-case letters as capitals at 0.8 of the size, the line box kept.
    std::wstring Upper = Text;
    // The conversion works in place, one UTF-16 unit for one, so Upper and Text keep the same
    // length and can be compared index by index below.
    if (!Upper.empty()) CharUpperBuffW(&Upper[0], static_cast<DWORD>(Upper.size()));
    if (FAILED(FDWriteFactory->CreateTextLayout(Upper.c_str(), static_cast<UINT32>(Upper.size()),
                                                Font->TextFormat.Get(), W, H, L.Out())))
        return {};
    // Finds the runs that the conversion changed. For "Hello" the H is equal and skipped, and the
    // run from 1 with length 4 is made smaller; digits, spaces and capitals keep the full size.
    for (size_t I = 0; I < Text.size();) {
        if (Text[I] == Upper[I]) {
            I++;
            continue;
        }
        size_t J = I;
        while (J < Text.size() && Text[J] != Upper[J]) J++;
        L->SetFontSize(Font->Metrics.FontSize * 0.8f, {static_cast<UINT32>(I), static_cast<UINT32>(J - I)});
        I = J;
    }
    // Without fixed spacing a line of small letters alone would be lower than one with a capital,
    // and its baseline would sit higher.
    L->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, Font->Metrics.Height, Font->Metrics.Ascent);
    return L;
}

// Gives the width of the text on one line. An unknown font or a missing factory gives 0; a missing
// format or a failed layout gives the estimate.
float TLantraD2DCanvas::MeasureText(const std::string& Text, TLantraFontHandle Handle)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !FDWriteFactory) return 0;
    // The size counts UTF-8 bytes, not characters, so the estimate runs wide for text outside
    // ASCII: a letter of two bytes counts as two widths.
    const float Fallback = static_cast<float>(Text.size()) * Font->Metrics.ChWidth;
    if (!Font->TextFormat) return Fallback;
    BeginFpuGuard();
    float Width = Fallback;
    TComRef<IDWriteTextLayout> L = Layout(Utf16(Text), Font, 100000, 100000);
    DWRITE_TEXT_METRICS M;
    // Trailing spaces count, so that the widths of pieces measured one after another add up; the
    // plain width would drop the space at the end of "a ".
    if (L && SUCCEEDED(L->GetMetrics(&M))) Width = M.widthIncludingTrailingWhitespace;
    EndFpuGuard();
    return Width;
}

// Lays the text out from the top left corner of the box and draws it under the target's current
// transform. The text options hold no clip flag, so text longer than W runs on past the box.
void TLantraD2DCanvas::DrawText(const std::string& Text, TLantraFontHandle Handle, const TLantraWebColor& Color,
                                float X, float Y, float W, float H)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget) return;
    TComRef<IDWriteTextLayout> L = Layout(Utf16(Text), Font, W, H);
    if (!L) return;
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

void TLantraD2DCanvas::DrawTextKept(const std::string& Text, TLantraFontHandle Handle, const TLantraWebColor& Color,
                                    float X, float Y, float W, float H)
{
    TD2DFont* Font = FontOf(Handle);
    D2D1_MATRIX_3X2_F M{};
    // Without a target M stays all zero, fails the scale test below and leads to DrawText, which
    // then returns.
    if (FTarget) FTarget->GetTransform(&M);
    // Kept only on a surface (its target outlives the paint; an opacity group's does not) and
    // under a plain scale and shift.
    if (FCurrentSurface == nullptr || !FGroups.empty() || Font == nullptr || !Font->TextFormat || !FTarget ||
        M._12 != 0 || M._21 != 0 || !(M._11 > 0) || !(M._22 > 0) || Font->SmallCaps) {
        DrawText(Text, Handle, Color, X, Y, W, H);
        return;
    }
    // The origin in device pixels: the picture is drawn from its whole pixel, and made with its
    // fraction, so that the glyphs land where DrawText would put them.
    const float DX = X * M._11 + M._31, DY = Y * M._22 + M._32;
    // Rounding down, not towards zero, keeps the fraction from 0 up to 1 on both sides of the
    // origin: 15.25 gives 15 and 0.25, while -0.25 gives -1 and 0.75.
    const float WholeX = std::floor(DX), WholeY = std::floor(DY);
    // One byte for each channel, red on top and alpha at the bottom: opaque red becomes
    // 0xFF0000FF.
    const uint32_t Packed =
        uint32_t(Color.Red) << 24 | uint32_t(Color.Green) << 16 | uint32_t(Color.Blue) << 8 | Color.Alpha;
    TD2DSurface::TKeptText Key;
    Key.Text = Utf16(Text);
    Key.Font = Font->Serial;
    Key.Color = Packed;
    Key.W = W;
    Key.H = H;
    Key.ScaleX = M._11;
    Key.ScaleY = M._22;
    // The fraction is part of the key because the glyphs' smoothing depends on it. Moving a text
    // by whole pixels finds the same picture again; moving it by half a pixel asks for another.
    Key.FracX = DX - WholeX;
    Key.FracY = DY - WholeY;
    std::vector<TD2DSurface::TKeptText>& Texts = FCurrentSurface->Texts;
    // Points into the vector, so the vector must not change while it is used. The erase, clear and
    // push_back below run only when nothing was found.
    TD2DSurface::TKeptText* Found = nullptr;
    for (TD2DSurface::TKeptText& K : Texts)
        if (K.SameKey(Key)) {
            Found = &K;
            break;
        }
    // A text is kept from its second paint on: one drawn once (a rate of one second) would only
    // pay for the picture.
    if (Found == nullptr || !Found->Bitmap) {
        // Made from Key.Text before the key is moved into the list further down; after the move
        // the text would be gone.
        TComRef<IDWriteTextLayout> L = Layout(Key.Text, Font, W, H);
        if (!L) return;
        if (Found == nullptr) {
            // A full list first loses the entries without a picture, which are those painted once
            // or whose picture could not be made. Only if that frees nothing is the whole list
            // emptied, so the list does not grow past the limit.
            if (Texts.size() >= TD2DSurface::KeptTextLimit) {
                Texts.erase(std::remove_if(Texts.begin(), Texts.end(),
                                           [](const TD2DSurface::TKeptText& K) { return !K.Bitmap; }),
                            Texts.end());
                if (Texts.size() >= TD2DSurface::KeptTextLimit) Texts.clear();
            }
            // Stored without a bitmap, as a note that the text was seen. The next paint with the
            // same key finds it and makes the picture.
            Texts.push_back(std::move(Key));
        } else if (MakeKeptText(*Found, L.Get(), Color, Font->Metrics.FontSize)) {
            // An empty L is the sign that the picture is ready, and control goes on to the bitmap
            // below. If L is still set, on the first paint or after a failed attempt, the text is
            // drawn directly and a later paint tries again.
            L.Reset();
        }
        if (L) {
            SetBrushColor(Color);
            FTarget->DrawTextLayout(D2D1::Point2F(X, Y), L.Get(), FBrush.Get(),
                                    static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
            return;
        }
    }
    const D2D1_SIZE_U Size = Found->Bitmap->GetPixelSize();
    const float Left = WholeX + static_cast<float>(Found->Left), Top = WholeY + static_cast<float>(Found->Top);
    // Left and Top are device pixels that already include M; with M still set they would be scaled
    // and shifted twice. The rectangle has the picture's own size, so nearest neighbour copies the
    // pixels unchanged.
    FTarget->SetTransform(D2D1::IdentityMatrix());
    FTarget->DrawBitmap(
        Found->Bitmap.Get(),
        D2D1::RectF(Left, Top, Left + static_cast<float>(Size.width), Top + static_cast<float>(Size.height)), 1.0f,
        D2D1_BITMAP_INTERPOLATION_MODE_NEAREST_NEIGHBOR, nullptr);
    // Later drawing in the same pass relies on the caller's transform.
    FTarget->SetTransform(M);
}

// Draws the layout once into a picture of its ink, on a target made for the surface's, as
// DrawText would draw it there. The ink's box: the layout box and the laid-out text's (which may
// run past it), grown by the overhangs where the system reports them and by a margin of a third
// of the size (glyphs reaching past their advance).
bool TLantraD2DCanvas::MakeKeptText(TD2DSurface::TKeptText& K, IDWriteTextLayout* L, const TLantraWebColor& Color,
                                    float FontSize)
{
    DWRITE_TEXT_METRICS T{};
    if (FAILED(L->GetMetrics(&T))) return false;
    // The ink box is in layout units, with the origin of the layout box at 0. Taking the minimum
    // and maximum means that the steps below can only make it larger.
    float InkLeft = std::min(0.0f, T.left), InkTop = std::min(0.0f, T.top);
    float InkRight = std::max(K.W, T.left + T.widthIncludingTrailingWhitespace),
          InkBottom = std::max(K.H, T.top + T.height);
    DWRITE_OVERHANG_METRICS O{};
    // Overhangs are positive outside the box and negative inside it. With a width of 100, an
    // overhang of 4 on the right moves the edge to 104, while -20 gives 80 and changes nothing.
    if (SUCCEEDED(L->GetOverhangMetrics(&O))) {
        InkLeft = std::min(InkLeft, -O.left);
        InkTop = std::min(InkTop, -O.top);
        InkRight = std::max(InkRight, K.W + O.right);
        InkBottom = std::max(InkBottom, K.H + O.bottom);
    }
    // A font size of 12 gives a margin of 5 on each side, before scaling.
    const float Margin = FontSize / 3 + 1;
    // Edges are rounded outwards to whole pixels. At scale 1, with a fraction of 0.25, ink from 0
    // to 100 and a margin of 5, left is floor(-4.75) = -5 and right is ceil(105.25) = 106, so the
    // picture is 111 pixels wide.
    const float Left = std::floor(K.FracX + (InkLeft - Margin) * K.ScaleX),
                Top = std::floor(K.FracY + (InkTop - Margin) * K.ScaleY);
    const float Right = std::ceil(K.FracX + (InkRight + Margin) * K.ScaleX),
                Bottom = std::ceil(K.FracY + (InkBottom + Margin) * K.ScaleY);
    const float PW = Right - Left, PH = Bottom - Top;
    // Written so that a NaN fails as well. The upper limits hold one picture to 16 MB at four
    // bytes a pixel; larger text is drawn directly at each paint.
    if (!(PW >= 1 && PH >= 1 && PW <= 4096 && PH <= 1024)) return false;
    TComRef<ID2D1BitmapRenderTarget> Picture;
    const D2D1_SIZE_U Pixels = D2D1::SizeU(static_cast<UINT32>(PW), static_cast<UINT32>(PH));
    const D2D1_PIXEL_FORMAT Format = D2D1::PixelFormat(DXGI_FORMAT_B8G8R8A8_UNORM, D2D1_ALPHA_MODE_PREMULTIPLIED);
    if (FAILED(FTarget->CreateCompatibleRenderTarget(D2D1::SizeF(PW, PH), Pixels, Format,
                                                     D2D1_COMPATIBLE_RENDER_TARGET_OPTIONS_NONE, Picture.Out())))
        return false;
    TComRef<ID2D1SolidColorBrush> Brush;
    if (FAILED(Picture->CreateSolidColorBrush(ColorToD2D(Color), Brush.Out()))) return false;
    Picture->SetDpi(96, 96);
    Picture->BeginDraw();
    Picture->Clear(D2D1::ColorF(0, 0, 0, 0));
    Picture->SetAntialiasMode(D2D1_ANTIALIAS_MODE_PER_PRIMITIVE);
    // ClearType needs an opaque background, and this picture is transparent until it is blended
    // onto the surface.
    Picture->SetTextAntialiasMode(D2D1_TEXT_ANTIALIAS_MODE_GRAYSCALE);
    // Puts the layout's origin at the fraction less the left edge: 0.25 - (-5) = 5.25. Drawn 5
    // pixels left of the whole pixel, the text lands at the whole pixel plus 0.25.
    Picture->SetTransform(D2D1::Matrix3x2F(K.ScaleX, 0, 0, K.ScaleY, K.FracX - Left, K.FracY - Top));
    Picture->DrawTextLayout(D2D1::Point2F(0, 0), L, Brush.Get(), static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
    // A failure up to this point leaves the entry without a bitmap and its offsets untouched, so
    // it still counts as not made.
    if (FAILED(Picture->EndDraw()) || FAILED(Picture->GetBitmap(K.Bitmap.Out()))) return false;
    K.Left = static_cast<int32_t>(Left);
    K.Top = static_cast<int32_t>(Top);
    return true;
}

// Wraps the text to MaxWidth and returns the byte offset in the UTF-8 text at which each line
// ends. False always comes with an empty list. Small capitals are refused, because this layout is
// not built by Layout and would measure them at full size.
bool TLantraD2DCanvas::GetTextEnds(const std::string& Text, TLantraFontHandle Handle, float MaxWidth, bool RightToLeft,
                                   TLantraTextEnds& Ends)
{
    Ends.clear();
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || Font->SmallCaps || !FDWriteFactory) return false;
    BeginFpuGuard();
    bool Ok = false;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (SUCCEEDED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()),
                                                   Font->TextFormat.Get(), MaxWidth, 100000, L.Out()))) {
        // Emergency breaking also splits a word wider than the line. Where the system does not
        // know that mode, ordinary wrapping is used and such a word sticks out.
        if (FAILED(L->SetWordWrapping(DWRITE_WORD_WRAPPING_EMERGENCY_BREAK)))
            L->SetWordWrapping(DWRITE_WORD_WRAPPING_WRAP);
        if (RightToLeft) L->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
        DWRITE_TEXT_METRICS M;
        if (SUCCEEDED(L->GetMetrics(&M)) && M.lineCount > 0) {
            std::vector<DWRITE_LINE_METRICS> Lines(M.lineCount);
            UINT32 Count = 0;
            if (SUCCEEDED(L->GetLineMetrics(Lines.data(), M.lineCount, &Count)) && Count <= M.lineCount) {
                size_t Pos = 0;
                for (UINT32 I = 0; I < Count; I++) {
                    // DirectWrite counts UTF-16 units, while Ends holds byte offsets. If "né ou"
                    // breaks after the space, the lines have 3 and 2 units and end at bytes 4 and
                    // 6, since é takes two bytes.
                    Pos = AdvanceUtf16Units(Text, Pos, Lines[I].length);
                    Ends.push_back(static_cast<int32_t>(Pos));
                }
                Ok = true;
            }
        }
    }
    if (!Ok) Ends.clear();
    EndFpuGuard();
    return Ok;
}

// Draws one line whose left edge is at X and whose top is at Y, in either direction. Small
// capitals and fonts without a format go to the base class.
void TLantraD2DCanvas::DrawTextAt(const std::string& Text, TLantraFontHandle Handle, const TLantraWebColor& Color,
                                  float X, float Y, bool RightToLeft)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || Font->SmallCaps) {
        TLantraCanvas::DrawTextAt(Text, Handle, Color, X, Y, RightToLeft);
        return;
    }
    if (!FTarget) return;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (FAILED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()), Font->TextFormat.Get(),
                                                1000000, 1000000, L.Out())))
        return;
    // A right-to-left line starts at the right edge of the box, here a million units away. Its
    // trailing side is the left one, so this alignment brings the text back to X.
    if (RightToLeft) {
        L->SetReadingDirection(DWRITE_READING_DIRECTION_RIGHT_TO_LEFT);
        L->SetTextAlignment(DWRITE_TEXT_ALIGNMENT_TRAILING);
    }
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

// Draws one line with its baseline at Y. The caller's Metrics, not the font's own, set the line:
// with an ascent of 12 and Y at 100, the layout's top goes to 88.
void TLantraD2DCanvas::DrawTextBaseline(const std::string& Text, TLantraFontHandle Handle,
                                        const TLantraFontMetrics& Metrics, const TLantraWebColor& Color, float X,
                                        float Y)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget) return;
    const std::wstring Wide = Utf16(Text);
    TComRef<IDWriteTextLayout> L;
    if (FAILED(FDWriteFactory->CreateTextLayout(Wide.c_str(), static_cast<UINT32>(Wide.size()), Font->TextFormat.Get(),
                                                1000000, Metrics.Height, L.Out())))
        return;
    // Uniform spacing puts the baseline Ascent below the top whatever fallback fonts the text uses.
    L->SetLineSpacing(DWRITE_LINE_SPACING_METHOD_UNIFORM, Metrics.Height, Metrics.Ascent);
    SetBrushColor(Color);
    FTarget->DrawTextLayout(D2D1::Point2F(X, Y - Metrics.Ascent), L.Get(), FBrush.Get(),
                            static_cast<D2D1_DRAW_TEXT_OPTIONS>(FTextOptions));
}

// Draws the outlines of the letters with a pen instead of filling them. The glyphs come from the
// format's one face, one for each code point, without the shaping or the fallback faces that a
// layout applies.
void TLantraD2DCanvas::StrokeTextBaseline(const std::string& Text, TLantraFontHandle Handle,
                                          const TLantraFontMetrics& Metrics, const TLantraWebColor& Color,
                                          float StrokeWidth, float X, float Y)
{
    TD2DFont* Font = FontOf(Handle);
    if (Font == nullptr || !Font->TextFormat || !FTarget || !(StrokeWidth > 0) || Text.empty() || !FFactory) return;
    IDWriteTextFormat* Format = Font->TextFormat.Get();
    TComRef<IDWriteFontCollection> Collection;
    wchar_t Name[256];
    // The buffer has to hold the terminator too, so the longest name that fits has 255 characters.
    if (FAILED(Format->GetFontCollection(Collection.Out())) || !Collection ||
        Format->GetFontFamilyNameLength() >= 256 || FAILED(Format->GetFontFamilyName(Name, 256)))
        return;
    UINT32 Index = 0;
    BOOL Exists = FALSE;
    TComRef<IDWriteFontFamily> Family;
    TComRef<IDWriteFont> DFont;
    TComRef<IDWriteFontFace> Face;
    // Weight, stretch and style are read back from the format, so the outline comes from the face
    // that the format asks for. A family that is not installed ends the call with nothing drawn.
    if (FAILED(Collection->FindFamilyName(Name, &Index, &Exists)) || !Exists ||
        FAILED(Collection->GetFontFamily(Index, Family.Out())) ||
        FAILED(Family->GetFirstMatchingFont(Format->GetFontWeight(), Format->GetFontStretch(), Format->GetFontStyle(),
                                            DFont.Out())) ||
        FAILED(DFont->CreateFontFace(Face.Out())))
        return;
    std::vector<UINT32> CodePoints;
    // The loop has no step of its own: DecodeUtf8At moves Pos past the character it reads.
    for (size_t Pos = 0; Pos < Text.size();) CodePoints.push_back(DecodeUtf8At(Text, Pos));
    if (CodePoints.empty()) return;
    std::vector<UINT16> Glyphs(CodePoints.size());
    if (FAILED(Face->GetGlyphIndices(CodePoints.data(), static_cast<UINT32>(CodePoints.size()), Glyphs.data()))) return;
    TComRef<ID2D1PathGeometry> G;
    TComRef<ID2D1GeometrySink> Sink;
    if (FAILED(FFactory->CreatePathGeometry(G.Out())) || FAILED(G->Open(Sink.Out()))) return;
    // The null arrays stand for the face's default advances and no offsets. The outline starts at
    // 0,0 on the baseline, which is why Y needs no ascent here.
    if (FAILED(Face->GetGlyphRunOutline(Format->GetFontSize(), Glyphs.data(), nullptr, nullptr,
                                        static_cast<UINT32>(Glyphs.size()), FALSE, FALSE, Sink.Get())) ||
        FAILED(Sink->Close()))
        return;
    D2D1_MATRIX_3X2_F M;
    FTarget->GetTransform(&M);
    D2D1_MATRIX_3X2_F Moved = M;
    // Moves the origin to X, Y as seen through the current transform: at scale 2 with a shift of
    // 10, an X of 5 lands at 20. Scale and turn stay as they are, so the pen's width is scaled as
    // well.
    Moved._31 = X * M._11 + Y * M._21 + M._31;
    Moved._32 = X * M._12 + Y * M._22 + M._32;
    FTarget->SetTransform(Moved);
    SetBrushColor(Color);
    FTarget->DrawGeometry(G.Get(), FBrush.Get(), StrokeWidth, nullptr);
    FTarget->SetTransform(M);
}

// Registers a font held in memory with GDI and hands back GDI's handle for RemoveFontMemResource.
// The handle is written on failure too, and is then 0.
bool TLantraD2DCanvas::AddFontMemResource(const void* Data, uint32_t Size, uint64_t& Handle)
{
    DWORD Count = 0;
    HANDLE H = AddFontMemResourceEx(const_cast<void*>(Data), Size, nullptr, &Count);
    Handle = reinterpret_cast<uint64_t>(H);
    if (H == nullptr) return false;
    TComRef<IDWriteFontCollection> Collection;
    // Asks DirectWrite to look for changes in the installed fonts. The collection itself is not
    // needed and a failure is ignored: the result only tells whether GDI took the font.
    if (FDWriteFactory) FDWriteFactory->GetSystemFontCollection(Collection.Out(), TRUE);
    return true;
}

void TLantraD2DCanvas::RemoveFontMemResource(uint64_t Handle)
{
    // Zero is what a failed AddFontMemResource leaves, so its handle can be passed here without a
    // test.
    if (Handle != 0) RemoveFontMemResourceEx(reinterpret_cast<HANDLE>(Handle));
}

} // namespace lantra::d2d
