#pragma once
// The look of the program's paged windows: a navigation side bar of links and a page header tile,
// both HTML, kept in the system accent colour; and the small routines for page links, keyboard
// page stepping and search over the page table. The views themselves come with the program's
// HTML view; what is here is their text and the accent watch's bookkeeping.

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#ifdef _WIN32
#include "Forms.Controls.h"
#include "Lantra.Bitmap.h"
#endif

namespace platform {
class TComponent;
class TControl;
class TCustomForm;
class TPage;
class TWinControl;
} // namespace platform

namespace tallyra {

class TFormHtmlView;

struct TSettingsPage {
    std::string Icon; // the resource id of its SVG icon
    std::string Title;
    std::string Description;
};

struct TNavItem {
    std::string Icon;
    std::string Caption;
    std::string Href;
};

extern const char* const SideBarCss;
// The part of the page header's style sheet after the shared base style sheet.
extern const char* const PageHeaderCss;

// The texts are escaped; the icon is its resource's SVG. A disabled link has no href.
std::string NavLinkHtml(const std::string& Icon, const std::string& Caption, const std::string& Href, bool Selected,
                        bool Enabled);
std::string PageNavLinkHtml(int PageIndex, const std::string& Icon, const std::string& Caption, bool Selected);
std::string NavSectionHtml(const std::string& Heading, const std::vector<TNavItem>& Items, int SelectedIndex,
                           bool Enabled);
// The body of the side bar and of the page header.
std::string NavBodyHtml(const std::string& Links);
std::string PageHeaderHtml(const std::string& Icon, const std::string& Title, const std::string& Description);
// One link per page, only the selected one marked (all of them marked: the widest form).
std::string PageLinksHtml(const std::vector<TSettingsPage>& Pages, int Selected, bool AllSelected = false);

std::vector<TSettingsPage> BuildPageTable(const std::vector<TSettingsPage>& Table,
                                          const std::function<std::string(const std::string&)>& Translate);
// LowerText is already in lower case.
bool PageMatchesSearch(const TSettingsPage& Page, const std::string& LowerText);

std::string PageHref(int Index);
// The number after Prefix (case-sensitive) when it lies in Minimum..Maximum; -1 otherwise.
int ParseIndexedLink(const std::string& Link, const std::string& Prefix, int Minimum, int Maximum);
int ParsePageLink(const std::string& Link, int Count);
int WrapPageIndex(int Index, int Step, int Count);
// +1 for Ctrl+Tab and Ctrl+PageDown, -1 for Ctrl+Shift+Tab and Ctrl+PageUp, else 0 (Key a
// virtual-key code, Shift the component layer's shift state).
int PageStepForKey(uint16_t Key, uint16_t Shift);
// From Start on, wrapping: the first page whose bit is set; -1 when none.
int NextMarkedPage(int Start, int Count, const std::bitset<256>& Marked);

// Windows half.
// 5 pixels at the resolution of the control's form.
int LayoutGap(const platform::TControl* Control);
// The notebook page the control is on; nullptr when it is on none, or when the control or a
// parent below the page is hidden.
platform::TPage* FindParentPage(platform::TControl* Control);
// A panel that lays its children out in a grid.
bool IsGridPanel(const platform::TControl* Control);
// One layout gap more around a page's content, in three passes: indentation (grid panels space
// their cells, other panels and unaligned left-anchored controls move in, aligned ones get more
// left spacing), stacking (a top-aligned panel above a spaced sibling grows by the gap) and side
// margins (aligned and anchored controls get the gap on the sides they are fixed to).
void LoosenIndentation(platform::TWinControl* Page);
void LoosenStacking(platform::TWinControl* Page);
void LoosenSideMargins(platform::TWinControl* Page);
void LoosenPageLayout(platform::TWinControl* Page);

// Keeps registered views in the current accent colour: a view's page is loaded again, with the
// HTML and CSS it was registered with, when the accent changed while the program was away.
class TAccentWatch {
public:
    using TLoad = std::function<void(void* View, const std::string& Html, const std::string& Css)>;
    // RefreshAccent takes the system's accent colour and tells whether it changed.
    TAccentWatch(TLoad Load, std::function<bool()> RefreshAccent);

    // The first registration takes the accent colour; the view's page is loaded at once.
    void Register(void* View, const std::string& Html, const std::string& Css);
    void ViewFreed(void* View);
    // The program became active again.
    void Activated();
    size_t Count() const { return FViews.size(); }
    bool AccentTaken() const { return FAccentTaken; }

private:
    struct TAccentView {
        void* View;
        std::string Html, Css;
    };
    TLoad FLoad;
    std::function<bool()> FRefreshAccent;
    std::vector<TAccentView> FViews;
    bool FAccentTaken = false;
};

#ifdef _WIN32
// The program-wide accent watch: Html with Css shown in the view (a page of the shared palette and
// the view's font), loaded again when the accent colour changed while the program was inactive.
void ShowAccentHtml(TFormHtmlView* View, const std::string& Html, const std::string& Css);
void ShowNavHtml(TFormHtmlView* View, const std::string& Links);
void ShowPageHeader(TFormHtmlView* View, const std::string& Icon, const std::string& Title,
                    const std::string& Description);
void UpdatePageNav(TFormHtmlView* SideBar, TFormHtmlView* Header, const std::vector<TSettingsPage>& Pages,
                   int Selected);
// Widens the side bar to its boldest links and raises the header's minimum height to the tallest
// page header, then shows the real selection.
void FitPageNav(TFormHtmlView* SideBar, TFormHtmlView* Header, const std::vector<TSettingsPage>& Pages, int Selected);
// The rule lines under section headings in the palette's rule colour.
void ApplyRuleColour(platform::TCustomForm* Form);

// An outline around a control that matched a search; it follows the control's place and hides
// when the control is freed.
class TSearchMark : public platform::TGraphicControl {
public:
    TSearchMark(platform::TComponent* AOwner, platform::TControl* Target);
    ~TSearchMark() override;
    platform::TControl* Target() const { return FTarget; }
    platform::TColor MarkColor() const { return FColor; }
    // The target's rectangle 3 pixels (at the DPI) larger on every side, inside the parent.
    platform::TRect MarkBounds() const;
    void UpdateBounds();

protected:
    void Paint() override;
    void Notification(platform::TComponent* AComponent, platform::TComponent::TOperation Operation) override;

private:
    void Detach();

    platform::TControl* FTarget;
    platform::TWinControl* FWatchedParent = nullptr;
    platform::TColor FColor;
    lantra::TLantraBitmap FBitmap;
};

// Frees every search mark the form owns.
void ClearSearchMarks(platform::TComponent* Form);
#endif

} // namespace tallyra
