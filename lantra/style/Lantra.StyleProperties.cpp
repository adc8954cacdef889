// The property dispatcher: one declaration's value tokens become stored values, with the
// keyword lists whose positions are the stored keyword numbers.

#include <cmath>
#include <unordered_map>

#include "Lantra.CssKeywords.h"
#include "Lantra.Element.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

// Built on the first call and kept until the program ends. Having a list here does not by itself
// make a property parse as a keyword: IsKeywordProperty decides that, while overflow, font-weight
// and the align and justify item properties are taken by earlier groups of the dispatcher.
const std::unordered_map<int32_t, std::string>& PropertyKeywordLists()
{
    static const std::unordered_map<int32_t, std::string> T = [] {
        std::unordered_map<int32_t, std::string> M;
        M[lsid_display] = DisplayKeywords;
        M[lsid_visibility] = VisibilityKeywords;
        M[lsid_user_select] = UserSelectKeywords;
        M[lsid_position] = PositionKeywords;
        M[lsid_float] = FloatKeywords;
        M[lsid_clear] = ClearKeywords;
        M[lsid_overflow] = OverflowKeywords;
        M[lsid_overflow_x] = OverflowKeywords;
        M[lsid_appearance] = AppearanceKeywords;
        M[lsid_box_sizing] = BoxSizingKeywords;
        M[lsid_text_align] = TextAlignKeywords;
        M[lsid_vertical_align] = VerticalAlignKeywords;
        M[lsid_text_transform] = TextTransformKeywords;
        M[lsid_white_space] = WhiteSpaceKeywords;
        M[lsid_font_style] = FontStyleKeywords;
        M[lsid_font_variant] = FontVariantKeywords;
        M[lsid_font_weight] = "normal;bold;bolder;lighter";
        M[lsid_list_style_type] = ListStyleTypeKeywords;
        M[lsid_list_style_position] = ListStylePositionKeywords;
        for (int32_t Id :
             {lsid_border_left_style, lsid_border_right_style, lsid_border_top_style, lsid_border_bottom_style})
            M[Id] = BorderStyleKeywords;
        M[lsid_border_collapse] = BorderCollapseKeywords;
        M[lsid_table_layout] = TableLayoutKeywords;
        M[lsid_background_attachment] = BackgroundAttachmentKeywords;
        M[lsid_background_repeat] = BackgroundRepeatKeywords;
        M[lsid_background_clip] = BackgroundBoxKeywords;
        M[lsid_background_origin] = BackgroundBoxKeywords;
        M[lsid_flex_direction] = FlexDirectionKeywords;
        M[lsid_flex_wrap] = FlexWrapKeywords;
        M[lsid_justify_content] = JustifyContentKeywords;
        M[lsid_align_content] = AlignContentKeywords;
        for (int32_t Id : {lsid_align_items, lsid_align_self, lsid_justify_items, lsid_justify_self})
            M[Id] = AlignKeywords;
        M[lsid_caption_side] = CaptionSideKeywords;
        M[lsid_overflow_wrap] = OverflowWrapKeywords;
        M[lsid_text_decoration_style] = TextDecorationStyleKeywords;
        M[lsid_text_emphasis_position] = "over;under;left;right";
        return M;
    }();
    return T;
}

// The property an alias stands for (word-wrap, the grid gaps, font-variant-caps, overflow-y).
int32_t CanonicalPropertyId(int32_t Id)
{
    switch (Id) {
    case lsid_word_wrap:
        return lsid_overflow_wrap;
    case lsid_grid_gap:
        return lsid_gap;
    case lsid_grid_row_gap:
        return lsid_row_gap;
    case lsid_grid_column_gap:
        return lsid_column_gap;
    case lsid_font_variant_caps:
        return lsid_font_variant;
    // The vertical axis is stored under overflow itself, while overflow-x has its own id.
    // ParseKeywordProperty tells overflow from overflow-y by the declared name.
    case lsid_overflow_y:
        return lsid_overflow;
    default:
        return Id;
    }
}

