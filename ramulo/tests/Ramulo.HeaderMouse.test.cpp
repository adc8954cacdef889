// The header's mouse handling: the border zone, width tracking, the sort cycle of clicks, and
// moving a column by its caption.

#include "Ramulo.Header.h"
#include "Ramulo.TestTree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ramulo::test {
namespace {

// Feeds mouse messages straight into a header with three 50 px columns and checks the mouse state,
// widths, sort settings and column order that result. Column 0 covers x 0 to 49, column 1 covers
// 50 to 99 and column 2 covers 100 to 149, so the x of a message picks the caption or border that
// is meant. A gesture is a button-down that leaves a pending state, moves that turn it into
// tracking or dragging, and a button-up or Escape that ends it, so the order of the messages
// matters.
struct THeaderFixture : ::testing::Test {
    // Members are built in this order: the window and both references need Tree to exist first,
    // and C is taken from H.
    TRamuloBaseTree Tree;
    TFakeWindow Window{Tree, 400, 200};
    TRamuloHeader& H = Tree.Header();
    TRamuloColumns& C = H.Columns();
    void SetUp() override
    {
        Tree.SetWindow(&Window);
        for (int i = 0; i < 3; ++i) C.Add().SetWidth(50);
        H.SetOptions(H.Options() + TRamuloHeaderOptions{hoVisible, hoHeaderClickAutoSort, hoColumnResize, hoDrag});
    }
    // With no move between down and up, a pending caption drag cannot become a real one, so the
    // release counts as a click.
    void Click(int32_t X)
    {
        H.HandleMouse(hmLButtonDown, {X, 5});
        H.HandleMouse(hmLButtonUp, {X, 5});
    }
};

TEST_F(THeaderFixture, TheBorderZoneIsSevenPixelsAroundTheRightEdge)
{
    // E = 50 is the first pixel right of column 0.
    struct TCase {
        int32_t X;
        TColumnIndex Tracked;
    };
    // The zone of a border at E runs from E - 2 to E + 4: 48 to 54 for E = 50 and 98 to 104 for E
    // = 100. 47 and 55 are the nearest misses on either side.
    const TCase cases[] = {{47, NoColumn}, {48, 0}, {50, 0}, {54, 0}, {55, NoColumn}, {98, 1}, {104, 1}};
    for (const TCase& c : cases) {
        EXPECT_EQ(H.FindColumnSplitter({c.X, 5}), c.Tracked != NoColumn) << c.X;
        // FindColumnSplitter sets TrackedColumn as a side effect, so it is read after the call.
        // The miss at 55 follows a hit at 54 and shows that a miss also resets it.
        EXPECT_EQ(C.TrackedColumn, c.Tracked) << c.X;
    }
    // Not resizable: no zone.
    C[0].SetOptions(C[0].Options() - TRamuloColumnOptions{coResizable});
    EXPECT_FALSE(H.FindColumnSplitter({50, 5}));
}

TEST_F(THeaderFixture, DraggingABorderResizesAndEscapeKeepsTheWidthReached)
{
    int after = 0;
    H.OnAfterColumnWidthTracking = [&](TRamuloHeader&, TColumnIndex) { ++after; };
    // x 51 is already inside column 1, but it lies in the zone of column 0's border, so column 0
    // is the one resized.
    EXPECT_TRUE(H.HandleMouse(hmLButtonDown, {51, 5}));
    EXPECT_TRUE(H.Capture);
    EXPECT_EQ(H.MouseState(), hmsColumnTrackPending);
    H.HandleMouse(hmMouseMove, {60, 5});
    EXPECT_EQ(C[0].Width(), 50); // the first move only starts tracking
    H.HandleMouse(hmMouseMove, {80, 5});
    // The width is the pointer's distance from the column's left edge, 80 - 0 = 80. Adding the
    // movement since the press would give 50 + 29 = 79.
    EXPECT_EQ(C[0].Width(), 80);
    EXPECT_TRUE(H.HandleMouse(hmEscape, {80, 5}));
    EXPECT_EQ(C[0].Width(), 80);
    EXPECT_EQ(H.MouseState(), hmsNone);
    EXPECT_EQ(after, 1);
    // Hovering over a border asks for the split cursor.
    H.HandleMouse(hmMouseMove, {131, 5});
    // Column 0 is now 80 wide, so column 1 ends at 130 and its zone is 128 to 134. 131 lies in it,
    // while 100 lies in no zone.
    EXPECT_EQ(H.Cursor, hcHSplit);
    H.HandleMouse(hmMouseMove, {100, 5});
    EXPECT_EQ(H.Cursor, hcDefault);
}

TEST_F(THeaderFixture, ClicksCycleTheSortDirectionAndAnotherColumnTakesItsDefault)
{
    H.SetSortColumn(1);
    H.SetSortDirection(sdAscending);
    std::vector<TSortDirection> seen;
    // x 75 is in column 1, the current sort column, so each click only turns the direction round.
    for (int i = 0; i < 3; ++i) {
        Click(75);
        seen.push_back(H.SortDirection());
    }
    EXPECT_EQ(seen, (std::vector<TSortDirection>{sdDescending, sdAscending, sdDescending}));
    H.SetSortDirection(sdNone);
    Click(75);
    // sdNone leads to descending just as ascending does.
    EXPECT_EQ(H.SortDirection(), sdDescending);
    C[2].DefaultSortDirection = sdDescending;
    // x 125 is in column 2, which is not the sort column yet. The direction is already descending,
    // so continuing the cycle would give ascending; staying at descending proves that the column's
    // default was taken.
    Click(125);
    EXPECT_EQ(H.SortColumn(), 2);
    EXPECT_EQ(H.SortDirection(), sdDescending);
    // A click on a caption's check box toggles it and does not sort.
    C[0].CheckBox = true;
    C[0].HasImage = true;
    // The click at (10, 5) falls inside this rectangle, and that makes it a check box click
    // instead of a caption click.
    C[0].ImageRect = {4, 2, 20, 18};
    Click(10);
    EXPECT_EQ(H.SortColumn(), 2);
    EXPECT_EQ(C[0].CheckState, csCheckedNormal);
    // Double clicks: the right one reports, the left one on a caption does nothing.
    int dbl = 0;
    // Double is added as 0 or 1, so only calls flagged as double clicks count.
    H.OnHeaderDblClick = [&](TRamuloHeader&, const THeaderHitInfo& I) { dbl += I.Double; };
    H.HandleMouse(hmRButtonDblClk, {75, 5});
    H.HandleMouse(hmLButtonDblClk, {75, 5});
    EXPECT_EQ(dbl, 1);
}

TEST_F(THeaderFixture, ACaptionDroppedOnTheLeftHalfGoesBeforeThatColumn)
{
    TColumnIndex dragged = NoColumn;
    H.OnHeaderDragged = [&](TRamuloHeader&, TColumnIndex Col, TColumnPosition) { dragged = Col; };
    // x 20 is clear of the border zones, so the press prepares a drag and not width tracking.
    H.HandleMouse(hmLButtonDown, {20, 5});
    EXPECT_EQ(H.MouseState(), hmsDragPending);
    H.HandleMouse(hmMouseMove, {22, 5}); // within the drag threshold
    EXPECT_EQ(H.MouseState(), hmsDragPending);
    H.HandleMouse(hmMouseMove, {60, 5});
    EXPECT_EQ(H.MouseState(), hmsDragging);
    H.HandleMouse(hmMouseMove, {105, 5}); // left half of column 2
    EXPECT_EQ(C.DropTargetColumn, 2);
    EXPECT_TRUE(H.DropBefore);
    H.HandleMouse(hmLButtonUp, {105, 5});
    EXPECT_EQ(dragged, 0);
    // Column 0 lands directly before column 2. The list holds column indices by position; the
    // indices themselves do not change.
    EXPECT_EQ(C.PositionOrder(), (std::vector<TColumnIndex>{1, 0, 2}));
    // Released outside the window: reported, nothing moves.
    TColumnIndex out = NoColumn;
    H.OnHeaderDraggedOut = [&](TRamuloHeader&, TColumnIndex Col, TPoint) { out = Col; };
    // All widths are equal, so column 2 still covers 100 to 149 after the reorder.
    H.HandleMouse(hmLButtonDown, {120, 5});
    H.HandleMouse(hmMouseMove, {160, 5});
    H.HandleMouse(hmMouseMove, {140, 5});
    // x 900 is beyond the 400 px wide window.
    H.HandleMouse(hmLButtonUp, {900, 5});
    EXPECT_EQ(out, 2);
    EXPECT_EQ(C.PositionOrder(), (std::vector<TColumnIndex>{1, 0, 2}));
}

TEST_F(THeaderFixture, TrackingAndMouseEventsCanRefuseAndSteer)
{
    std::vector<std::string> log;
    // Buttons are logged as numbers, 0 for left and 1 for right.
    H.OnHeaderMouseDown = [&](TRamuloHeader&, TRamuloBaseTree::TMouseButton B, TShiftState, int32_t X, int32_t) {
        log.push_back("down " + std::to_string(B) + " " + std::to_string(X));
    };
    H.OnHeaderMouseUp = [&](TRamuloHeader&, TRamuloBaseTree::TMouseButton B, TShiftState, int32_t X, int32_t) {
        log.push_back("up " + std::to_string(B) + " " + std::to_string(X));
    };
    // The parameter C hides the fixture's column list of the same name; here it is a column index.
    H.OnBeforeColumnWidthTracking = [&](TRamuloHeader&, TColumnIndex C, TShiftState) {
        log.push_back("before " + std::to_string(C));
    };
    // Captured by reference, so the answer can change in the middle of a drag.
    bool allowWidth = false;
    H.OnColumnWidthTracking = [&](TRamuloHeader&, TColumnIndex, TShiftState, TPoint&, TPoint, bool& Allowed) {
        Allowed = allowWidth;
    };
    H.HandleMouse(hmLButtonDown, {51, 5});
    H.HandleMouse(hmMouseMove, {60, 5});
    H.HandleMouse(hmMouseMove, {80, 5});
    EXPECT_EQ(C[0].Width(), 50) << "the tracking event refused";
    // A refusal drops only that one move. Tracking goes on, and the next move is applied without a
    // new press.
    allowWidth = true;
    H.HandleMouse(hmMouseMove, {90, 5});
    EXPECT_EQ(C[0].Width(), 90);
    H.HandleMouse(hmLButtonUp, {90, 5});
    H.HandleMouse(hmRButtonDown, {20, 5});
    // The before-tracking event comes ahead of the mouse-down event of the same press. The right
    // press on a caption starts no tracking and logs only its down.
    EXPECT_EQ(log, (std::vector<std::string>{"before 0", "down 0 51", "up 0 90", "down 1 20"}));

    // A border the event closes cannot be grabbed; the cursor event has the last word.
    H.OnCanSplitterResizeColumn = [](TRamuloHeader&, TPoint, TColumnIndex C, bool& Allowed) { Allowed = C != 0; };
    // Column 0 is 90 wide now, which puts the borders at 90 and 140. Both points sit exactly on a
    // border, so only the event's answer tells them apart.
    EXPECT_FALSE(H.FindColumnSplitter({90, 5}));
    EXPECT_TRUE(H.FindColumnSplitter({140, 5}));
    H.OnGetHeaderCursor = [](TRamuloHeader&, THeaderCursor& Cursor) { Cursor = hcDrag; };
    H.HandleMouse(hmMouseMove, {20, 5});
    EXPECT_EQ(H.Cursor, hcDrag);
}

TEST_F(THeaderFixture, HeightTrackingAndItsDoubleClickAskFirst)
{
    H.OnGetHeaderCursor = nullptr;
    H.SetOptions(H.Options() + TRamuloHeaderOptions{hoHeightResize, hoHeightDblClickResize});
    const int32_t start = H.Height();
    bool allow = false;
    std::vector<int32_t> asked;
    H.OnHeaderHeightTracking = [&](TRamuloHeader&, TPoint& P, TShiftState, bool& Allowed) {
        asked.push_back(P.Y);
        Allowed = allow;
    };
    // y equal to the height is the first pixel below the header and still grabs its bottom edge.
    H.HandleMouse(hmLButtonDown, {20, start});
    EXPECT_EQ(H.MouseState(), hmsHeightTrackPending);
    H.HandleMouse(hmMouseMove, {20, start + 5});
    H.HandleMouse(hmMouseMove, {20, start + 10});
    EXPECT_EQ(H.Height(), start);
    allow = true;
    H.HandleMouse(hmMouseMove, {20, start + 12});
    EXPECT_EQ(H.Height(), start + 12);
    // The move to start + 5 only starts tracking and asks nothing. The refused move left the edge
    // at start, so the next one is again measured from there: 12, not 2.
    EXPECT_EQ(asked, (std::vector<int32_t>{10, 12})) << "relative to the bottom edge";
    H.HandleMouse(hmLButtonUp, {20, start + 12});

    // The band can be closed, and the double click that resets the height refused.
    H.OnCanSplitterResizeHeader = [](TRamuloHeader&, TPoint, bool& Allowed) { Allowed = false; };
    H.HandleMouse(hmLButtonDown, {20, start + 12});
    EXPECT_NE(H.MouseState(), hmsHeightTrackPending);
    H.HandleMouse(hmLButtonUp, {20, start + 12});
    H.OnHeaderHeightDblClickResize = [](TRamuloHeader&, TPoint&, TShiftState, bool& Allowed) { Allowed = false; };
    H.HandleMouse(hmLButtonDblClk, {20, start + 11});
    EXPECT_EQ(H.Height(), start + 12);
    // Without a handler the double click is allowed, even though OnCanSplitterResizeHeader still
    // refuses the drag.
    H.OnHeaderHeightDblClickResize = nullptr;
    H.HandleMouse(hmLButtonDblClk, {20, start + 11});
    EXPECT_EQ(H.Height(), H.DefaultHeight());
}

} // namespace
} // namespace ramulo::test
