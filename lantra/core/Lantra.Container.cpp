/*
 * Supplies default behaviour for a host: an image size without a ratio, no animations, a text
 * splitter and a caret search. SplitText hands its pieces to the callback in text order, and
 * joined together they give the text back. NearestCharIndex relies on the host's TextWidth for its
 * measuring.
 */
#include "Lantra.Container.h"

#include <cmath>

#include "Lantra.TextSegmentation.h"

namespace lantra {

void TLantraContainer::GetImageSizeEx(const std::string& Url, const std::string& BaseUrl, TLantraSizeF& Size,
                                      bool& HasRatio, float& Ratio)
{
    Size = {};
    HasRatio = false;
    Ratio = 0;
    GetImageSize(Url, BaseUrl, Size);
}

TLantraAnimationCursorBase* TLantraContainer::StartTimedAnimation(TLantraElement*,
                                                                  std::unique_ptr<TLantraAnimTimelineBase> Timeline)
{
    Timeline.reset();
    return nullptr;
}

std::unique_ptr<TLantraAnimTimelineBase> TLantraContainer::GetSvgImage(const std::string&, const std::string&)
{
    return nullptr;
}

namespace {

bool IsSplitSpace(uint32_t C)
{
    return C == ' ' || C == '\t' || C == '\n' || C == '\r' || C == '\f';
}

} // namespace

void TLantraContainer::SplitText(const std::string& Text, const TLantraSplitTextCallback& Callback)
{
    std::string Word;
    uint8_t WordClass = 0;
    uint32_t Prev = 0;
    auto Flush = [&] {
        if (!Word.empty()) Callback(Word, false);
        Word.clear();
    };
    size_t Pos = 0;
    while (Pos < Text.size()) {
        const size_t Start = Pos;
        const uint32_t C = DecodeUtf8At(Text, Pos);
        if (IsSplitSpace(C)) {
            Flush();
            // A run of spaces and tabs becomes one piece, while each line break or form feed is a
            // piece of its own.
            if (C == ' ' || C == '\t')
                while (Pos < Text.size() && (Text[Pos] == ' ' || Text[Pos] == '\t')) ++Pos;
            Callback(Text.substr(Start, Pos - Start), true);
            Prev = C;
            continue;
        }
        // U+200B allows a break without being white space, so it stays at the end of the word it
        // closes.
        if (C == 0x200B) {
            Word.append(Text, Start, Pos - Start);
            Flush();
            Prev = C;
            continue;
        }
        const uint8_t K = WideCharClass(C);
        if (!Word.empty() && !IsNoBreakBefore(C) && !IsOpeningPunctuation(Prev) &&
            (K != WordClass || (K == 2 && !HangulJoins(Prev, C))))
            Flush();
        // A mark that may not start a line joins the word without changing its class, so the next
        // character is still compared with the text before the mark.
        if (Word.empty() || !IsNoBreakBefore(C)) WordClass = K;
        Word.append(Text, Start, Pos - Start);
        if (WordClass == 1 && !IsOpeningPunctuation(C)) {
            // Peek is a copy, so looking ahead leaves Pos where it is.
            size_t Peek = Pos;
            const uint32_t N = Pos < Text.size() ? DecodeUtf8At(Text, Peek) : 0;
            if (!IsNoBreakBefore(N)) Flush();
        }
        Prev = C;
    }
    Flush();
}

int32_t TLantraContainer::NearestCharIndex(const std::string& Text, TLantraFontHandle Font, float X)
{
    // Starts from offset 0, whose prefix width is 0. The strict comparison below keeps the earlier
    // offset on a tie: with one-byte characters 10 wide, X = 15 gives 1.
    float Best = std::fabs(X);
    int32_t Index = 0;
    size_t Pos = 0;
    while (Pos < Text.size()) {
        DecodeUtf8At(Text, Pos);
        const float D = std::fabs(X - TextWidth(Text.substr(0, Pos), Font));
        if (D < Best) {
            Best = D;
            Index = static_cast<int32_t>(Pos);
        }
    }
    return Index;
}

} // namespace lantra
