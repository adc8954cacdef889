/*
 * Shows a replaced picture through the host container: the host loads, measures, animates and
 * paints it, while the element keeps the source, the alternative text and one animation cursor.
 * Attribute parsing fills Src and Alt, style computation then asks for the load and starts the
 * cursor, layout asks for the content size, and Draw reads the cursor's current state. When the
 * host reports no size, both measuring and drawing fall back to the alternative text and share
 * WrapAltText, so the lines counted in layout follow the same wrapping as those painted.
 */
#include "Lantra.ElImage.h"

#include "Lantra.AnimatedImage.h"
#include "Lantra.Background.h"
#include "Lantra.Borders.h"
#include "Lantra.Container.h"
#include "Lantra.CssProperties.h"
#include "Lantra.Document.h"
#include "Lantra.RenderImage.h"
#include "Lantra.RenderTree.h"
#include "Lantra.StringId.h"

namespace lantra {

namespace {

// True for a value that is not a keyword such as auto; a percentage counts as a length here.
bool IsLength(const TLantraCssLength& L)
{
    return !L.IsPredefined();
}

} // namespace

TLantraElImage::TLantraElImage(TLantraDocument* Document) : TLantraHtmlTag(Document)
{
    CssWritable().Display = dispInlineBlock;
}

TLantraElImage::~TLantraElImage()
{
    // The host was given this element when the cursor started, so the cursor must end before the
    // element goes.
    StopAnimation();
}

void TLantraElImage::MapAttributes()
{
    if (!Attr("width").empty()) MapLengthAttribute(lsid_width, Attr("width"));
    if (!Attr("height").empty()) MapLengthAttribute(lsid_height, Attr("height"));
    if (!Attr("hspace").empty()) {
        MapPixelAttribute(lsid_margin_left, Attr("hspace"));
        MapPixelAttribute(lsid_margin_right, Attr("hspace"));
    }
    if (!Attr("vspace").empty()) {
        MapPixelAttribute(lsid_margin_top, Attr("vspace"));
        MapPixelAttribute(lsid_margin_bottom, Attr("vspace"));
    }
    // Lower-cased first, so "LEFT" floats too. Left and right become a float; the other recognised
    // values become a vertical alignment, and an unknown one maps nothing.
    const std::string A = LowerCaseAscii(Attr("align"));
    if (A == "left" || A == "right")
        MapProperty(lsid_float, A);
    else if (A == "top" || A == "baseline" || A == "bottom" || A == "middle")
        MapProperty(lsid_vertical_align, A);
    else if (A == "texttop")
        MapProperty(lsid_vertical_align, "text-top");
    else if (A == "absmiddle" || A == "center")
        MapProperty(lsid_vertical_align, "middle");
    else if (A == "absbottom")
        MapProperty(lsid_vertical_align, "bottom");
}

void TLantraElImage::ParseAttributes()
{
    // Loading, measuring and painting read these copies, not the attributes.
    Src = Attr("src");
    Alt = Attr("alt");
    TLantraHtmlTag::ParseAttributes();
}

void TLantraElVideo::ParseAttributes()
{
    TLantraElImage::ParseAttributes();
    // The poster takes the place of an empty src, so the inherited loading and drawing work on it
    // unchanged.
    if (Src.empty()) Src = Attr("poster");
}

std::string TLantraElVideo::DumpName() const
{
    return Src.empty() ? TagName() : TagName() + " poster=\"" + Src + "\"";
}

void TLantraElImage::ComputeStyles(bool Recursive)
{
    // The base goes first because the load request below reads the computed width and height. Its
    // last argument is true only when neither is a keyword: width 100 with height auto passes
    // false.
    TLantraHtmlTag::ComputeStyles(Recursive);
    if (Src.empty()) {
        StopAnimation();
        return;
    }
    if (TLantraContainer* C = GetContainer())
        C->LoadImage(Src, std::string(), IsLength(Css().Width) && IsLength(Css().Height));
    StartAnimation();
}

void TLantraElImage::StartAnimation()
{
    if (Src.empty()) {
        StopAnimation();
        return;
    }
    // Styles may be computed many times for one source; keeping the running cursor stops each pass
    // from starting the animation over.
    if (FAnimation && FAnimatedSrc == Src) return;
    StopAnimation();
    TLantraContainer* C = GetContainer();
    if (!C) return;
    // Frame animation is tried first, then an SVG timeline. A still picture gives neither, so
    // FAnimation stays null and the next call looks again.
    TLantraAnimationCursorBase* Cursor = nullptr;
    if (TLantraAnimatedImage* A = C->GetAnimatedImage(Src, std::string()))
        Cursor = C->StartImageAnimation(this, A);
    else if (auto Timeline = C->GetSvgImage(Src, std::string()))
        Cursor = C->StartTimedAnimation(this, std::move(Timeline));
    if (Cursor) {
        FAnimation = Cursor;
        FAnimatedSrc = Src;
    }
}

void TLantraElImage::StopAnimation()
{
    // The cursor goes back to the host and is not deleted here. Both fields are cleared together,
    // so a remembered source implies a running cursor.
    if (FAnimation)
        if (TLantraContainer* C = GetContainer()) C->StopAnimation(FAnimation);
    FAnimation = nullptr;
    FAnimatedSrc.clear();
}

// Greedy wrapping at spaces, with line breaks put into the result. With 20 wide words, 5 wide
// spaces and a limit of 50, two words take 45 and a third would take 70, so three words give two
// lines. Without a container widths are 0 and nothing wraps unless the limit is negative.
std::string TLantraElImage::WrapAltText(const std::string& Text, float MaxWidth, int32_t& LineCount) const
{
    LineCount = 1;
    TLantraContainer* C = GetContainer();
    const TLantraFontHandle F = Css().Font;
    auto Width = [&](const std::string& S) { return C ? C->TextWidth(S, F) : 0.0f; };
    if (Width(Text) <= MaxWidth) return Text;
    std::vector<std::string> Words;
    SplitQuoted(Text, Words, " ", "", "");
    std::string Out, Line;
    for (const std::string& W : Words) {
        const std::string Candidate = Line.empty() ? W : Line + " " + W;
        // A word wider than the limit still gets a line to itself; it is not cut.
        if (!Line.empty() && Width(Candidate) > MaxWidth) {
            Out += Line + "\n";
            ++LineCount;
            Line = W;
        } else {
            Line = Candidate;
        }
    }
    return Out + Line;
}

void TLantraElImage::GetContentSize(TLantraSizeF& Size, float MaxWidth)
{
    Size = {};
    TLantraContainer* C = GetContainer();
    if (C) C->GetImageSize(Src, std::string(), Size);
    // A size from the host wins as soon as one side is nonzero; the text is measured only when
    // both are zero.
    if (Size.Width != 0 || Size.Height != 0 || Alt.empty() || !Css().Font || !C) return;
    const TLantraCssProperties& S = Css();
    Size.Width = C->TextWidth(Alt, S.Font);
    Size.Height = S.FontMetrics.Height;
    TLantraDocument* D = Document();
    if (!D) return;
    if (IsLength(S.Width) && !IsLength(S.Height)) {
        const float W = D->ToPixels(S.Width, S.FontMetrics, MaxWidth);
        if (W > 0) Size.Width = W;
    } else if (IsLength(S.Height) && S.Height.GetUnits() != cssUnitsPercentage && !IsLength(S.Width)) {
        // Percentage heights were excluded above, since the base passed here is 0.
        const float H = D->ToPixels(S.Height, S.FontMetrics, 0);
        if (H > 0) Size.Height = H;
    } else if (!IsLength(S.Width) && !IsLength(S.Height) && IsLength(S.MaxWidth)) {
        const float M = D->ToPixels(S.MaxWidth, S.FontMetrics, MaxWidth);
        // The wrapped text is thrown away, as only the line count matters here. Text 250 wide
        // under a max-width of 100 that wraps to three lines of height 16 gives 100 by 48.
        if (M > 0 && Size.Width > M) {
            int32_t Lines = 1;
            WrapAltText(Alt, M, Lines);
            Size.Width = M;
            Size.Height = float(Lines) * S.FontMetrics.Height;
        }
    }
}

void TLantraElImage::Draw(TLantraCanvas* Canvas, const TLantraPosition& Clip, TLantraRenderItem* Item, float X, float Y)
{
    TLantraHtmlTag::Draw(Canvas, Clip, Item, X, Y);
    TLantraContainer* Host = GetContainer();
    if (!Item || !Host) return;
    TLantraPosition Box = Item->Pos;
    Box.X += X;
    Box.Y += Y;
    Box.Round();
    // A clip with no width and no height means no clipping, so the test is skipped.
    if ((Clip.Width > 0 || Clip.Height > 0) && !Box.Intersects(Clip)) return;
    if (Box.Width <= 0 || Box.Height <= 0) return;
    const TLantraCssProperties& S = Css();
    TLantraSizeF Size;
    if (!Src.empty()) Host->GetImageSize(Src, std::string(), Size);
    if (Size.Width != 0 && Size.Height != 0) {
        TLantraLayerGeometry G;
        InitLayerGeometry(G);
        // The item's position is the content box; padding and borders are added back because
        // corner radii resolve against the border box. The picture itself stays within the content
        // box.
        G.BorderBox = Box;
        G.BorderBox.Inflate(Item->Paddings);
        G.BorderBox.Inflate(Item->Borders);
        G.Radii = ResolveCornerRadii(S, G.BorderBox.Width, G.BorderBox.Height);
        G.ClipBox = Box;
        G.Tile = Box;
        G.Repeat = TLantraBackgroundRepeat::NoRepeat;
        // A still picture is drawn with frame 0 and time 0; a frame cursor supplies only the
        // handle, a timed one only the time.
        TLantraImageHandle Frame = 0;
        double Time = 0;
        if (const auto* A = dynamic_cast<const TLantraAnimationCursor*>(FAnimation))
            Frame = A->CurrentFrame();
        else if (const auto* T = dynamic_cast<const TLantraTimedAnimationCursor*>(FAnimation))
            Time = T->CurrentTime();
        Host->DrawImage(Canvas, G, Src, std::string(), Frame, Time);
        return;
    }
    if (Alt.empty() || !S.Font) return;
    // Must be paired with DeleteClip below, so nothing may return in between.
    Host->SetClip(Box, TLantraCornerRadii());
    int32_t Lines = 1;
    // The extra pixel keeps text measured at exactly this width from wrapping through rounding.
    const std::string Wrapped = WrapAltText(Alt, Item->Pos.Width + 1, Lines);
    const float H = S.FontMetrics.Height;
    size_t From = 0;
    // Lines below the box are clipped away.
    for (int32_t I = 0; From <= Wrapped.size() && Box.Y + float(I) * H < Box.Bottom(); ++I) {
        size_t To = Wrapped.find('\n', From);
        if (To == std::string::npos) To = Wrapped.size();
        Host->DrawText(Canvas, Wrapped.substr(From, To - From), S.Font, S.Color,
                       Position(Box.X, Box.Y + float(I) * H, Box.Width, H));
        // After the last line To is the text size, so From passes it and the loop ends.
        From = To + 1;
    }
    Host->DeleteClip();
}

TLantraRenderItem* TLantraElImage::CreateRenderItem(TLantraRenderItem* ParentItem)
{
    if (Css().Display == dispNone) return nullptr;
    return AdoptRenderItem(std::make_unique<TLantraRenderImage>(this), ParentItem, false);
}

} // namespace lantra
