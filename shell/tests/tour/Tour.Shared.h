#pragma once
// What the tour and its hook inside the program agree on: the query message sent to a menu
// window and the shared memory of the answer (a LONG counter of answers, then the text).

namespace tour {

constexpr const wchar_t* QueryMessage = L"TallyraTourMenuQuery";
constexpr const wchar_t* SharedName = L"Local\\TallyraTourMenu";
constexpr unsigned SharedSize = 65536;

} // namespace tour
