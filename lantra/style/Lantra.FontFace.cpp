/*
 * Turns the contents of an @font-face block into a registry entry and, separately, finds a family
 * name in raw font bytes. ParseFontFace splits the block into declarations, hands the src value to
 * ParseFontFaceSources and returns null unless both a family and a source came out.
 * ReadFontFamilyName shares only the namespace with that path: it walks the big-endian table
 * directory and then the name records, testing each position against the buffer size before
 * reading there.
 */
#include "Lantra.FontFace.h"

#include <cmath>

#include "Lantra.TextSegmentation.h"
#include "Lantra.Types.h"

namespace lantra {

std::string UnquoteFontText(const std::string& T)
{
    // The size test keeps a lone quote character from counting as both opener and closer.
    if (T.size() > 1 && (T.front() == '\'' || T.front() == '"') && T.back() == T.front())
        return T.substr(1, T.size() - 2);
    return T;
}

// For url(a.woff2) format("woff2"), url(a.ttf) this appends {a.woff2, woff2} and then {a.ttf,
// empty}. Tokens that do not start a URL are stepped over one by one.
void ParseFontFaceSources(TLantraCssTokenSpan V, std::vector<TLantraFontFaceSrc>& Sources)
{
    size_t i = 0;
    while (i < V.size()) {
        std::string Url;
        const TLantraCssToken& T = *V[i];
        if (T.Kind == ctUrl)
            Url = T.Text;
        else if (T.Kind == ctFunctionValue && SameTextAscii(T.Text, "url") && !T.Children.empty())
            Url = UnquoteFontText(T.Children[0]->Text);
        else {
            ++i;
            continue;
        }
        ++i;
        while (i < V.size() && V[i]->Kind == ctWhitespace) ++i;
        std::string Format;
        if (i < V.size() && V[i]->Kind == ctFunctionValue && SameTextAscii(V[i]->Text, "format") &&
            !V[i]->Children.empty()) {
            Format = LowerCaseAscii(UnquoteFontText(V[i]->Children[0]->Text));
            ++i;
        }
        Sources.push_back({Url, Format});
        while (i < V.size() && !V[i]->IsDelim(',')) ++i;
        // Commas inside a function sit in its Children, so the one found here separates two
        // sources.
        if (i < V.size()) ++i;
    }
}

std::unique_ptr<TLantraFontFaceEntry> ParseFontFace(TLantraCssTokenSpan Block, const std::string& BaseUrl)
{
    TLantraCssRawDeclarationList Decls;
    TLantraCssRawRuleList Nested;
    ParseListOfDeclarations(Block, Decls, Nested);
    auto E = std::make_unique<TLantraFontFaceEntry>();
    E->BaseUrl = BaseUrl;
    for (const TLantraCssRawDeclaration& D : Decls) {
        const std::string Name = LowerCaseAscii(D.Name);
        const TLantraCssTokenList& V = D.Value;
        if (Name == "font-family" && !V.empty()) {
            E->Family = UnquoteFontText(V[0]->Text);
            // An unquoted name such as Open Sans arrives as several identifiers; they are joined
            // by single spaces whatever whitespace stood between them.
            if (V[0]->Kind == ctIdent) {
                for (size_t k = 1; k < V.size(); ++k) {
                    if (V[k]->Kind == ctWhitespace) continue;
                    if (V[k]->Kind != ctIdent) break;
                    E->Family += " " + V[k]->Text;
                }
            }
        } else if (Name == "src") {
            ParseFontFaceSources(V, E->Sources);
        } else if (Name == "font-weight" && !V.empty()) {
            const std::string T = LowerCaseAscii(V[0]->Text.empty() ? V[0]->Source : V[0]->Text);
            int32_t W = 0;
            if (T == "normal")
                W = 400;
            else if (T == "bold")
                W = 700;
            else if (V[0]->Kind == ctNumber && V[0]->Number >= 1 && V[0]->Number <= 1000)
                W = static_cast<int32_t>(std::nearbyint(V[0]->Number));
            // W is still 0 for a value that was not understood, which leaves the weight as it was:
            // 400 unless an earlier declaration set it.
            if (W >= 1 && W <= 1000) E->Weight = W;
        } else if (Name == "font-style" && !V.empty()) {
            const std::string T = LowerCaseAscii(V[0]->Text);
            E->Style = (T == "italic" || T == "oblique") ? 1 : 0;
        }
    }
    if (E->Family.empty() || E->Sources.empty()) return nullptr;
    return E;
}

namespace {

// Big-endian read without a bounds check: the caller must know that At + 1 lies inside the buffer.
uint16_t U16(const uint8_t* D, size_t At)
{
    return static_cast<uint16_t>((D[At] << 8) | D[At + 1]);
}
uint32_t U32(const uint8_t* D, size_t At)
{
    return (uint32_t(U16(D, At)) << 16) | U16(D, At + 2);
}

} // namespace

// OpenType, "name" table: the first Windows Unicode BMP family record wins over a Macintosh Roman one.
std::string ReadFontFamilyName(const uint8_t* D, size_t Size)
{
    std::string Result;
    if (!D || Size <= 11) return Result;
    const size_t Tables = U16(D, 4);
    size_t N = 0;
    for (size_t t = 0; t < Tables; ++t) {
        // Directory records of 16 bytes follow a 12-byte header, so record 2 starts at byte 44.
        const size_t Rec = 12 + 16 * t;
        if (Rec + 16 > Size) return Result;
        if (D[Rec] == 'n' && D[Rec + 1] == 'a' && D[Rec + 2] == 'm' && D[Rec + 3] == 'e') {
            N = U32(D, Rec + 8);
            break;
        }
    }
    if (N == 0 || Size < N + 6) return Result;
    const size_t Count = U16(D, N + 2);
    const size_t Storage = U16(D, N + 4);
    for (size_t j = 0; j < Count; ++j) {
        const size_t Rec = N + 6 + 12 * j;
        if (Rec + 12 > Size) break;
        const uint16_t Platform = U16(D, Rec), Encoding = U16(D, Rec + 2), NameId = U16(D, Rec + 6);
        const size_t Len = U16(D, Rec + 8), Off = U16(D, Rec + 10);
        if (NameId != 1) continue;
        // A string's offset counts from the storage area, whose own offset counts from the start
        // of the table.
        const size_t Start = N + Storage + Off;
        // Subtracting only after Start is known to be within Size keeps the unsigned difference
        // from wrapping.
        if (Start > Size || Len > Size - Start) continue;
        if (Platform == 3 && Encoding == 1) {
            // UTF-16BE, surrogate pairs joined, written as UTF-8.
            std::string R;
            for (size_t k = 0; k + 1 < Len; k += 2) {
                uint32_t C = U16(D, Start + k);
                if (C >= 0xD800 && C <= 0xDBFF && k + 3 < Len) {
                    const uint32_t Lo = U16(D, Start + k + 2);
                    if (Lo >= 0xDC00 && Lo <= 0xDFFF) {
                        // For example D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
                        C = 0x10000 + ((C - 0xD800) << 10) + (Lo - 0xDC00);
                        k += 2;
                    }
                }
                AppendUtf8(R, (C >= 0xD800 && C <= 0xDFFF) ? 0xFFFD : C);
            }
            return R;
        }
        // Only remembered, not returned, because a Windows record may still follow.
        if (Platform == 1 && Encoding == 0 && Result.empty())
            Result.assign(reinterpret_cast<const char*>(D + Start), Len);
    }
    return Result;
}

} // namespace lantra