// Properties whose value is one identifier looked up in KeywordListOf, apart from the exceptions
// ParseKeywordProperty handles. An id added here needs an entry in PropertyKeywordLists as well.
bool IsKeywordProperty(int32_t Id)
{
    switch (Id) {
    case lsid_display:
    case lsid_visibility:
    case lsid_user_select:
    case lsid_position:
    case lsid_float:
    case lsid_clear:
    case lsid_appearance:
    case lsid_box_sizing:
    case lsid_overflow_x:
    case lsid_text_align:
    case lsid_vertical_align:
    case lsid_text_transform:
    case lsid_white_space:
    case lsid_font_style:
    case lsid_font_variant:
    case lsid_text_decoration_style:
    case lsid_list_style_type:
    case lsid_list_style_position:
    case lsid_border_top_style:
    case lsid_border_right_style:
    case lsid_border_bottom_style:
    case lsid_border_left_style:
    case lsid_border_collapse:
    case lsid_table_layout:
    case lsid_flex_direction:
    case lsid_flex_wrap:
    case lsid_justify_content:
    case lsid_align_content:
    case lsid_caption_side:
    case lsid_overflow_wrap:
        return true;
    default:
        return false;
    }
}

// Goes down through the children of block tokens, so a var() need not stand at the top level of
// the value.
bool ContainsVar(TLantraCssTokenSpan Tokens)
{
    for (const auto& T : Tokens) {
        if (T->Kind == ctFunctionValue && SameTextAscii(T->Text, "var")) return true;
        if (T->IsBlock() && ContainsVar(T->Children)) return true;
    }
    return false;
}

// Finds units that have no pixel size until an element or viewport is known. Percentages and
// absolute units do not count, so calc(1px + 50%) is parsed at once, while calc(1em + 2px) is
// deferred.
bool HasRelativeDimension(TLantraCssTokenSpan Tokens)
{
    for (const auto& T : Tokens) {
        if (T->Kind == ctDimension && IsKeyword(LowerCaseAscii(T->Text), "em;rem;ex;ch;vw;vh;vmin;vmax")) return true;
        if (T->IsBlock() && HasRelativeDimension(T->Children)) return true;
    }
    return false;
}

// The relative unit has to be inside one of these functions. A bare 2em is not math and is parsed
// straight away.
bool ContainsDeferredMath(TLantraCssTokenSpan Tokens)
{
    for (const auto& T : Tokens) {
        if (T->Kind == ctFunctionValue && IsKeyword(LowerCaseAscii(T->Text), "calc;min;max;clamp") &&
            HasRelativeDimension(T->Children))
            return true;
        if (T->IsBlock() && ContainsDeferredMath(T->Children)) return true;
    }
    return false;
}

// Ids for parts that the parser fills in from other properties, such as the two halves of
// border-spacing. ParseProperty drops an ordinary declaration that names one of them.
bool IsNeverDeclared(int32_t Id)
{
    switch (Id) {
    case lsid_background_image_baseurl:
    case lsid_background_position_x:
    case lsid_background_position_y:
    case lsid_background_gradient:
    case lsid__lantra_border_spacing_x:
    case lsid__lantra_border_spacing_y:
    case lsid_list_style_image_baseurl:
        return true;
    default:
        // The range test relies on the string ids of the corner radius halves being consecutive,
        // from top-left x to bottom-left y.
        return Id >= lsid_border_top_left_radius_x && Id <= lsid_border_bottom_left_radius_y;
    }
}

} // namespace

const std::string& KeywordListOf(int32_t Id)
{
    // Static because a reference to it is returned. The map is not changed once built, so pointers
    // that callers take from its strings stay valid as well.
    static const std::string Empty;
    const auto& T = PropertyKeywordLists();
    const auto It = T.find(Id);
    return It == T.end() ? Empty : It->second;
}

// A value that fails to parse stores nothing, which leaves an earlier declaration of the property
// in force. The callers in the single-value group pass a null T when the value is not exactly one
// token.
void TLantraStyle::SetLengthProperty(int32_t Id, const TLantraCssToken* T, const char* Keywords, int Flags,
                                     bool Important)
{
    TLantraCssLength L;
    if (ParseLength(T, L, Flags, Keywords)) SetProperty(Id, TLantraPropertyValue::MakeLength(L, Important));
}

