/*
 * Splits URL text into parts, joins parts back into text and resolves a reference against a base.
 * Parse peels the parts off from the left and leaves the path as the remainder; Build writes the
 * text anew from given parts. Resolve takes two parsed URLs, picks each part from one or the
 * other, merges relative paths through MergePath and cleans rooted ones with RemoveDotSegments. No
 * function here reports failure: odd input simply ends up in some part, mostly the path.
 */
#include "Lantra.Url.h"

#include <algorithm>

#include "Lantra.Types.h"

namespace lantra {

bool IsSchemeChar(char C)
{
    return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '+' || C == '-' ||
           C == '.';
}

bool StartsWithSlash(std::string_view Text)
{
    return !Text.empty() && Text[0] == '/';
}

TLantraUrl TLantraUrl::Parse(std::string_view Text)
{
    TLantraUrl U;
    U.Url = Text;
    std::string_view Rest = Text;
    const size_t Colon = Rest.find(':');
    // A "/", "?" or "#" before the colon fails the test, so "/a:b" is all path.
    if (Colon != std::string_view::npos && Colon > 0 && std::all_of(Rest.begin(), Rest.begin() + Colon, IsSchemeChar)) {
        U.Scheme = Rest.substr(0, Colon);
        Rest.remove_prefix(Colon + 1);
    }
    if (Rest.starts_with("//")) {
        Rest.remove_prefix(2);
        // Without a delimiter find_first_of gives npos, which min turns into the rest of the text.
        const size_t End = std::min(Rest.find_first_of("/?#"), Rest.size());
        U.Authority = Rest.substr(0, End);
        Rest.remove_prefix(End);
    }
    // The fragment is cut off before the query is sought, so in "a#b?c" the "?c" stays in the
    // fragment "b?c".
    if (const size_t Hash = Rest.find('#'); Hash != std::string_view::npos) {
        U.Fragment = Rest.substr(Hash + 1);
        Rest = Rest.substr(0, Hash);
    }
    if (const size_t Question = Rest.find('?'); Question != std::string_view::npos) {
        U.Query = Rest.substr(Question + 1);
        Rest = Rest.substr(0, Question);
    }
    U.Path = Rest;
    return U;
}

TLantraUrl TLantraUrl::Build(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                             std::string_view Query, std::string_view Fragment)
{
    TLantraUrl U;
    U.Scheme = Scheme;
    U.Authority = Authority;
    U.Path = Path;
    U.Query = Query;
    U.Fragment = Fragment;
    if (!Scheme.empty()) U.Url.append(Scheme).append(":");
    if (!Authority.empty()) U.Url.append("//").append(Authority);
    U.Url.append(Path);
    if (!Query.empty()) U.Url.append("?").append(Query);
    if (!Fragment.empty()) U.Url.append("#").append(Fragment);
    return U;
}

std::string PercentDecode(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (size_t i = 0; i < Text.size(); ++i) {
        const char C = Text[i];
        if (C == '%' && i + 2 < Text.size() && HexDigitValue(Text[i + 1]) >= 0 && HexDigitValue(Text[i + 2]) >= 0) {
            Out += static_cast<char>(HexDigitValue(Text[i + 1]) * 16 + HexDigitValue(Text[i + 2]));
            i += 2;
        } else {
            Out += C == '+' ? ' ' : C;
        }
    }
    return Out;
}

std::string UrlDirectory(std::string_view Path)
{
    const size_t Slash = Path.rfind('/');
    return Slash == std::string_view::npos ? std::string(".") : std::string(Path.substr(0, Slash + 1));
}

std::string JoinPath(std::string_view Directory, std::string_view Relative)
{
    std::string R(Directory);
    if (!Directory.empty() && Directory.back() != '/' && !Relative.empty()) R += '/';
    R += Relative;
    return R;
}

std::string MergePath(std::string_view BasePath, std::string_view RefPath)
{
    if (StartsWithSlash(RefPath)) return std::string(RefPath);
    return JoinPath(UrlDirectory(BasePath), RefPath);
}

std::string RemoveDotSegments(std::string_view Path)
{
    std::string Out;
    // Each segment is written with a slash in front, so a path without a leading "/" would gain
    // one; Resolve calls this for rooted paths only. "/a/b/../c" grows to "/a/b", is cut to "/a"
    // and ends as "/a/c".
    size_t Start = StartsWithSlash(Path) ? 1 : 0;
    for (;;) {
        const size_t Slash = Path.find('/', Start);
        const bool Last = Slash == std::string_view::npos;
        const std::string_view Segment = Path.substr(Start, Last ? std::string_view::npos : Slash - Start);
        if (Segment == "..") {
            const size_t Cut = Out.rfind('/');
            if (Cut != std::string::npos) Out.resize(Cut);
            // A final dot segment names a directory, so "/a/b/.." gives "/a/" and "/.." gives "/".
            if (Last) Out += '/';
        } else if (Segment == ".") {
            if (Last) Out += '/';
        } else {
            Out.append("/").append(Segment);
        }
        if (Last) break;
        Start = Slash + 1;
    }
    return Out;
}

TLantraUrl TLantraUrl::Resolve(const TLantraUrl& Base, const TLantraUrl& Ref)
{
    std::string P = Ref.Path;
    if (Ref.HasAuthority() && StartsWithSlash(P) && P.find("/.") != std::string::npos) P = RemoveDotSegments(P);
    // An unchanged reference is returned as it is, which keeps its original text in Url.
    if (Ref.HasScheme()) return P == Ref.Path ? Ref : Build(Ref.Scheme, Ref.Authority, P, Ref.Query, Ref.Fragment);
    if (Ref.HasAuthority()) return Build(Base.Scheme, Ref.Authority, P, Ref.Query, Ref.Fragment);
    if (!Ref.HasPath())
        return Build(Base.Scheme, Base.Authority, Base.Path, Ref.HasQuery() ? Ref.Query : Base.Query, Ref.Fragment);
    if (StartsWithSlash(Ref.Path))
        return Build(Base.Scheme, Base.Authority, RemoveDotSegments(Ref.Path), Ref.Query, Ref.Fragment);
    std::string Merged = Base.HasAuthority() && !Base.HasPath() ? "/" + Ref.Path : MergePath(Base.Path, Ref.Path);
    if (StartsWithSlash(Merged)) Merged = RemoveDotSegments(Merged);
    return Build(Base.Scheme, Base.Authority, Merged, Ref.Query, Ref.Fragment);
}

} // namespace lantra
