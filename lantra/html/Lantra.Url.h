#pragma once
// URLs split into six parts and resolved after RFC 3986 (5.2), on bytes; nothing is normalised
// beyond dot-segment removal. Differences from the RFC's strict resolution: dot segments are only
// removed from paths beginning with "/", a reference with a scheme keeps its path unless it also
// has an authority, the base fragment is never inherited, and an empty part counts as absent.

#include <string>
#include <string_view>

namespace lantra {

struct TLantraUrl {
    std::string Url; // the whole text
    std::string Scheme; // without ":"
    std::string Authority; // without "//"
    std::string Path;
    std::string Query; // without "?"
    std::string Fragment; // without "#"

    bool HasScheme() const { return !Scheme.empty(); }
    bool HasAuthority() const { return !Authority.empty(); }
    bool HasPath() const { return !Path.empty(); }
    bool HasQuery() const { return !Query.empty(); }

    static TLantraUrl Parse(std::string_view Text);
    static TLantraUrl Build(std::string_view Scheme, std::string_view Authority, std::string_view Path,
                            std::string_view Query, std::string_view Fragment);
    static TLantraUrl Resolve(const TLantraUrl& Base, const TLantraUrl& Reference);
};

// "%hh" (either case) to its byte, "+" to a space; any other "%" stays.
std::string PercentDecode(std::string_view Text);
// The path up to and including its last "/", or "." without one.
std::string UrlDirectory(std::string_view Path);
std::string JoinPath(std::string_view Directory, std::string_view Relative);
std::string MergePath(std::string_view BasePath, std::string_view RefPath);
// RFC 3986, 5.2.4, for a path that begins with "/".
std::string RemoveDotSegments(std::string_view Path);
bool IsSchemeChar(char C);
bool StartsWithSlash(std::string_view Text);

} // namespace lantra