void TLantraStyle::ParseKeywordProperty(int32_t Id, const std::string& Name, TLantraCssTokenSpan Tokens, bool Important)
{
    // Null unless the value is exactly one token; only the two-value form of overflow gets by
    // without it.
    const TLantraCssToken* T = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
    if (Id == lsid_overflow) {
        const std::string& List = KeywordListOf(lsid_overflow);
        // The first word is the horizontal axis and the second the vertical one. Both must be
        // valid or neither is stored. The name test keeps overflow-y, which arrives with the same
        // Id, from taking two words.
        if (Name == "overflow" && Tokens.size() == 2) {
            int32_t X, Y;
            if (ParseKeyword(Tokens[0].get(), X, List.c_str()) && ParseKeyword(Tokens[1].get(), Y, List.c_str())) {
                SetProperty(lsid_overflow_x, TLantraPropertyValue::MakeKeyword(X, Important));
                SetProperty(lsid_overflow, TLantraPropertyValue::MakeKeyword(Y, Important));
            }
            return;
        }
        int32_t K;
        if (!T || !ParseKeyword(T, K, List.c_str())) return;
        // Only the spelling overflow sets both axes; overflow-y: hidden stores the vertical one
        // alone.
        if (Name == "overflow") SetProperty(lsid_overflow_x, TLantraPropertyValue::MakeKeyword(K, Important));
        SetProperty(lsid_overflow, TLantraPropertyValue::MakeKeyword(K, Important));
        return;
    }
    // vertical-align also takes a length or a percentage of the line height (the user-agent sheet
    // gives progress and meter -0.2em).
    if (Id == lsid_vertical_align && T && T->Kind != ctIdent) {
        SetLengthProperty(Id, T, nullptr, lfLength | lfPercent, Important);
        return;
    }
    if (!T || T->Kind != ctIdent) return;
    const std::string W = IdentText(T);
    int32_t K = KeywordIndex(W, KeywordListOf(Id));
    // Words missing from the property's list are given fixed positions here. These numbers must
    // stay in step with the lists: if the display keywords are reordered, 2 names another value.
    // An unknown word stores nothing.
    if (K < 0) {
        if (W == "initial" && Id == lsid_display)
            K = 2;
        else if (W == "initial" && Id == lsid_visibility)
            K = 0;
        else if (W == "oblique" && Id == lsid_font_style)
            K = 1;
        else
            return;
    }
    // Any later position in the list is folded into 1, so font-variant is stored as 0 or 1.
    if (Id == lsid_font_variant && K > 1) K = 1;
    SetProperty(Id, TLantraPropertyValue::MakeKeyword(K, Important));
}

// Stores one number: the low byte is the position in Full, and a bit above it records first, last,
// safe or unsafe.
void TLantraStyle::ParseAlignment(int32_t Id, TLantraCssTokenSpan Tokens, bool Important)
{
    static const char* Full = "auto;normal;stretch;baseline;center;start;end;self-start;self-end;flex-start;flex-end";
    if (Tokens.empty() || Tokens.size() > 2) return;
    for (const auto& T : Tokens)
        if (T->Kind != ctIdent) return;
    std::string A = IdentText(Tokens[0].get());
    // Full is shared by the four properties that come here, and align-items is the one that does
    // not accept auto.
    if (Id == lsid_align_items && A == "auto") return;
    int32_t V;
    if (Tokens.size() == 1) {
        V = KeywordIndex(A, Full);
        if (V < 0) return;
    } else {
        std::string B = IdentText(Tokens[1].get());
        // After the swap baseline is in B whichever way round the two words were written, so one
        // test covers both orders.
        if (A == "baseline") std::swap(A, B);
        if (B == "baseline" && (A == "first" || A == "last")) {
            // Baseline is at position 3, so first baseline becomes 3 + 256 = 259 and last baseline
            // 3 + 512 = 515.
            V = 3 + (A == "first" ? 256 : 512);
        } else if (IsKeyword(B, "center;start;end;self-start;self-end;flex-start;flex-end") &&
                   (A == "safe" || A == "unsafe")) {
            // With center at position 4, safe center is 4 + 2048 = 2052 and unsafe center 4 + 1024
            // = 1028. Every word the test above lets through is also in Full, so the lookup cannot
            // give a negative index.
            V = KeywordIndex(B, Full) + (A == "safe" ? 2048 : 1024);
        } else {
            return;
        }
    }
    SetProperty(Id, TLantraPropertyValue::MakeKeyword(V, Important));
}

