#pragma once
// Panels, timers, radio groups, paint boxes and splitters.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Forms.Controls.h"
#include "Forms.StdCtrls.h"

namespace platform {

enum TPanelBevel : uint8_t { bvNone, bvLowered, bvRaised, bvSpace };

class TCustomPanel : public TCustomControl {
public:
    explicit TCustomPanel(TComponent* AOwner);
    TPanelBevel BevelOuter() const { return FBevelOuter; }
    void SetBevelOuter(TPanelBevel Value);
    TPanelBevel BevelInner() const { return FBevelInner; }
    void SetBevelInner(TPanelBevel Value);
    int BevelWidth = 1;
    TAlignment Alignment = taCenter;
    bool ShowCaption = true;

protected:
    void Paint() override;
    TRect AdjustedClientRect() const override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    int BevelSize() const;
    TPanelBevel FBevelOuter = bvRaised;
    TPanelBevel FBevelInner = bvNone;
};

class TPanel : public TCustomPanel {
public:
    explicit TPanel(TComponent* AOwner) : TCustomPanel(AOwner) {}
};

class TNotebook;

// One page of a notebook; only the active page is visible.
class TPage : public TCustomControl {
public:
    explicit TPage(TComponent* AOwner);
    ~TPage() override;
    TNotebook* Notebook() const { return FNotebook; }
    void SetNotebook(TNotebook* Value);
    int PageIndex() const;

private:
    friend class TNotebook;
    TNotebook* FNotebook = nullptr;
};

// Pages on top of each other without tabs; code or a navigation control picks the page.
class TNotebook : public TCustomControl {
public:
    explicit TNotebook(TComponent* AOwner);
    ~TNotebook() override;
    int PageCount() const { return static_cast<int>(FPages.size()); }
    TPage* Page(int Index) const { return FPages.at(static_cast<size_t>(Index)); }
    // A new page owned by the notebook's owner, with Caption as its caption.
    TPage* AddPage(const std::string& Caption);
    int PageIndex() const { return FPageIndex; }
    // -1 shows no page.
    void SetPageIndex(int Value);
    TPage* ActivePage() const { return FPageIndex >= 0 ? Page(FPageIndex) : nullptr; }
    TNotifyEvent OnPageChanged;

protected:
    void AlignControls() override;
    // The largest preferred size of the pages, so that every page fits.
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    friend class TPage;
    void InsertPage(TPage* Page);
    void RemovePage(TPage* Page);
    void ShowActive();
    std::vector<TPage*> FPages;
    int FPageIndex = -1;
};

// OnTimer every Interval milliseconds while Enabled, from the message loop of the main thread.
class TTimer : public TComponent {
public:
    explicit TTimer(TComponent* AOwner);
    ~TTimer() override;
    bool Enabled() const { return FEnabled; }
    void SetEnabled(bool Value);
    unsigned Interval() const { return FInterval; }
    void SetInterval(unsigned Value);
    TNotifyEvent OnTimer;
    TNotifyEvent OnStartTimer;
    TNotifyEvent OnStopTimer;
    // Runs OnTimer now (the message loop calls it).
    void DoTimer();
    static bool IsLive(const TTimer* Timer);

protected:
    void Loaded() override;

private:
    void UpdateTimer();
    bool FEnabled = true;
    unsigned FInterval = 1000;
    bool FRunning = false;
};

// A group box whose Items are radio buttons; ItemIndex is the checked one (-1: none).
class TRadioGroup : public TGroupBox {
public:
    explicit TRadioGroup(TComponent* AOwner);
    TItems Items;
    int ItemIndex() const { return FItemIndex; }
    void SetItemIndex(int Value);
    int Columns() const { return FColumns; }
    void SetColumns(int Value);
    TRadioButton* Buttons(int Index) const { return FButtons.at(static_cast<size_t>(Index)); }
    TNotifyEvent OnSelectionChanged;

protected:
    void TranslateProperties() override;

private:
    void RebuildButtons();
    std::vector<TRadioButton*> FButtons;
    int FItemIndex = -1;
    int FColumns = 1;
    bool FUpdating = false;
};

// A group box whose Items are check boxes, laid out in Columns.
class TCheckGroup : public TGroupBox {
public:
    explicit TCheckGroup(TComponent* AOwner);
    TItems Items;
    bool Checked(int Index) const;
    // Sets the box without OnItemClick.
    void SetChecked(int Index, bool Value);
    TCheckBox* CheckBoxes(int Index) const { return FBoxes.at(static_cast<size_t>(Index)); }
    int Columns() const { return ChildSizing.ControlsPerLine; }
    void SetColumns(int Value);
    // The user toggled item Index.
    std::function<void(TObject* Sender, int Index)> OnItemClick;

protected:
    void TranslateProperties() override;

private:
    void RebuildBoxes();
    std::vector<TCheckBox*> FBoxes;
    bool FUpdating = false;
};

// Shows a picture; auto-sized it takes the picture's size.
class TImage : public TGraphicControl {
public:
    explicit TImage(TComponent* AOwner);
    TPicture Picture;
    bool Stretch = false;
    bool Proportional = false;
    bool Center = false;
    // The rectangle the picture is drawn in.
    TRect DestRect() const;

protected:
    void Paint() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;
};

class TPaintBox : public TGraphicControl {
public:
    explicit TPaintBox(TComponent* AOwner);
};

// A filled rectangle with an outline (the rule lines under the dialogs' section headings).
class TShape : public TGraphicControl {
public:
    explicit TShape(TComponent* AOwner);
    TPen Pen;
    TBrush Brush;
    // Pen and brush colour at once: a rule line has no outline of another colour.
    void SetLineColor(TColor Value);

protected:
    void Paint() override;
};

// Dragging it resizes the control aligned next to it (on the side it is aligned to).
class TSplitter : public TGraphicControl {
public:
    explicit TSplitter(TComponent* AOwner);
    int MinSize = 30;
    TNotifyEvent OnMoved;
    // The control it resizes: the nearest sibling with the same alignment before it.
    TControl* ResizeControl() const;

protected:
    void Paint() override;
    void MouseDown(TMouseButton Button, TShiftState Shift, int X, int Y) override;
    void MouseMove(TShiftState Shift, int X, int Y) override;
    void MouseUp(TMouseButton Button, TShiftState Shift, int X, int Y) override;

private:
    bool FDragging = false;
    TPoint FDownAt;
    int FStartSize = 0;
};

} // namespace platform
