/*
 * Works out which dialog button answers to the default and the cancel role, and where the children
 * of a button row go. Child sizes are settled first; layout and preferred size then take those
 * finished pixels and scale only the spacing. Both share one height rule, the tallest visible
 * child, so the measured and the laid-out row agree.
 */
#include "GUI.DialogButtons.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

int Scaled(int Length, double Scale)
{
    return static_cast<int>(std::lround(Length * Scale));
}

bool Shows(TDialogButtonKinds Shown, TDialogButtonKind Kind)
{
    return (Shown & DialogButtonBit(Kind)) != 0;
}

int ContentHeightOf(const std::vector<TRowChild>& Others, const std::vector<TRowChild>& Buttons)
{
    int Height = 0;
    for (const auto* List : {&Others, &Buttons})
        for (const TRowChild& C : *List)
            if (C.Visible) Height = std::max(Height, C.Height);
    return Height;
}

} // namespace

TDialogButtonRoles DialogButtonRoles(TDialogButtonKinds Shown)
{
    TDialogButtonRoles Roles;
    if (Shows(Shown, dbOK))
        Roles.Default = dbOK;
    else if (Shows(Shown, dbClose))
        Roles.Default = dbClose;
    // Close is the fallback for both roles, but OK comes before it as default and after it as
    // cancel. OK with Close gives default OK and cancel Close; OK alone takes both; Apply alone
    // leaves both at -1.
    if (Shows(Shown, dbCancel))
        Roles.Cancel = dbCancel;
    else if (Shows(Shown, dbClose))
        Roles.Cancel = dbClose;
    else if (Shows(Shown, dbOK))
        Roles.Cancel = dbOK;
    return Roles;
}

int RowChildWidth(int Preferred, int Current, bool RowButton, double Scale)
{
    const int Width = Preferred < 1 ? Current : Preferred;
    return RowButton ? std::max(Width, Scaled(DialogButtonMinWidth, Scale)) : Width;
}

int RowChildHeight(int Preferred, int Current)
{
    return Preferred < 1 ? Current : Preferred;
}

TRowLayout LayoutButtonRow(const std::vector<TRowChild>& Others, const std::vector<TRowChild>& Buttons, int ClientWidth,
                           double Scale)
{
    const int Spacing = Scaled(DialogButtonSpacing, Scale);
    TRowLayout Layout;
    Layout.ContentHeight = ContentHeightOf(Others, Buttons);
    int Left = 0;
    for (const TRowChild& C : Others) {
        // Hidden children get a place too, so the result keeps the input's indexes; they just
        // don't move the edge.
        Layout.Others.push_back({Left, (Layout.ContentHeight - C.Height) / 2, C.Width, C.Height});
        if (C.Visible) Left += Spacing + C.Width;
    }
    Layout.Buttons.resize(Buttons.size());
    int Right = ClientWidth;
    // Runs from the last button leftwards. With ClientWidth 300, scale 1 and two buttons of 88,
    // the last starts at 212 and the first at 204 - 88 = 116.
    for (size_t I = Buttons.size(); I-- > 0;) {
        const TRowChild& C = Buttons[I];
        Layout.Buttons[I] = {Right - C.Width, 0, C.Width, Layout.ContentHeight};
        if (C.Visible) Right -= C.Width + Spacing;
    }
    return Layout;
}

void ButtonRowPreferredSize(const std::vector<TRowChild>& Others, const std::vector<TRowChild>& Buttons, double Scale,
                            int& Width, int& Height)
{
    Width = 0;
    int Count = 0;
    for (const auto* List : {&Others, &Buttons})
        for (const TRowChild& C : *List)
            if (C.Visible) {
                Width += C.Width;
                ++Count;
            }
    if (Count > 1) Width += (Count - 1) * Scaled(DialogButtonSpacing, Scale);
    Height = ContentHeightOf(Others, Buttons);
}

} // namespace tallyra
