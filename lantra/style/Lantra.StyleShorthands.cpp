// Shorthand properties: expansion into longhands with the defaults for omitted parts, and the
// per-layer background longhands.

#include <unordered_map>

#include "Lantra.Element.h"
#include "Lantra.StringId.h"
#include "Lantra.Style.h"
#include "Lantra.Types.h"

namespace lantra {

namespace {

using V = TLantraPropertyValue;

// The table sits in a function-local static, so it is built once, on the first call, and is not
// changed afterwards. That is what lets ShorthandLonghandsOf hand out pointers to its vectors.
const std::unordered_map<int32_t, std::vector<int32_t>>& ShorthandTable()
{
    static const std::unordered_map<int32_t, std::vector<int32_t>> T = [] {
        std::unordered_map<int32_t, std::vector<int32_t>> M;
        M[lsid_font] = {lsid_font_style, lsid_font_variant, lsid_font_weight,
                        lsid_font_size,  lsid_line_height,  lsid_font_family};
        M[lsid_background] = {lsid_background_color,  lsid_background_position_x, lsid_background_position_y,
                              lsid_background_repeat, lsid_background_attachment, lsid_background_image,
                              lsid_background_size,   lsid_background_origin,     lsid_background_clip};
        M[lsid_list_style] = {lsid_list_style_image, lsid_list_style_image_baseurl, lsid_list_style_position,
                              lsid_list_style_type};
        M[lsid_margin] = {lsid_margin_top, lsid_margin_right, lsid_margin_bottom, lsid_margin_left};
        M[lsid_padding] = {lsid_padding_top, lsid_padding_right, lsid_padding_bottom, lsid_padding_left};
        M[lsid_border_width] = {lsid_border_top_width, lsid_border_right_width, lsid_border_bottom_width,
                                lsid_border_left_width};
        M[lsid_border_style] = {lsid_border_top_style, lsid_border_right_style, lsid_border_bottom_style,
                                lsid_border_left_style};
        M[lsid_border_color] = {lsid_border_top_color, lsid_border_right_color, lsid_border_bottom_color,
                                lsid_border_left_color};
        M[lsid_border_top] = {lsid_border_top_width, lsid_border_top_style, lsid_border_top_color};
        M[lsid_border_right] = {lsid_border_right_width, lsid_border_right_style, lsid_border_right_color};
        M[lsid_border_bottom] = {lsid_border_bottom_width, lsid_border_bottom_style, lsid_border_bottom_color};
        M[lsid_border_left] = {lsid_border_left_width, lsid_border_left_style, lsid_border_left_color};
        std::vector<int32_t> All;
        // Depends on the four sides of each group having consecutive ids in the order top, right,
        // bottom, left. The result is twelve longhands: four widths, then four styles, then four
        // colors. Renumbering those ids breaks this loop as well as the SetBox methods and
        // ParseBorder.
        for (int32_t Base : {lsid_border_top_width, lsid_border_top_style, lsid_border_top_color})
            for (int k = 0; k < 4; ++k) All.push_back(Base + k);
        M[lsid_border] = All;
        M[lsid_flex] = {lsid_flex_grow, lsid_flex_shrink, lsid_flex_basis};
        M[lsid_flex_flow] = {lsid_flex_direction, lsid_flex_wrap};
        M[lsid_gap] = {lsid_row_gap, lsid_column_gap};
        M[lsid_grid_column] = {lsid_grid_column_start, lsid_grid_column_end};
        M[lsid_grid_row] = {lsid_grid_row_start, lsid_grid_row_end};
        M[lsid_outline] = {lsid_outline_width, lsid_outline_style, lsid_outline_color};
        M[lsid_text_decoration] = {lsid_text_decoration_color, lsid_text_decoration_line, lsid_text_decoration_style,
                                   lsid_text_decoration_thickness};
        M[lsid_text_emphasis] = {lsid_text_emphasis_style, lsid_text_emphasis_color};
        return M;
    }();
    return T;
}

// Side i of 1..4 values: top, right, bottom, left (corners alike).
int SideIndex(int Side, int N)
{
    // Integer division picks the index. N=1 gives 0,0,0,0; N=2 gives 0,1,0,1; N=3 gives 0,1,2,1,
    // so left repeats right; N=4 gives 0,1,2,3. For N=3 the bottom is (3/3)*2 = 2 and the left is
    // 3/2 + 3/4 = 1.
    switch (Side) {
    case 0:
        return 0;
    case 1:
        return N >= 2 ? 1 : 0;
    case 2:
        return (N / 3) * 2;
    default:
        return N / 2 + N / 4;
    }
}

// Decides whether one token can fill the image part of a background layer. The word none counts as
// an image, so ParseBackground takes the first none in a layer here, before it tries the position
// and the keywords.
bool IsImageToken(const TLantraCssToken& T)
{
    if (T.Kind == ctIdent) return IdentText(&T) == "none";
    if (T.Kind == ctUrl) return true;
    if (T.Kind != ctFunctionValue) return false;
    const std::string N = LowerCaseAscii(T.Text);
    // The function form is accepted only with exactly one quoted string inside; any other argument
    // makes the token no image.
    if (N == "url" || N == "src") return T.Children.size() == 1 && T.Children[0]->Kind == ctString;
    // Gradients are recognized by their lower-cased function name alone; their arguments are not
    // examined here.
    return IsKeyword(N, "linear-gradient;repeating-linear-gradient;radial-gradient;repeating-radial-gradient;conic-"
                        "gradient;repeating-conic-gradient");
}

// Placeholder for a layer that names no image. It keeps the image list as long as the other
// per-layer lists, so entry l of each list describes the same layer.
TLantraCssTokenPtr NoneToken()
{
    auto T = std::make_unique<TLantraCssToken>(ctIdent, "none");
    T->Source = "none";
    return T;
}

// Keyword 0 in both dimensions: the size a background layer keeps when it gives none.
const TLantraCssSize AutoSize = {TLantraCssLength::FromKeyword(0), TLantraCssLength::FromKeyword(0)};

} // namespace

// Returns null for an id that has no entry in the table. A non-null result points into the static
// table, so callers neither free it nor need to copy it.
const std::vector<int32_t>* ShorthandLonghandsOf(int32_t Id)
{
    const auto& T = ShorthandTable();
    const auto It = T.find(Id);
    return It == T.end() ? nullptr : &It->second;
}

// FirstId must be the top (or top-left) member of four consecutive ids. N is the count of values
// given, 1 to 4, and Vals is read only below N. A parser result of 0 means there is nothing to
// store, so callers test for it before coming here.
void TLantraStyle::SetBoxLengths(int32_t FirstId, const TLantraCssLength* Vals, int N, bool Important)
{
    for (int s = 0; s < 4; ++s) SetProperty(FirstId + s, V::MakeLength(Vals[SideIndex(s, N)], Important));
}

// Same expansion for keyword values, which are stored as indexes into the keyword list they were
// parsed with.
void TLantraStyle::SetBoxKeywords(int32_t FirstId, const int32_t* Vals, int N, bool Important)
{
    for (int s = 0; s < 4; ++s) SetProperty(FirstId + s, V::MakeKeyword(Vals[SideIndex(s, N)], Important));
}

void TLantraStyle::SetBoxColors(int32_t FirstId, const TLantraWebColor* Vals, int N, bool Important)
{
    for (int s = 0; s < 4; ++s) SetProperty(FirstId + s, V::MakeColor(Vals[SideIndex(s, N)], Important));
}

// The result tells whether Id has a case here, not whether the value was valid: a malformed margin
// still returns true and simply stores nothing. False leaves the property to be handled as
// something other than a shorthand or layer list.
bool TLantraStyle::ParseShorthand(int32_t Id, const std::string& Name, TLantraCssTokenSpan Tokens,
                                  const std::string& BaseUrl, bool Important)
{
    // Scratch space for the box parsers, one slot per side. Only the first N entries carry values
    // after a successful parse.
    TLantraCssLength L[4];
    int32_t K[4];
    TLantraWebColor C[4];
    int N;
    switch (Id) {
    case lsid_margin:
        // The assignment inside the condition is intended: N is both the value count and the
        // success flag, with 0 leaving the margins as they were. Unlike padding, margin permits
        // negative lengths and the word auto.
        if ((N = ParseBoxLengths(Tokens, L, lfLength | lfPercent, "auto")))
            SetBoxLengths(lsid_margin_top, L, N, Important);
        return true;
    case lsid_padding:
        if ((N = ParseBoxLengths(Tokens, L, lfLength | lfPercent | lfNonNegative, nullptr)))
            SetBoxLengths(lsid_padding_top, L, N, Important);
        return true;
    case lsid_border_width:
        if ((N = ParseBoxBorderWidths(Tokens, L))) SetBoxLengths(lsid_border_top_width, L, N, Important);
        return true;
    case lsid_border_style:
        if ((N = ParseBoxKeywords(Tokens, K, BorderStyleKeywords)))
            SetBoxKeywords(lsid_border_top_style, K, N, Important);
        return true;
    case lsid_border_color:
        if ((N = ParseBoxColors(Tokens, C))) SetBoxColors(lsid_border_top_color, C, N, Important);
        return true;
    // Each of these ids covers one axis of all four corners, while border-radius sets both axes
    // together.
    case lsid_border_radius_x:
    case lsid_border_radius_y:
        if ((N = ParseBoxLengths(Tokens, L, lfLength | lfPercent | lfNonNegative, nullptr)))
            SetBoxLengths(Id == lsid_border_radius_x ? lsid_border_top_left_radius_x : lsid_border_top_left_radius_y, L,
                          N, Important);
        return true;
    case lsid_gap:
        // The first value is the row gap and the second the column gap; a single value serves for
        // both, so "10px" gives 10px twice.
        if ((N = ParseBoxLengths(Tokens, L, lfLength | lfPercent | lfNonNegative, "normal"))) {
            SetProperty(lsid_row_gap, V::MakeLength(L[0], Important));
            SetProperty(lsid_column_gap, V::MakeLength(N >= 2 ? L[1] : L[0], Important));
        }
        return true;
    case lsid_border:
        ParseBorder(Tokens, Important);
        return true;
    case lsid_border_top:
    case lsid_border_right:
    case lsid_border_bottom:
    case lsid_border_left:
        // Name is passed instead of Id because the longhand ids are looked up from the property
        // name with a suffix.
        ParseBorderSideShorthand(Name, Tokens, Important);
        return true;
    case lsid_outline:
        ParseOutline(Tokens, Important);
        return true;
    case lsid_border_radius:
        ParseBorderRadius(Tokens, Important);
        return true;
    case lsid_background:
        ParseBackground(Tokens, BaseUrl, Important);
        return true;
    // From here to background-clip the values are comma-separated lists with one entry per layer,
    // stored as a list even when there is a single layer.
    case lsid_background_image:
        ParseBackgroundImages(Tokens, BaseUrl, Important);
        return true;
    case lsid_background_position:
        ParseBackgroundPositions(Tokens, Important);
        return true;
    case lsid_background_size:
        ParseBackgroundSizes(Tokens, Important);
        return true;
    case lsid_background_repeat:
    case lsid_background_attachment:
    case lsid_background_origin:
    case lsid_background_clip:
        ParseBackgroundKeywordLayers(Id, Tokens, Important);
        return true;
    case lsid_list_style:
        ParseListStyle(Tokens, BaseUrl, Important);
        return true;
    case lsid_font:
        ParseFont(Tokens, Important);
        return true;
    case lsid_text_decoration:
        ParseTextDecoration(Tokens, Important);
        return true;
    case lsid_text_emphasis:
        ParseTextEmphasis(Tokens, Important);
        return true;
    case lsid_flex:
        ParseFlex(Tokens, Important);
        return true;
    case lsid_flex_flow:
        ParseFlexFlow(Tokens, Important);
        return true;
    case lsid_grid_column:
    case lsid_grid_row:
        ParseGridLineShorthand(Id, Tokens, Important);
        return true;
    default:
        return false;
    }
}

void TLantraStyle::ParseBorder(TLantraCssTokenSpan Tokens, bool Important)
{
    TLantraCssLength W;
    int32_t S;
    TLantraWebColor C;
    // All three parts are parsed before the first store, so an invalid border changes none of the
    // twelve longhands.
    if (!ParseBorderSide(Tokens, W, S, C)) return;
    // Left, right, top, bottom: the storing order of the shorthand.
    const int32_t Sides[4] = {3, 1, 0, 2};
    // The numbers in Sides are offsets from the top id, so 3 is left and 0 is top. All widths are
    // stored before the styles, and all styles before the colors.
    for (int32_t Side : Sides) SetProperty(lsid_border_top_width + Side, V::MakeLength(W, Important));
    for (int32_t Side : Sides) SetProperty(lsid_border_top_style + Side, V::MakeKeyword(S, Important));
    for (int32_t Side : Sides) SetProperty(lsid_border_top_color + Side, V::MakeColor(C, Important));
}

void TLantraStyle::ParseBorderSideShorthand(const std::string& Name, TLantraCssTokenSpan Tokens, bool Important)
{
    TLantraCssLength W;
    int32_t S;
    TLantraWebColor C;
    if (!ParseBorderSide(Tokens, W, S, C)) return;
    // Builds the longhand name by appending the suffix: "border-top" becomes "border-top-width".
    // Name therefore has to be the shorthand's own property name in the spelling StringIdOf knows.
    SetProperty(StringIdOf(Name + "-width"), V::MakeLength(W, Important));
    SetProperty(StringIdOf(Name + "-style"), V::MakeKeyword(S, Important));
    SetProperty(StringIdOf(Name + "-color"), V::MakeColor(C, Important));
}

// Outline shares the width, style and color parser of a border side, but has one set of longhands
// instead of one for each side.
void TLantraStyle::ParseOutline(TLantraCssTokenSpan Tokens, bool Important)
{
    TLantraCssLength W;
    int32_t S;
    TLantraWebColor C;
    if (!ParseBorderSide(Tokens, W, S, C)) return;
    SetProperty(lsid_outline_width, V::MakeLength(W, Important));
    SetProperty(lsid_outline_style, V::MakeKeyword(S, Important));
    SetProperty(lsid_outline_color, V::MakeColor(C, Important));
}

void TLantraStyle::ParseBorderRadius(TLantraCssTokenSpan Tokens, bool Important)
{
    const int Flags = lfLength | lfPercent | lfNonNegative;
    // Slash equal to the token count means that no slash was found; otherwise it is the index of
    // the first one.
    size_t Slash = Tokens.size();
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (Tokens[i]->IsDelim('/')) {
            Slash = i;
            break;
        }
    TLantraCssLength X[4], Y[4];
    int NX, NY;
    if (Slash == Tokens.size()) {
        if (!(NX = ParseBoxLengths(Tokens, X, Flags, nullptr))) return;
        // Without a slash the same values go to both axes, which makes every corner circular when
        // they are plain lengths.
        SetBoxLengths(lsid_border_top_left_radius_x, X, NX, Important);
        SetBoxLengths(lsid_border_top_left_radius_y, X, NX, Important);
        return;
    }
    // The two halves are expanded independently and may differ in count. "10px 20px / 5px" gives
    // horizontal radii 10, 20, 10, 20, clockwise from the top left, and a vertical radius of 5 at
    // each corner.
    NX = ParseBoxLengths(Tokens.first(Slash), X, Flags, nullptr);
    NY = ParseBoxLengths(Tokens.subspan(Slash + 1), Y, Flags, nullptr);
    // Both halves must be valid before either axis is stored, otherwise the corners would mix new
    // and old radii.
    if (!NX || !NY) return;
    SetBoxLengths(lsid_border_top_left_radius_x, X, NX, Important);
    SetBoxLengths(lsid_border_top_left_radius_y, Y, NY, Important);
}

// Gathers each part into parallel lists, one entry per layer, and stores them only after the last
// layer has parsed. One bad token anywhere therefore discards the whole declaration, including the
// layers before it.
void TLantraStyle::ParseBackground(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important)
{
    const auto Layers = SplitByComma(Tokens);
    TLantraWebColor Color = WebColorTransparent();
    TLantraCssTokenList Images;
    std::vector<TLantraCssLength> Xs, Ys;
    std::vector<TLantraCssSize> Sizes;
    std::vector<int32_t> Repeats, Attachments, Origins, Clips;
    for (size_t l = 0; l < Layers.size(); ++l) {
        const TLantraCssTokenSpan Layer = Layers[l];
        // A color is looked for only in the final layer, because an element has one background
        // color beneath all its images.
        const bool Last = l + 1 == Layers.size();
        bool HasColor = false, HasPos = false, HasRepeat = false, HasAttach = false, HasOrigin = false, HasClip = false;
        TLantraCssTokenPtr Image;
        // Values for parts the layer omits. They are declared inside the loop so that nothing
        // carries over from one layer to the next.
        TLantraCssLength X = TLantraCssLength::FromValue(cssUnitsPercentage, 0), Y = X;
        TLantraCssSize Size = AutoSize;
        int32_t Repeat = 0, Attach = 0, Origin = 1, Clip = 0, K;
        TLantraWebColor LayerColor = WebColorTransparent();
        size_t i = 0;
        while (i < Layer.size()) {
            const TLantraCssToken* T = Layer[i].get();
            // Trial cursor for ParsePositionAndSize, which may consume several tokens. It restarts
            // from i for each token, and i takes it over only on success.
            size_t j = i;
            // Parts may come in any order, but each is taken once. A repeated part fails its own
            // test, drops through the remaining ones and normally ends in the return below. The
            // order of the tests decides who gets a token that several would accept.
            if (!HasColor && Last && ParseColor(T, LayerColor))
                HasColor = true;
            else if (!Image && IsImageToken(*T))
                Image = CloneToken(T);
            else if (!HasPos && ParsePositionAndSize(Layer, j, X, Y, Size)) {
                HasPos = true;
                i = j;
                // The cursor already stands behind the position and size, so the common increment
                // must be skipped or the next token would be lost.
                continue;
            } else if (!HasRepeat && ParseKeyword(T, K, BackgroundRepeatKeywords)) {
                Repeat = K;
                HasRepeat = true;
            } else if (!HasAttach && ParseKeyword(T, K, BackgroundAttachmentKeywords)) {
                Attach = K;
                HasAttach = true;
            } else if (!HasOrigin && ParseKeyword(T, K, BackgroundBoxKeywords)) {
                // The first box keyword sets both origin and clip; a second one, taken by the next
                // branch, replaces only the clip. With "padding-box content-box" the origin stays
                // padding-box and the clip becomes content-box.
                Origin = Clip = K;
                HasOrigin = true;
            } else if (!HasClip && ParseKeyword(T, K, BackgroundBoxKeywords)) {
                Clip = K;
                HasClip = true;
            } else {
                return;
            }
            ++i;
        }
        // The tokens in the list are owned copies, so the stored value does not depend on the
        // lifetime of the parsed input.
        Images.push_back(Image ? std::move(Image) : NoneToken());
        Xs.push_back(X);
        Ys.push_back(Y);
        Sizes.push_back(Size);
        Repeats.push_back(Repeat);
        Attachments.push_back(Attach);
        Origins.push_back(Origin);
        Clips.push_back(Clip);
        if (Last) Color = LayerColor;
    }
    // Every longhand below is written, given or not, so the shorthand resets whatever an earlier
    // declaration had set.
    SetProperty(lsid_background_color, V::MakeColor(Color, Important));
    SetProperty(lsid_background_image, V::MakeTokens(std::move(Images), Important, false));
    // The base URL is kept beside the images because the image tokens are stored as written,
    // without being resolved here.
    SetProperty(lsid_background_image_baseurl, V::MakeString(BaseUrl, Important));
    SetProperty(lsid_background_position_x, V::MakeLengthList(std::move(Xs), Important));
    SetProperty(lsid_background_position_y, V::MakeLengthList(std::move(Ys), Important));
    SetProperty(lsid_background_size, V::MakeSizeList(std::move(Sizes), Important));
    SetProperty(lsid_background_repeat, V::MakeIntList(std::move(Repeats), Important));
    SetProperty(lsid_background_attachment, V::MakeIntList(std::move(Attachments), Important));
    SetProperty(lsid_background_origin, V::MakeIntList(std::move(Origins), Important));
    SetProperty(lsid_background_clip, V::MakeIntList(std::move(Clips), Important));
}

void TLantraStyle::ParseBackgroundImages(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important)
{
    TLantraCssTokenList Images;
    for (const TLantraCssTokenSpan& Layer : SplitByComma(Tokens)) {
        // A url or a gradient with its arguments is a single token, so a layer must have exactly
        // one. Any other count drops the whole list.
        if (Layer.size() != 1) return;
        Images.push_back(CloneToken(Layer[0].get()));
    }
    SetProperty(lsid_background_image, V::MakeTokens(std::move(Images), Important, false));
    SetProperty(lsid_background_image_baseurl, V::MakeString(BaseUrl, Important));
}

void TLantraStyle::ParseBackgroundPositions(TLantraCssTokenSpan Tokens, bool Important)
{
    std::vector<TLantraCssLength> Xs, Ys;
    for (const TLantraCssTokenSpan& Layer : SplitByComma(Tokens)) {
        size_t i = 0;
        TLantraCssLength X, Y;
        // The second test requires the position to use up its layer: trailing tokens make the
        // declaration invalid instead of being ignored.
        if (!ParseBackgroundPosition(Layer, i, X, Y, true) || i != Layer.size()) return;
        Xs.push_back(X);
        Ys.push_back(Y);
    }
    SetProperty(lsid_background_position_x, V::MakeLengthList(std::move(Xs), Important));
    SetProperty(lsid_background_position_y, V::MakeLengthList(std::move(Ys), Important));
}

void TLantraStyle::ParseBackgroundSizes(TLantraCssTokenSpan Tokens, bool Important)
{
    std::vector<TLantraCssSize> Sizes;
    for (const TLantraCssTokenSpan& Layer : SplitByComma(Tokens)) {
        size_t i = 0;
        TLantraCssSize S;
        // As with positions, a size must consume its whole layer, and one failing layer leaves the
        // old list in place.
        if (!ParseBackgroundSize(Layer, i, S) || i != Layer.size()) return;
        Sizes.push_back(S);
    }
    SetProperty(lsid_background_size, V::MakeSizeList(std::move(Sizes), Important));
}

void TLantraStyle::ParseBackgroundKeywordLayers(int32_t Id, TLantraCssTokenSpan Tokens, bool Important)
{
    std::vector<int32_t> L;
    for (const TLantraCssTokenSpan& Layer : SplitByComma(Tokens)) {
        int32_t K;
        // The keyword list is chosen by Id, which lets one method serve repeat, attachment, origin
        // and clip. Each layer contributes the index of its single keyword.
        if (Layer.size() != 1 || !ParseKeyword(Layer[0].get(), K, KeywordListOf(Id).c_str())) return;
        L.push_back(K);
    }
    SetProperty(Id, V::MakeIntList(std::move(L), Important));
}

void TLantraStyle::ParseListStyle(TLantraCssTokenSpan Tokens, const std::string& BaseUrl, bool Important)
{
    // Defaults for omitted parts; Position 1 is outside in the list used below.
    int32_t Type = 2, Position = 1, K;
    std::string Image;
    bool HasType = false, HasPos = false, HasImage = false;
    int Nones = 0;
    for (const auto& TP : Tokens) {
        const TLantraCssToken* T = TP.get();
        // The word none may mean the type or the image, and which one is known only when all
        // tokens have been seen. It is therefore counted here, ahead of the type keywords, and
        // settled after the loop.
        if (IdentText(T) == "none")
            ++Nones;
        else if (!HasType && ParseKeyword(T, K, ListStyleTypeKeywords)) {
            Type = K;
            HasType = true;
        } else if (!HasPos && ParseKeyword(T, K, "inside;outside")) {
            Position = K;
            HasPos = true;
        } else if (!HasImage && ParseImageUrl(T, Image))
            HasImage = true;
        else
            return;
    }
    // A single none goes to whichever part is missing. "none inside" sets type 0 and leaves the
    // image empty; with a type given, none stands for the image, which is empty already. If both
    // are given it has no part left to fill and the value is rejected.
    if (Nones == 1) {
        if (HasType && HasImage) return;
        if (!HasType) Type = 0;
    } else if (Nones == 2) {
        // Two nones claim both the type and the image, so neither may also be given explicitly.
        if (HasType || HasImage) return;
        Type = 0;
    } else if (Nones > 2) {
        return;
    }
    SetProperty(lsid_list_style_type, V::MakeKeyword(Type, Important));
    SetProperty(lsid_list_style_position, V::MakeKeyword(Position, Important));
    SetProperty(lsid_list_style_image, V::MakeString(Image, Important));
    SetProperty(lsid_list_style_image_baseurl, V::MakeString(BaseUrl, Important));
}

void TLantraStyle::ParseFont(TLantraCssTokenSpan Tokens, bool Important)
{
    int32_t Style = 0, Variant = 0;
    // The size default matters only for the single-token form below; in the general form a size is
    // mandatory and overwrites it.
    TLantraCssLength Weight = TLantraCssLength::FromKeyword(0), Size = TLantraCssLength::FromKeyword(3);
    TLantraCssLength LineHeight = TLantraCssLength::FromKeyword(0);
    std::string Family;
    // A lone string or system font word is kept as the family name, and the other five longhands
    // receive their defaults.
    if (Tokens.size() == 1 &&
        (Tokens[0]->Kind == ctString ||
         (Tokens[0]->Kind == ctIdent &&
          IsKeyword(Tokens[0]->Text, "caption;icon;menu;message-box;small-caption;status-bar")))) {
        Family = Tokens[0]->Text;
    } else {
        size_t i = 0;
        // Moves i past the optional style, variant and weight, so that it stands on the size, the
        // first mandatory part.
        ParseFontPrefix(Tokens, i, Style, Variant, Weight);
        if (!ParseLength(TokenAt(Tokens, i), Size, lfLength | lfPercent | lfNonNegative, FontSizeKeywords)) return;
        ++i;
        if (DelimChar(TokenAt(Tokens, i)) == '/') {
            // Line height also accepts a plain number, which the size does not. In "12px/1.5
            // Arial" the slash is at i and 1.5 at i + 1, so advancing by two reaches the family.
            if (!ParseLength(TokenAt(Tokens, i + 1), LineHeight, lfLength | lfPercent | lfNumber, "normal")) return;
            i += 2;
        }
        if (!ParseFontFamily(Tokens, i, Family)) return;
    }
    SetProperty(lsid_font_style, V::MakeKeyword(Style, Important));
    SetProperty(lsid_font_variant, V::MakeKeyword(Variant, Important));
    SetProperty(lsid_font_weight, V::MakeLength(Weight, Important));
    SetProperty(lsid_font_size, V::MakeLength(Size, Important));
    SetProperty(lsid_line_height, V::MakeLength(LineHeight, Important));
    SetProperty(lsid_font_family, V::MakeString(Family, Important));
}

void TLantraStyle::ParseTextDecoration(TLantraCssTokenSpan Tokens, bool Important)
{
    // Unlike most methods here, this one stores while it reads. The line is reset first, so a
    // value with only a color or a style still clears earlier lines.
    SetProperty(lsid_text_decoration_line, V::MakeKeyword(0, Important));
    bool HasColor = false, HasThickness = false, HasStyle = false, LineNamed = false;
    int32_t Bits = 0;
    bool HasLineList = false;
    for (const auto& TP : Tokens) {
        const TLantraCssToken* T = TP.get();
        TLantraWebColor C;
        TLantraCssLength L;
        int32_t K;
        if (ParseColorOrAuto(T, C)) {
            SetProperty(lsid_text_decoration_color, V::MakeColor(C, Important));
            HasColor = true;
        } else if (ParseLength(T, L, lfLength | lfPercent | lfNonNegative, "auto;from-font")) {
            SetProperty(lsid_text_decoration_thickness, V::MakeLength(L, Important));
            HasThickness = true;
        } else if (ParseKeyword(T, K, "solid;double;dotted;dashed;wavy")) {
            SetProperty(lsid_text_decoration_style, V::MakeKeyword(K, Important));
            HasStyle = true;
        } else {
            // Whatever is not a color, thickness or style ends up here. The word none and unknown
            // words add no bit, but they still count as a line list.
            HasLineList = true;
            K = KeywordIndex(IdentText(T), "none;underline;overline;line-through");
            if (K >= 1) {
                // Each line kind has its own bit: underline 1, overline 2, line-through 4.
                // "underline line-through" gives 1 | 4 = 5, and repeating a word changes nothing.
                Bits |= 1 << (K - 1);
                LineNamed = true;
            }
        }
    }
    if (HasLineList) SetProperty(lsid_text_decoration_line, V::MakeKeyword(Bits, Important));
    // Omitted parts depend on whether a real line was named. "underline" gets the current color,
    // automatic thickness and a solid style, whereas "none" makes all three inherit.
    if (!HasColor) {
        if (LineNamed)
            SetProperty(lsid_text_decoration_color, V::MakeColor(WebColorCurrentColor(), Important));
        else
            SetInherit(lsid_text_decoration_color, Important);
    }
    if (!HasThickness) {
        if (LineNamed)
            SetProperty(lsid_text_decoration_thickness, V::MakeLength(TLantraCssLength::FromKeyword(0), Important));
        else
            SetInherit(lsid_text_decoration_thickness, Important);
    }
    if (!HasStyle) {
        if (LineNamed)
            SetProperty(lsid_text_decoration_style, V::MakeKeyword(0, Important));
        else
            SetInherit(lsid_text_decoration_style, Important);
    }
}

// Stores only the parts that are present; an omitted color or style is left untouched.
void TLantraStyle::ParseTextEmphasis(TLantraCssTokenSpan Tokens, bool Important)
{
    std::string Words;
    for (const auto& TP : Tokens) {
        TLantraWebColor C;
        if (ParseColorOrAuto(TP.get(), C)) {
            SetProperty(lsid_text_emphasis_color, V::MakeColor(C, Important));
        } else {
            // Words that are not colors are joined by single spaces in their given order, so
            // "filled red dot" stores the style "filled dot" and the color red.
            if (!Words.empty()) Words += ' ';
            Words += TP->Text;
        }
    }
    if (!Words.empty()) SetProperty(lsid_text_emphasis_style, V::MakeString(Words, Important));
}

void TLantraStyle::ParseFlex(TLantraCssTokenSpan Tokens, bool Important)
{
    const char* BasisKw = "auto;content;fit-content;min-content;max-content";
    const int BasisFlags = lfLength | lfPercent | lfNonNegative;
    auto IsNum = [](const TLantraCssToken* T) { return T && T->Kind == ctNumber && T->Number >= 0; };
    // Plain numbers are refused as a basis, because in the one- and two-value forms a number must
    // mean grow or shrink. The unitless zero of the three-value form has its own branch.
    auto Basis = [&](const TLantraCssToken* T, TLantraCssLength& L) {
        return T && T->Kind != ctNumber && ParseLength(T, L, BasisFlags, BasisKw);
    };
    const TLantraCssLength Auto = TLantraCssLength::FromKeyword(0);
    // Starting values for omitted parts: "2" becomes 2 1 0%, and "100px" becomes 1 1 100px.
    float Grow = 1, Shrink = 1;
    TLantraCssLength B = TLantraCssLength::FromValue(cssUnitsPercentage, 0);
    // T1 and T2 are used only in the cases whose token count guarantees that they exist.
    const TLantraCssToken* T0 = TokenAt(Tokens, 0);
    const TLantraCssToken* T1 = TokenAt(Tokens, 1);
    const TLantraCssToken* T2 = TokenAt(Tokens, 2);
    switch (Tokens.size()) {
    case 1: {
        // The special words replace all three parts: initial gives 0 1 auto, auto gives 1 1 auto
        // and none gives 0 0 auto. Other words, such as content, go on to the basis test.
        const int32_t Id = T0->Kind == ctIdent ? StringIdOf(T0->Text) : -1;
        if (Id == lsid_initial) {
            Grow = 0;
            Shrink = 1;
            B = Auto;
        } else if (Id == lsid_auto) {
            B = Auto;
        } else if (Id == lsid_none) {
            Grow = 0;
            Shrink = 0;
            B = Auto;
        } else if (IsNum(T0))
            Grow = T0->Number;
        else if (!Basis(T0, B))
            return;
        break;
    }
    case 2:
        // Two numbers are grow and shrink. With one number and a basis, in either order, the
        // number is grow and shrink stays 1, so "100px 2" gives 2 1 100px.
        if (IsNum(T0) && IsNum(T1)) {
            Grow = T0->Number;
            Shrink = T1->Number;
        } else if (IsNum(T0) && Basis(T1, B))
            Grow = T0->Number;
        else if (Basis(T0, B) && IsNum(T1))
            Grow = T1->Number;
        else
            return;
        break;
    case 3:
        // Must come before the general test, since Basis rejects numbers. "1 1 0" gets a basis of
        // 0px, not the 0% that "1" gets, while "1 1 5" matches no branch and is dropped.
        if (IsNum(T0) && IsNum(T1) && T2->Kind == ctNumber && T2->Number == 0) {
            Grow = T0->Number;
            Shrink = T1->Number;
            B = TLantraCssLength::FromValue(cssUnitsPx, 0);
        } else if (IsNum(T0) && IsNum(T1) && Basis(T2, B)) {
            Grow = T0->Number;
            Shrink = T1->Number;
        } else if (Basis(T0, B) && IsNum(T1) && IsNum(T2)) {
            Grow = T1->Number;
            Shrink = T2->Number;
        } else {
            return;
        }
        break;
    default:
        return;
    }
    SetProperty(lsid_flex_grow, V::MakeNumber(Grow, Important));
    SetProperty(lsid_flex_shrink, V::MakeNumber(Shrink, Important));
    SetProperty(lsid_flex_basis, V::MakeLength(B, Important));
}

void TLantraStyle::ParseFlexFlow(TLantraCssTokenSpan Tokens, bool Important)
{
    int32_t Dir = 0, Wrap = 0, K;
    bool HasDir = false, HasWrap = false;
    for (const auto& TP : Tokens) {
        // The two keyword sets do not overlap, so the order is free: "wrap column" gives direction
        // 2 and wrap 1. A second direction or wrap word matches neither test and rejects the
        // value.
        if (!HasDir && ParseKeyword(TP.get(), K, "row;row-reverse;column;column-reverse")) {
            Dir = K;
            HasDir = true;
        } else if (!HasWrap && ParseKeyword(TP.get(), K, "nowrap;wrap;wrap-reverse")) {
            Wrap = K;
            HasWrap = true;
        } else
            return;
    }
    SetProperty(lsid_flex_direction, V::MakeKeyword(Dir, Important));
    SetProperty(lsid_flex_wrap, V::MakeKeyword(Wrap, Important));
}

void TLantraStyle::ParseGridLineShorthand(int32_t Id, TLantraCssTokenSpan Tokens, bool Important)
{
    const int32_t Start = Id == lsid_grid_column ? lsid_grid_column_start : lsid_grid_row_start;
    const int32_t End = Id == lsid_grid_column ? lsid_grid_column_end : lsid_grid_row_end;
    for (size_t i = 0; i < Tokens.size(); ++i)
        if (Tokens[i]->IsDelim('/')) {
            // A slash needs something on both sides; otherwise neither line is set.
            if (i == 0 || i + 1 == Tokens.size()) return;
            // Each half goes back through ParseProperty under its longhand id, so the grid line
            // syntax is not repeated here. For "2 / 4" the start receives "2" and the end "4".
            ParseProperty(Start, Tokens.first(i), std::string(), Important);
            ParseProperty(End, Tokens.subspan(i + 1), std::string(), Important);
            return;
        }
    if (Tokens.empty()) return;
    ParseProperty(Start, Tokens, std::string(), Important);
    // Without a slash the end line is reset to keyword 0, so an end set by an earlier declaration
    // does not survive. "span 2" goes whole to the start line.
    SetProperty(End, V::MakeLength(TLantraCssLength::FromKeyword(0), Important));
}

} // namespace lantra
