#include "Lantra.RenderGrid.h"

#include "Lantra.CssProperties.h"
#include "Lantra.RenderFlex.h"

namespace lantra {

namespace {

bool IsFr(const TLantraCssLength& L)
{
    return !L.IsPredefined() && L.GetUnits() == cssUnitsFr;
}

TLantraAlign AutoMarginAlign(bool StartAuto, bool EndAuto)
{
    if (StartAuto && EndAuto) return TLantraAlign::Center;
    return StartAuto ? TLantraAlign::End : TLantraAlign::Start;
}

// The offset of a box of size Outer in an area of size Area for one alignment keyword.
float AlignIn(TLantraAlign A, float Area, float Outer)
{
    switch (A) {
    case TLantraAlign::Center:
        return (Area - Outer) * 0.5f;
    case TLantraAlign::End:
    case TLantraAlign::SelfEnd:
    case TLantraAlign::FlexEnd:
        return Area - Outer;
    default:
        return 0;
    }
}

} // namespace

TLantraRenderItemPtr TLantraRenderGrid::PrepareTree()
{
    ChildList() = WrapContainerChildren(*this, std::move(ChildList()));
    if (Element()) Element()->AddRender(this);
    return nullptr;
}

TLantraRenderItemPtr TLantraRenderGrid::Clone() const
{
    return std::make_unique<TLantraRenderGrid>(Element());
}

void TLantraRenderGrid::BuildItems()
{
    Items.clear();
    const TLantraCssProperties& G = Css();
    const auto& Kids = Children();
    for (size_t i = 0; i < Kids.size(); ++i) {
        TLantraRenderItem* Child = Kids[i].get();
        if (Child->Display() == dispNone) continue;
        const TLantraCssProperties& C = Child->Css();
        auto It = std::make_unique<TLantraGridItem>(Child, static_cast<int32_t>(i));
        It->ColStart = LineNumber(C.GridColumnStart);
        It->ColEnd = LineNumber(C.GridColumnEnd);
        It->RowStart = LineNumber(C.GridRowStart);
        It->RowEnd = LineNumber(C.GridRowEnd);
        It->Justify = C.JustifySelf != TLantraAlign::Auto ? C.JustifySelf : G.JustifyItems;
        if (It->Justify == TLantraAlign::Normal) It->Justify = TLantraAlign::Stretch;
        It->Align = C.AlignSelf != TLantraAlign::Auto ? C.AlignSelf : G.AlignItems;
        if (It->Align == TLantraAlign::Normal) It->Align = TLantraAlign::Stretch;
        It->AutoMarginX = C.MarginLeft.IsPredefined() || C.MarginRight.IsPredefined();
        It->AutoMarginY = C.MarginTop.IsPredefined() || C.MarginBottom.IsPredefined();
        It->StretchX = It->Justify == TLantraAlign::Stretch && !It->AutoMarginX;
        It->StretchY = C.Height.IsPredefined() && It->Align == TLantraAlign::Stretch && !It->AutoMarginY;
        if (It->AutoMarginY) It->Align = AutoMarginAlign(C.MarginTop.IsPredefined(), C.MarginBottom.IsPredefined());
        if (It->AutoMarginX) It->Justify = AutoMarginAlign(C.MarginLeft.IsPredefined(), C.MarginRight.IsPredefined());
        Items.push_back(std::move(It));
    }
}

float TLantraRenderGrid::MeasureCached(TLantraGridItem& It, int32_t Mode, bool DefiniteHeight, float Width,
                                       float Height, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc)
{
    if (!DefiniteHeight) Height = -1e9f;
    if (It.CacheValid && It.CacheMode == Mode && It.CacheWidth == Width && It.CacheHeight == Height)
        return It.CacheResult;
    const TLantraContainingBlock B = DefiniteHeight ? Cb.NewWidthHeight(Mode, Width, Height) : Cb.NewWidth(Mode, Width);
    float R;
    if (Width == Cb.RenderWidth && Mode == SizeMeasuring) {
        R = It.Item->Layout(B, Fc, false, 0, 0);
    } else {
        // At no width or in its area, sized by the columns: those read the grid's width, if at all.
        const TLantraOwnWidth Own;
        R = It.Item->Layout(B, Fc, false, 0, 0);
    }
    // A measuring layout resolves percentage edges against 0; the layouts that fix a size keep the
    // edges they find, so outside a measuring pass they are resolved against the grid again.
    if ((Mode & SizeMeasuring) && !(Cb.SizeMode & SizeMeasuring)) It.Item->ResolveEdges(Cb.RenderWidth);
    It.CacheValid = true;
    It.CacheMode = Mode;
    It.CacheWidth = Width;
    It.CacheHeight = Height;
    It.CacheResult = R;
    return R;
}

bool TLantraRenderGrid::MeasureItems(int32_t Pass, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc)
{
    bool Any = false;
    const int32_t Count = static_cast<int32_t>(ColumnTracks.size());
    for (auto& P : Items) {
        TLantraGridItem& It = *P;
        if (Pass == 1) {
            if (It.MinMeasured || It.MaxWidth <= 0) continue;
            It.MinWidth = std::min(MeasureCached(It, SizeMeasuring, false, 0, 0, Cb, Fc), It.MaxWidth);
            It.MinMeasured = true;
            Any = true;
            continue;
        }
        It.MinWidth = It.MaxWidth = 0;
        It.MinMeasured = true;
        bool HasAuto = false, HasFr = false, ContentSized = false, MinContent = false;
        for (int32_t t = std::max(It.ColStart, 0); t < std::min(It.ColEnd, Count); ++t) {
            const TLantraGridTrack& T = ColumnTracks[t];
            const TLantraCssLength& Sizing = TrackMax(T);
            const TLantraCssLength& Minimum = TrackMin(T);
            HasAuto = HasAuto || Sizing.IsPredefined();
            HasFr = HasFr || IsFr(Sizing);
            ContentSized = ContentSized || Minimum.IsPredefined() || IsFr(Minimum);
            MinContent = MinContent || IsTrackKeyword(Sizing, tkMinContent) || IsTrackKeyword(Minimum, tkMinContent);
        }
        if (HasAuto) {
            // The item measured in the whole width: its max-content contribution.
            MeasureCached(It, SizeMeasuring, false, Cb.RenderWidth, 0, Cb, Fc);
            It.MaxWidth = It.Item->OuterWidth();
            It.MinWidth = It.MaxWidth;
            It.MinMeasured = false;
            Any = true;
        }
        // A min-content track needs the narrowest size at once, not only when the columns overflow.
        if ((ContentSized && (HasFr || !HasAuto)) || MinContent) {
            It.MinWidth = MeasureCached(It, SizeMeasuring, false, 0, 0, Cb, Fc);
            if (HasAuto)
                It.MinWidth = std::min(It.MinWidth, It.MaxWidth);
            else
                It.MaxWidth = It.MinWidth;
            It.MinMeasured = true;
            Any = true;
        }
    }
    return Any;
}

void TLantraRenderGrid::LayoutItem(TLantraGridItem& It, int32_t Pass, const TLantraContainingBlock& Cb,
                                   TLantraFormattingContext* Fc)
{
    const TLantraRenderItem& R = *It.Item;
    const TLantraCssProperties& C = R.Css();
    const float AreaW = SpanSize(ColumnTracks, It.ColStart, It.ColEnd);
    const float AreaH = SpanSize(RowTracks, It.RowStart, It.RowEnd);
    int32_t Mode = 0;
    if (Pass == 1 && It.StretchY) Mode |= SizeHeightFixed;
    if (C.Width.IsPredefined()) Mode |= It.StretchX ? SizeWidthFixed : SizeMeasuring;
    const bool Definite = Pass == 1 && (It.StretchY || !(C.Height.IsPredefined() || C.Height.IsPx()));
    // A fixed size is the item's own box; otherwise the area is the containing block, from which
    // the item takes its edges itself (and against which its percentages resolve).
    const float W = (Mode & SizeWidthFixed) ? AreaW - HorizontalSizingEdges(R) : AreaW;
    const float H = (Mode & SizeHeightFixed) ? AreaH - VerticalSizingEdges(R) : AreaH;
    MeasureCached(It, Mode, Definite, W, H, Cb, Fc);
}

void TLantraRenderGrid::PositionItems()
{
    for (auto& P : Items) {
        TLantraGridItem& It = *P;
        TLantraRenderItem& R = *It.Item;
        const float X0 = TrackStart(ColumnTracks, It.ColStart), Y0 = TrackStart(RowTracks, It.RowStart);
        const float AreaW = SpanSize(ColumnTracks, It.ColStart, It.ColEnd);
        const float AreaH = SpanSize(RowTracks, It.RowStart, It.RowEnd);
        const float OW = R.OuterWidth(), OH = R.OuterHeight();
        // Auto margins centre or push a box only while it fits its area.
        const TLantraAlign J = It.AutoMarginX && OW > AreaW ? TLantraAlign::Start : It.Justify;
        const TLantraAlign A = It.AutoMarginY && OH > AreaH ? TLantraAlign::Start : It.Align;
        R.Pos.X = X0 + AlignIn(J, AreaW, OW) + R.LeftEdges();
        R.Pos.Y = Y0 + AlignIn(A, AreaH, OH) + R.TopEdges();
    }
}

// The grid's baseline is that of its first item in the first row that holds one, the leftmost
// there; an empty grid keeps the base's. Only an inline grid lends its last baseline to a line.
float TLantraRenderGrid::ContentFirstBaseline()
{
    const TLantraGridItem* First = nullptr;
    for (const auto& P : Items) {
        if (P->RowStart < 0 || P->ColStart < 0) continue; // not placed
        if (!First || P->RowStart < First->RowStart ||
            (P->RowStart == First->RowStart && P->ColStart < First->ColStart))
            First = P.get();
    }
    if (!First) return TLantraRenderBlock::ContentFirstBaseline();
    return TopEdges() + First->Item->MarginBox().Y + First->Item->FirstBaseline();
}

float TLantraRenderGrid::ContentLastBaseline()
{
    return Display() == dispInlineGrid ? ContentFirstBaseline() : TLantraRenderBlock::ContentFirstBaseline();
}

// Columns measured at their content's size, short of the room, read it nowhere else: room left
// over goes to no track, nothing is a share of it.
void TLantraRenderGrid::NoteColumnReads(bool Measuring, float W) const
{
    if (!Measuring) NoteWidthRead();
    for (const TLantraGridTrack& T : ColumnTracks) {
        const TLantraCssLength &Min = TrackMin(T), &Max = TrackMax(T);
        if (T.Flex > 0 || T.Base < T.Limit || IsFr(Min) || IsFr(Max) || Min.DependsOnPercent() ||
            Max.DependsOnPercent())
            NoteWidthRead();
    }
    NoteWidthFit(W, TracksExtent(ColumnTracks));
}

float TLantraRenderGrid::LayoutChildren(bool, const TLantraContainingBlock& Cb, TLantraFormattingContext* Fc, float,
                                        float)
{
    const TLantraCssProperties& C = Css();
    const bool Measuring = (Cb.SizeMode & SizeMeasuring) != 0;
    const float W = Cb.RenderWidth;
    bool RowsDefinite = true;
    float H;
    if (Cb.HeightKind != KindAuto)
        H = Cb.Height;
    else if (Cb.MinHeightKind == KindNone) {
        H = 0;
        RowsDefinite = false;
    } else
        H = Cb.MinHeight;
    if (C.BoxSizing == TLantraBoxSizing::BorderBox) H -= Paddings.Height() + Borders.Height();

    BuildItems();
    BuildTracks(C.GridTemplateColumns.get(), ColumnTracks);
    BuildTracks(C.GridTemplateRows.get(), RowTracks);
    lantra::PlaceItems(Items, ColumnTracks, RowTracks, Occupancy);

    const float ColumnGap = NonNegativeLength(C.ColumnGap), RowGap = NonNegativeLength(C.RowGap);
    const bool Stretch = !Measuring && (C.JustifyContent == TLantraJustifyContent::Normal ||
                                        C.JustifyContent == TLantraJustifyContent::FlexStart);
    MeasureItems(0, Cb, Fc);
    SizeTracks(ColumnTracks, Items, gaxColumns, true, Stretch, W, ColumnGap);
    if (TracksExtent(ColumnTracks) > W + 0.5f && MeasureItems(1, Cb, Fc))
        SizeTracks(ColumnTracks, Items, gaxColumns, true, Stretch, W, ColumnGap);
    NoteColumnReads(Measuring, W);
    // The width the columns want: their content's widest, unstretched, fr tracks at their content
    // too. A float or an inline grid shrinks to it, where the stretched or fr tracks fill the room.
    TLantraGridTracks Wanted = ColumnTracks;
    SizeTracks(Wanted, Items, gaxColumns, false, false, W, ColumnGap);
    const float Reported = std::min(TracksExtent(Wanted), TracksExtent(ColumnTracks));
    if (!Measuring) JustifyTracks(ColumnTracks, C.JustifyContent, W);

    for (auto& It : Items) {
        LayoutItem(*It, 0, Cb, Fc);
        It->OuterHeight = It->Item->OuterHeight();
    }
    SizeTracks(RowTracks, Items, gaxRows, RowsDefinite, false, H, RowGap);
    bool Resize = false;
    for (auto& It : Items) {
        LayoutItem(*It, 1, Cb, Fc);
        const float OH = It->Item->OuterHeight();
        if (OH > SpanSize(RowTracks, It->RowStart, It->RowEnd) + 0.01f) {
            It->OuterHeight = OH;
            Resize = true;
        }
    }
    if (Resize) {
        SizeTracks(RowTracks, Items, gaxRows, RowsDefinite, false, H, RowGap);
        for (auto& It : Items) LayoutItem(*It, 1, Cb, Fc);
    }
    PositionItems();
    Pos.Height = TracksExtent(RowTracks);
    return Reported;
}

} // namespace lantra
