#pragma once
// The arithmetic of the button row at the bottom of dialogs and message boxes: which standard
// button is the default and which the cancel one, and where the children of the row go (buttons
// alike in height, at least 88 pixels wide, right-aligned; other children from the left edge). The
// row control itself is in the windows' library.

#include <cstdint>
#include <vector>

namespace tallyra {

enum TDialogButtonKind : uint8_t { dbOK, dbCancel, dbClose, dbApply };
using TDialogButtonKinds = uint8_t; // bit 1 << kind
constexpr TDialogButtonKinds DialogButtonBit(TDialogButtonKind Kind)
{
    return static_cast<TDialogButtonKinds>(1u << Kind);
}
constexpr TDialogButtonKinds DefaultDialogButtons = DialogButtonBit(dbOK) | DialogButtonBit(dbCancel);

// The kinds that get the default and the cancel role among those shown; -1 for none.
struct TDialogButtonRoles {
    int Default = -1;
    int Cancel = -1;
};
TDialogButtonRoles DialogButtonRoles(TDialogButtonKinds Shown);

constexpr int DialogButtonMinWidth = 88;
constexpr int DialogButtonSpacing = 8;

struct TRowChild {
    int Width = 0, Height = 0; // device pixels, as the row takes them (RowChildSize)
    bool Visible = true;
};
struct TRowPlace {
    int Left = 0, Top = 0, Width = 0, Height = 0;
};
struct TRowLayout {
    int ContentHeight = 0;
    std::vector<TRowPlace> Others; // in child order
    std::vector<TRowPlace> Buttons; // in row order: extras, OK, Cancel, Close, Apply
};

// A child's size: its preferred length, or its current one where the preferred is below 1; a row
// button is at least 88 pixels (at 96 DPI) wide.
int RowChildWidth(int Preferred, int Current, bool RowButton, double Scale);
int RowChildHeight(int Preferred, int Current);
TRowLayout LayoutButtonRow(const std::vector<TRowChild>& Others, const std::vector<TRowChild>& Buttons, int ClientWidth,
                           double Scale);
// The widths of the visible children with the spacing between each pair; the largest height.
void ButtonRowPreferredSize(const std::vector<TRowChild>& Others, const std::vector<TRowChild>& Buttons, double Scale,
                            int& Width, int& Height);

} // namespace tallyra