void TLantraStyle::ParseAspectRatio(TLantraCssTokenSpan Tokens, bool Important)
{
    // The word auto is dropped when a ratio stands beside it, before or after: auto 16 / 9 leaves
    // 16 / 9 and stores about 1.778. On its own auto is not a number, R stays 0 and nothing is
    // stored.
    if (Tokens.size() >= 2 && IdentText(Tokens[0].get()) == "auto")
        Tokens = Tokens.subspan(1);
    else if (Tokens.size() >= 2 && IdentText(Tokens.back().get()) == "auto")
        Tokens = Tokens.first(Tokens.size() - 1);
    float R = 0;
    if (Tokens.size() == 1 && Tokens[0]->Kind == ctNumber)
        R = Tokens[0]->Number;
    else if (Tokens.size() == 3 && Tokens[0]->Kind == ctNumber && Tokens[0]->Number > 0 && Tokens[1]->IsDelim('/') &&
             Tokens[2]->Kind == ctNumber && Tokens[2]->Number > 0)
        R = Tokens[0]->Number / Tokens[2]->Number;
    // Written as a negation so that NaN is refused together with zero and negative ratios.
    if (!(R > 0)) return;
    // Extreme ratios are pulled into the range, not refused: 1e9 is stored as 1e7.
    R = std::clamp(R, 1e-7f, 10000000.0f);
    SetProperty(lsid_aspect_ratio, TLantraPropertyValue::MakeNumber(R, Important));
}

void TLantraStyle::ParseGridLine(int32_t Id, TLantraCssTokenSpan Tokens, bool Important)
{
    auto IsInt = [](const TLantraCssToken* T) { return T && T->Kind == ctNumber && !T->NumberIsReal; };
    TLantraCssLength L;
    if (Tokens.size() == 1 && IdentText(Tokens[0].get()) == "auto") {
        L = TLantraCssLength::FromKeyword(0);
    } else if (Tokens.size() == 1 && IsInt(Tokens[0].get()) && Tokens[0]->Number > 0) {
        L = TLantraCssLength::FromValue(cssUnitsNone, Tokens[0]->Number);
    } else if (Tokens.size() == 1 && IsInt(Tokens[0].get()) && Tokens[0]->Number < 0) {
        // The fr unit serves as a marker here, not as a track size: without it, line -1 would look
        // the same as span 1.
        L = TLantraCssLength::FromValue(cssUnitsFr, Tokens[0]->Number);
    } else if (Tokens.size() == 2 && IdentText(Tokens[0].get()) == "span" && IsInt(Tokens[1].get()) &&
               Tokens[1]->Number > 0) {
        L = TLantraCssLength::FromValue(cssUnitsNone, -Tokens[1]->Number);
    } else {
        return;
    }
    SetProperty(Id, TLantraPropertyValue::MakeLength(L, Important));
}

namespace {

constexpr const char* TrackKeywords = "auto;min-content;max-content";

// Without a comma the size is returned, so a caller's test of C + 1 against the size refuses a
// missing comma and a trailing one alike.
size_t FirstComma(TLantraCssTokenSpan Args)
{
    for (size_t i = 0; i < Args.size(); ++i)
        if (Args[i]->IsDelim(',')) return i;
    return Args.size();
}

// Appends one entry for a plain track and three for minmax. Nothing is appended on failure, since
// each push follows a successful parse.
bool ParseTrackSize(const TLantraCssToken& T, std::vector<TLantraCssLength>& List)
{
    if (T.Kind == ctFunctionValue && LowerCaseAscii(T.Text) == "minmax" && !T.Children.empty()) {
        const TLantraCssTokenSpan A = T.Children;
        const size_t C = FirstComma(A);
        // Exactly one token must stand before the comma and at least one after it, which makes
        // A[0] and A[2] valid below.
        if (C != 1 || C + 1 >= A.size()) return false;
        TLantraCssLength Min, Max;
        if (!ParseLength(A[0].get(), Min, lfLength | lfPercent | lfNonNegative, TrackKeywords) ||
            !ParseLength(A[2].get(), Max, lfLength | lfPercent | lfNonNegative, TrackKeywords))
            return false;
        // A keyword number far above the positions in TrackKeywords (0 to 2) marks the next two
        // entries as one track. So minmax(100px, auto) is stored as the marker, 100px and auto,
        // and a reader of the list must look for the marker before it takes an entry as a track.
        List.push_back(TLantraCssLength::FromKeyword(32766));
        List.push_back(Min);
        List.push_back(Max);
        return true;
    }
    TLantraCssLength L;
    if (!ParseLength(&T, L, lfLength | lfPercent | lfNonNegative, TrackKeywords)) return false;
    List.push_back(L);
    return true;
}

} // namespace

