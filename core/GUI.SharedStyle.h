#pragma once
// The small text resources of the program's pages (inline SVG icons) and the icon-and-text
// blocks of statistic lines built from them.

#include <string>

namespace tallyra {

// The RCDATA resource of that name as text, trimmed; empty when the program has none (always so in
// the host build).
std::string LoadResourceText(const std::string& Name);
// LoadResourceText read once per name and process; empty for an empty name.
std::string CachedResourceText(const std::string& Name);
std::string IconSpan(const std::string& ResourceName, const std::string& Text);
std::string StatBlock(const std::string& ResourceName, const std::string& Text);

// The platform half: the resource's bytes, false when there is none.
bool ReadResourceBytes(const std::string& Name, std::string& Bytes);

} // namespace tallyra
