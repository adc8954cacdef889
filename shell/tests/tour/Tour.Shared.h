#pragma once
// What the tour and its hook inside the program agree on: the query messages sent to a menu
// window (its items), to a pictured window (the captions its controls cut off) and to a window to
// be typed in (its labels and the controls they name), and the shared memory of the answer (a
// LONG counter of answers, then the text). The taskbar widget's query (WPARAM: the backdrop,
// 0xRRGGBB) answers in a mapping of its own: the counter, the width and height (32-bit), then from
// byte 16 the picture's words.

namespace tour {

constexpr const wchar_t* QueryMessage = L"TallyraTourMenuQuery";
constexpr const wchar_t* FitQueryMessage = L"TallyraTourFitQuery";
constexpr const wchar_t* LabelQueryMessage = L"TallyraTourLabelQuery";
constexpr const wchar_t* SharedName = L"Local\\TallyraTourMenu";
constexpr unsigned SharedSize = 65536;
constexpr const wchar_t* WidgetQueryMessage = L"TallyraTourWidgetQuery";
constexpr const wchar_t* WidgetSharedName = L"Local\\TallyraTourWidget";
constexpr unsigned WidgetSharedSize = 4u << 20;

// The windows bench's floor program (Tour.Floor.Windows.cpp): its control window's class and the
// messages that open its window (WPARAM 0: empty, 1: painted with Direct2D) and shut it.
constexpr const wchar_t* FloorControlClass = L"TallyraTourFloorControl";
constexpr unsigned WM_FLOOR_OPEN = 0x8000 + 1; // WM_APP + 1
constexpr unsigned WM_FLOOR_SHUT = 0x8000 + 2;

} // namespace tour