void TLantraStyle::ParseGridTemplate(int32_t Id, TLantraCssTokenSpan Tokens, bool Important)
{
    // The value none is kept as a single length, while tracks are kept as a length list, so a
    // reader has to check Kind first.
    if (Tokens.size() == 1 && IdentText(Tokens[0].get()) == "none") {
        SetProperty(Id, TLantraPropertyValue::MakeLength(TLantraCssLength::FromKeyword(0), Important));
        return;
    }
    std::vector<TLantraCssLength> Tracks;
    // One unreadable track drops the whole declaration, because Tracks is stored only after the
    // loop has finished.
    for (const auto& T : Tokens) {
        if (T->Kind == ctFunctionValue && LowerCaseAscii(T->Text) == "repeat" && !T->Children.empty()) {
            const TLantraCssTokenSpan A = T->Children;
            const size_t C = FirstComma(A);
            if (C == 0 || C + 1 >= A.size()) return;
            const TLantraCssToken* N = A[0].get();
            // The count must be a whole number of at least 1, so repeat(auto-fill, ...) is refused
            // along with its declaration.
            if (N->Kind != ctNumber || N->NumberIsReal || N->Number < 1) return;
            // The limit is tested before the cast, so a huge count cannot overflow the int.
            const int Count = N->Number > 1000 ? 1000 : static_cast<int>(N->Number);
            // First and Last bracket the tracks of one repetition, and Last is fixed before the
            // copying makes the vector grow.
            const size_t First = Tracks.size();
            for (size_t k = C + 1; k < A.size(); ++k)
                if (!ParseTrackSize(*A[k], Tracks)) return;
            const size_t Last = Tracks.size();
            // The parse above has already added the first repetition, so copying starts at 1:
            // repeat(3, 10px 20px) adds two tracks, then copies them twice for six. The standard
            // lets push_back take an element of the same vector even when it reallocates.
            for (int r = 1; r < Count; ++r)
                for (size_t k = First; k < Last; ++k) Tracks.push_back(Tracks[k]);
        } else if (!ParseTrackSize(*T, Tracks)) {
            return;
        }
    }
    if (!Tracks.empty()) SetProperty(Id, TLantraPropertyValue::MakeLengthList(std::move(Tracks), Important));
}

