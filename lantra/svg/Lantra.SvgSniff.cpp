/*
 * Decides from the leading bytes whether a text is an SVG document, without building a tree.
 * LooksLikeSvgBuffer turns away null and empty input and hands a view of the start to
 * LooksLikeSvg. That steps over a byte order mark, white space, processing instructions, comments
 * and a DOCTYPE until it meets the first real tag.
 */
#include "Lantra.SvgSniff.h"

#include <algorithm>

namespace lantra {

namespace {
inline char Lower(char C)
{
    return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C;
}
} // namespace

bool LooksLikeSvg(std::string_view T)
{
    const size_t N = T.size();
    if (N <= 3) return false;
    size_t P = T.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    for (;;) {
        while (P < N && static_cast<unsigned char>(T[P]) <= 0x20) ++P;
        if (P + 4 <= N && T[P] == '<' && Lower(T[P + 1]) == 's' && Lower(T[P + 2]) == 'v' && Lower(T[P + 3]) == 'g')
            return true;
        // P is at most N here, since the check at the loop's end leaves when a skip ran past the
        // text, so the unsigned subtraction cannot wrap.
        if (N - P < 2 || T[P] != '<') return false;
        if (T[P + 1] == '?') {
            const size_t End = T.find("?>", P + 2);
            P = End == std::string_view::npos ? N + 2 : End + 2;
        } else if (T[P + 1] == '!' && P + 4 <= N && T.compare(P + 2, 2, "--") == 0) {
            const size_t End = T.find("-->", P + 4);
            P = End == std::string_view::npos ? N + 1 : End + 3;
        } else if (T[P + 1] == '!') {
            P += 2;
            int Brackets = 0;
            bool Closed = false;
            // Quoted strings and comments are jumped whole and brackets are counted, so in
            // <!DOCTYPE svg [<!ENTITY a 'x>y'>]> neither inner > ends the declaration.
            while (P < N) {
                const char C = T[P];
                if (C == '"' || C == '\'') {
                    const size_t End = T.find(C, P + 1);
                    P = End == std::string_view::npos ? N : End + 1;
                } else if (C == '<' && T.compare(P, 4, "<!--") == 0) {
                    const size_t End = T.find("-->", P + 4);
                    P = End == std::string_view::npos ? N : End + 3;
                } else if (C == '[') {
                    ++Brackets;
                    ++P;
                } else if (C == ']') {
                    if (Brackets > 0) --Brackets;
                    ++P;
                } else if (C == '>' && Brackets == 0) {
                    ++P;
                    Closed = true;
                    break;
                } else {
                    ++P;
                }
            }
            if (!Closed) return false;
        } else {
            return false;
        }
        if (P >= N) return false;
    }
}

bool LooksLikeSvgBuffer(const uint8_t* Bytes, int Count)
{
    if (!Bytes || Count <= 0) return false;
    return LooksLikeSvg(std::string_view(reinterpret_cast<const char*>(Bytes), std::min(Count, 4096)));
}

} // namespace lantra
