#pragma once
// The sizing arithmetic of the program's dialogs, free of any window: the inner border, the
// largest size a form may take on its work area, keeping a form inside that area, growing a form
// to a width while its centre stays, the label and field columns shared by two-column panels and
// a page control grown to hold its largest page.

#include <vector>

#include "Forms.Layout.h"

namespace platform {

// The inner border between a dialog's frame and its children: 20 pixels at 96 DPI.
int DialogBorderWidth(int PixelsPerInch);

// A form as the fitting sees it: Left and Top of its outer window, Width and Height of its client
// area, and its frame (outer size less client size; 0 while the window cannot be read).
struct TFormFit {
    TRect WorkArea;
    TSize Frame;
    bool AutoSize = false;
    int Left = 0;
    int Top = 0;
    int Width = 0;
    int Height = 0;
    TSizeConstraintsValues Constraints;
};

// The largest client size on WorkArea: its size less the frame, each only when positive.
TSize MaxFormSize(const TRect& WorkArea, TSize Frame);

// Caps the minimum size at the largest size; an auto-sizing form gets the largest size as its
// maximum, any other form too large is shrunk and centred in the work area; then the form is
// moved, where needed, to lie wholly inside the work area.
void FitFormToWorkArea(TFormFit& Form);

// Makes the form at least Width wide (at most the largest width), growing equally to both sides,
// then keeps it inside the work area. The minimum replaces an earlier one.
void EnsureFormWidth(TFormFit& Form, int Width);

// The form width a control spanning the form needs: its width, its side spacing (Around on
// both sides) and the form's inner border on both sides.
int FullWidthNeed(int ControlWidth, const TBorderSpacingValues& Spacing, int FormBorderWidth);

// One child of a two-column panel as the column fitting sees it.
struct TColumnCell {
    bool Visible = true;
    // Horizontal cell alignment fill (a column-1 child that does not fill stays out).
    bool Fill = true;
    int Needed = 0;
};

// Whether the VisibleNumber-th visible child (0-based) takes part in its column.
bool TakesColumnPart(int VisibleNumber, bool Fill);
// The width a control needs in its column.
int ColumnNeededWidth(bool AutoSize, int PreferredWidth, int CurrentWidth, int MinWidth);

// The two column widths shared by every panel; false (and no widths) with fewer than two panels,
// which keep their columns as designed.
bool SharedColumnWidths(const std::vector<std::vector<TColumnCell>>& Panels, int (&Widths)[2]);

// A page control (or notebook) grown so that its largest page fits: raises the minimum size
// (and the minimum width to the tab row's) and returns the control's new size.
TSize GrowToLargestPage(TSize ControlSize, TSize ActivePageClient, TSize LargestPage, int TabRowWidth,
                        TSizeConstraintsValues& Constraints);

} // namespace platform