// Lengths, colours and the overflow keyword: properties of one component value. False when Id is none of them.
bool TLantraStyle::ParseSingleValue(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name,
                                    const std::string& BaseUrl, bool Important)
{
    const TLantraCssToken* T = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
    // The names are the sums of the flags: 1 + 2 = 3, and 3 + 16 = 19 with negative values
    // excluded.
    const int F3 = lfLength | lfPercent, F19 = F3 | lfNonNegative;
    TLantraCssLength L;
    TLantraWebColor C;
    // A case returns true even when its value is refused. True means that the id belongs to this
    // group, and it stops ParseProperty from trying the later ones.
    switch (Id) {
    case lsid_overflow:
        ParseKeywordProperty(Id, Name, Tokens, Important);
        return true;
    // Accepts auto or an integer; lengths and percentages are not among the flags.
    case lsid_z_index:
        SetLengthProperty(Id, T, "auto", lfInteger, Important);
        return true;
    case lsid_text_indent:
        SetLengthProperty(Id, T, nullptr, F3, Important);
        return true;
    case lsid_padding_top:
    case lsid_padding_right:
    case lsid_padding_bottom:
    case lsid_padding_left:
        SetLengthProperty(Id, T, nullptr, F19, Important);
        return true;
    case lsid_top:
    case lsid_right:
    case lsid_bottom:
    case lsid_left:
    case lsid_margin_top:
    case lsid_margin_right:
    case lsid_margin_bottom:
    case lsid_margin_left:
        SetLengthProperty(Id, T, "auto", F3, Important);
        return true;
    case lsid_width:
    case lsid_height:
    case lsid_min_width:
    case lsid_min_height:
        SetLengthProperty(Id, T, "auto;fit-content;min-content;max-content", F19, Important);
        return true;
    // Position 0 is none here but auto for width and height, while the later positions mean the
    // same in both lists.
    case lsid_max_width:
    case lsid_max_height:
        SetLengthProperty(Id, T, "none;fit-content;min-content;max-content", F19, Important);
        return true;
    case lsid_line_height:
        // The only property of this group that also takes a bare number, as in line-height: 1.5.
        SetLengthProperty(Id, T, "normal", F19 | lfNumber, Important);
        return true;
    case lsid_font_size:
        SetLengthProperty(Id, T, FontSizeKeywords, F19, Important);
        return true;
    case lsid_text_decoration_thickness:
        SetLengthProperty(Id, T, "auto;from-font", F19, Important);
        return true;
    case lsid_flex_basis:
        SetLengthProperty(Id, T, "auto;content;fit-content;min-content;max-content", F19, Important);
        return true;
    case lsid_row_gap:
    case lsid_column_gap:
        SetLengthProperty(Id, T, "normal", F19, Important);
        return true;
    case lsid_border_top_width:
    case lsid_border_right_width:
    case lsid_border_bottom_width:
    case lsid_border_left_width:
    case lsid_outline_width:
        if (ParseBorderWidth(T, L)) SetProperty(Id, TLantraPropertyValue::MakeLength(L, Important));
        return true;
    case lsid_font_weight:
        if (ParseFontWeight(T, L)) SetProperty(Id, TLantraPropertyValue::MakeLength(L, Important));
        return true;
    case lsid_color:
        // On color itself, currentcolor means the parent's colour, so it is stored as inherit. The
        // other colour properties below leave the word to their readers.
        if (IdentText(T) == "currentcolor")
            SetInherit(Id, Important);
        else if (ParseColor(T, C))
            SetProperty(Id, TLantraPropertyValue::MakeColor(C, Important));
        return true;
    case lsid_background_color:
    case lsid_outline_color:
    case lsid_border_top_color:
    case lsid_border_right_color:
    case lsid_border_bottom_color:
    case lsid_border_left_color:
        if (ParseColor(T, C)) SetProperty(Id, TLantraPropertyValue::MakeColor(C, Important));
        return true;
    case lsid_text_decoration_color:
    case lsid_text_emphasis_color:
        if (ParseColorOrAuto(T, C)) SetProperty(Id, TLantraPropertyValue::MakeColor(C, Important));
        return true;
    default:
        return false;
    }
}

