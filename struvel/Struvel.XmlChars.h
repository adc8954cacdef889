#pragma once
// What every XML reader of ours shares, strict or forgiving: the five predefined entities
// (XML 1.0, 4.6), for names held in UTF-8 or UTF-16.

#include <string_view>

namespace tallyra {

// The character a predefined entity name stands for (exact case), or 0 for any other name.
template <typename TChar> char XmlPredefinedEntity(std::basic_string_view<TChar> Name)
{
    static constexpr struct {
        char N[5];
        char C;
    } Table[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''},
    };
    for (const auto& E : Table) {
        const std::string_view N(E.N);
        if (N.size() != Name.size()) continue;
        bool Same = true;
        for (size_t i = 0; i < N.size() && Same; ++i) Same = static_cast<TChar>(N[i]) == Name[i];
        if (Same) return E.C;
    }
    return 0;
}

} // namespace tallyra
