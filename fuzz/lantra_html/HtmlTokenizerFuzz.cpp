// Fuzz target of the HTML tokenizer in each text state the tree builder can switch it to, with and
// without CDATA sections: it must end, emit at most a few tokens per input byte, and give
// well-formed UTF-8 in every token.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Lantra.HtmlTokenizer.h"
#include "Lantra.TextSegmentation.h"

using namespace lantra;

namespace {

bool WellFormed(std::string_view S)
{
    return SanitizeUtf8(S) == S;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    if (Size == 0) return 0;
    const auto State = static_cast<TLantraTokenizerState>(Data[0] % 5); // tsData .. tsPlaintext
    const bool Cdata = (Data[0] & 0x80) != 0;
    const std::string_view Text(reinterpret_cast<const char*>(Data + 1), Size - 1);
    TLantraTokenizer Tok(Text);
    Tok.SetState(State);
    Tok.SetAllowCdata(Cdata);
    TLantraToken T;
    size_t Count = 0;
    while (Tok.NextToken(T) && T.Kind != tkEndOfFile) {
        if (++Count > 4 * Text.size() + 4) __builtin_trap();
        if (!WellFormed(T.Data) || !WellFormed(T.Name) || !WellFormed(T.PublicId) || !WellFormed(T.SystemId))
            __builtin_trap();
        for (const TLantraHtmlAttribute& A : T.Attributes)
            if (A.Name.empty() || !WellFormed(A.Name) || !WellFormed(A.Value)) __builtin_trap();
    }
    // End of input is sticky.
    if (!Tok.NextToken(T) || T.Kind != tkEndOfFile) __builtin_trap();
    return 0;
}