// Font families, images, length pairs, bit sets, texts and counters. False when Id is none of them.
bool TLantraStyle::ParseListOrText(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name,
                                   const std::string& BaseUrl, bool Important)
{
    const TLantraCssToken* T = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
    const int F19 = lfLength | lfPercent | lfNonNegative;
    TLantraCssLength L, L2;
    switch (Id) {
    case lsid_outline_style: {
        int32_t K;
        // Names its keyword list directly because PropertyKeywordLists has no entry for
        // outline-style.
        if (ParseKeyword(T, K, BorderStyleKeywords)) SetProperty(Id, TLantraPropertyValue::MakeKeyword(K, Important));
        return true;
    }
    case lsid_font_family: {
        std::string Families;
        if (ParseFontFamily(Tokens, 0, Families))
            SetProperty(Id, TLantraPropertyValue::MakeString(Families, Important));
        return true;
    }
    case lsid_list_style_image: {
        std::string Url;
        // A refused image stores neither value, so the URL and its base remain a pair. Both are
        // stored with the same importance for the same reason: they win or lose together against
        // other declarations.
        if (!ParseImageUrl(T, Url)) return true;
        SetProperty(Id, TLantraPropertyValue::MakeString(Url, Important));
        SetProperty(lsid_list_style_image_baseurl, TLantraPropertyValue::MakeString(BaseUrl, Important));
        return true;
    }
    case lsid_border_top_left_radius:
    case lsid_border_top_right_radius:
    case lsid_border_bottom_right_radius:
    case lsid_border_bottom_left_radius:
        if (ParseLengthPair(Tokens, L, L2, F19)) {
            // The ids are built from the declared name, so border-top-left-radius fills
            // border-top-left-radius-x and border-top-left-radius-y. Those string ids must exist
            // under exactly these names.
            SetProperty(StringIdOf(Name + "-x"), TLantraPropertyValue::MakeLength(L, Important));
            SetProperty(StringIdOf(Name + "-y"), TLantraPropertyValue::MakeLength(L2, Important));
        }
        return true;
    case lsid_border_spacing:
        // Percentages are left out of the flags, unlike for the corner radii above.
        if (ParseLengthPair(Tokens, L, L2, lfLength | lfNonNegative)) {
            SetProperty(lsid__lantra_border_spacing_x, TLantraPropertyValue::MakeLength(L, Important));
            SetProperty(lsid__lantra_border_spacing_y, TLantraPropertyValue::MakeLength(L2, Important));
        }
        return true;
    case lsid_text_decoration_line: {
        int32_t Bits = 0;
        for (const auto& X : Tokens) {
            const int32_t K = KeywordIndex(IdentText(X.get()), "none;underline;overline;line-through");
            // Each line kind has its own bit: underline 1, overline 2, line-through 4, so
            // underline overline gives 3. The word none sets no bit and leaves 0.
            if (K >= 1) Bits |= 1 << (K - 1);
        }
        SetProperty(Id, TLantraPropertyValue::MakeKeyword(Bits, Important));
        return true;
    }
    case lsid_text_emphasis_position: {
        uint32_t Bits = 0;
        for (const auto& X : Tokens) {
            const int32_t K = KeywordIndex(IdentText(X.get()), "over;under;left;right");
            // Shifts the positions down by one and wraps the first round to the top: under is bit
            // 0, left bit 1, right bit 2 and over bit 31. So under right gives 1 + 4 = 5. Bits is
            // unsigned because over uses the sign bit, and the stored keyword is then negative.
            if (K >= 0) Bits |= 1u << ((K + 31) % 32);
        }
        SetProperty(Id, TLantraPropertyValue::MakeKeyword(static_cast<int32_t>(Bits), Important));
        return true;
    }
    // These values are kept as text and are not checked here, so whoever reads them has to cope
    // with malformed content.
    case lsid_text_emphasis_style:
    case lsid_content:
    case lsid_cursor:
    case lsid_transform:
    case lsid_transform_origin:
    case lsid_fill:
    case lsid_stroke:
    case lsid_stroke_width:
    case lsid_fill_opacity:
    case lsid_stroke_opacity:
    case lsid_fill_rule:
        SetProperty(Id, TLantraPropertyValue::MakeString(TokensToText(Tokens, 0, -1, true), Important));
        return true;
    case lsid_counter_reset:
    case lsid_counter_increment: {
        std::vector<std::string> L3;
        // One string for each token: a counter name and its number become two neighbouring
        // entries.
        for (const auto& X : Tokens) L3.push_back(X->ToText(true));
        SetProperty(Id, TLantraPropertyValue::MakeStringList(std::move(L3), Important));
        return true;
    }
    default:
        return false;
    }
}

// Numbers, alignments and grid placement. False when Id is none of them.
bool TLantraStyle::ParseNumberOrLayout(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& Name,
                                       const std::string& BaseUrl, bool Important)
{
    const TLantraCssToken* T = Tokens.size() == 1 ? Tokens[0].get() : nullptr;
    switch (Id) {
    case lsid_flex_grow:
    case lsid_flex_shrink:
        // A negative factor is refused and stores nothing, whereas opacity below pulls its value
        // into range.
        if (T && T->Kind == ctNumber && T->Number >= 0)
            SetProperty(Id, TLantraPropertyValue::MakeNumber(T->Number, Important));
        return true;
    case lsid_opacity:
        // Both spellings end up between 0 and 1: 1.5 becomes 1, and 40% becomes 0.4.
        if (T && T->Kind == ctNumber)
            SetProperty(Id, TLantraPropertyValue::MakeNumber(std::clamp(T->Number, 0.0f, 1.0f), Important));
        else if (T && T->Kind == ctPercentage)
            SetProperty(Id, TLantraPropertyValue::MakeNumber(std::clamp(T->Number, 0.0f, 100.0f) / 100, Important));
        return true;
    case lsid_aspect_ratio:
        ParseAspectRatio(Tokens, Important);
        return true;
    case lsid_order:
        // The integer itself travels in the keyword field here; it is not a position in a list,
        // and it may be negative.
        if (T && T->Kind == ctNumber && !T->NumberIsReal)
            SetProperty(Id,
                        TLantraPropertyValue::MakeKeyword(static_cast<int32_t>(std::nearbyint(T->Number)), Important));
        return true;
    case lsid_align_items:
    case lsid_align_self:
    case lsid_justify_items:
    case lsid_justify_self:
        ParseAlignment(Id, Tokens, Important);
        return true;
    case lsid_grid_template_columns:
    case lsid_grid_template_rows:
        ParseGridTemplate(Id, Tokens, Important);
        return true;
    case lsid_grid_column_start:
    case lsid_grid_column_end:
    case lsid_grid_row_start:
    case lsid_grid_row_end:
        ParseGridLine(Id, Tokens, Important);
        return true;
    default:
        return false;
    }
}

// Turns one declaration into stored values by a chain of tests whose order matters: values that
// cannot be parsed yet are set aside first, then aliases and inherit are settled, then the id
// picks its parser. An invalid value generally just stores nothing, so what the block held before
// stays.
void TLantraStyle::ParseProperty(int32_t Id, TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important)
{
    const std::string& Name = StringIdName(Id);
    const bool Custom = Name.size() >= 2 && Name[0] == '-' && Name[1] == '-';
    // An empty value means something only for a custom property, which may be declared empty.
    if (Tokens.empty() && !Custom) return;
    // A value with var() cannot be judged before the variables are known, so its tokens are kept
    // under the declared id, whatever the property. Text carries the base URL for the later parse.
    if (ContainsVar(Tokens)) {
        TLantraPropertyValue V = TLantraPropertyValue::MakeTokens(CloneTokens(Tokens), Important, true);
        V.Text = BaseUrl;
        SetProperty(Id, std::move(V));
        return;
    }
    // During ResolveDeferredMath the unit context is set, so the same tokens pass this test and
    // reach the real parsers; otherwise they would simply be stored as deferred again.
    if (!CurrentRelativeUnits && ContainsDeferredMath(Tokens)) {
        TLantraPropertyValue V = TLantraPropertyValue::MakeTokens(CloneTokens(Tokens), Important, false);
        V.DeferredMath = true;
        V.Text = BaseUrl;
        SetProperty(Id, std::move(V));
        return;
    }
    // Name still holds the declared spelling, which the overflow code needs. Deferred tokens were
    // stored above under the alias id and are mapped here when they are parsed again.
    Id = CanonicalPropertyId(Id);
    // Tested before the groups, so inherit works for every property that gets this far, custom
    // ones and shorthands included, and their parsers need not know the word.
    if (Tokens.size() == 1 && IdentText(Tokens[0].get()) == "inherit") {
        SetInherit(Id, Important);
        return;
    }
    if (ParseSingleValue(Id, Tokens, Name, BaseUrl, Important) ||
        ParseListOrText(Id, Tokens, Name, BaseUrl, Important) ||
        ParseNumberOrLayout(Id, Tokens, Name, BaseUrl, Important))
        return;
    if (IsKeywordProperty(Id)) {
        ParseKeywordProperty(Id, Name, Tokens, Important);
        return;
    }
    // The name needs at least one character after the two dashes. A custom property with deferred
    // math comes here on its re-parse, and its tokens are then stored unchanged without the
    // deferred mark.
    if (Custom && Name.size() >= 3) {
        if (!Tokens.empty() && !IsValidDeclarationValue(Tokens, 0)) return;
        TLantraPropertyValue V = TLantraPropertyValue::MakeTokens(CloneTokens(Tokens), Important, false);
        V.Text = BaseUrl;
        SetProperty(Id, std::move(V));
        return;
    }
    // Has to come before the shorthand parser, which is the last resort for any id not taken so
    // far.
    if (IsNeverDeclared(Id)) return;
    ParseShorthand(Id, Name, Tokens, BaseUrl, Important);
}

} // namespace lantra
