/*
 * Declares controls built on TWinControl, TCustomControl and TCustomEdit, several of them fronts
 * for Windows common controls. Track bar, progress bar and up-down keep range and position in
 * their own fields, so their getters answer without a window. CreateParams and InitializeWnd are
 * the two overrides that run before and after a window is made, and CNNotify and CNScroll receive
 * what that window reports to its parent. A page control lists its sheets while each sheet points
 * back at its page control, so both links have to change together.
 */
#pragma once
// Page controls with tab sheets, track bars, progress bars, scroll boxes and spin edits.

#include <cstdint>
#include <functional>

#include "Forms.Controls.h"
#include "Forms.StdCtrls.h"

namespace platform {

class TPageControl;

class TTabSheet : public TCustomControl {
public:
    explicit TTabSheet(TComponent* AOwner);
    ~TTabSheet() override;
    TPageControl* PageControl() const { return FPageControl; }
    void SetPageControl(TPageControl* Value);
    int PageIndex() const;

protected:
    void TextChanged() override;

private:
    // Lets the page control write FPageControl directly, without going through SetPageControl.
    friend class TPageControl;
    // Null while the sheet belongs to no page control, which is also the state it starts in.
    TPageControl* FPageControl = nullptr;
};

class TPageControl : public TWinControl {
public:
    explicit TPageControl(TComponent* AOwner);
    ~TPageControl() override;
    int PageCount() const { return static_cast<int>(FPages.size()); }
    // The lookup is range-checked: an index past the end throws std::out_of_range, and so does -1,
    // which turns into a huge size_t. With no active page, Pages(ActivePageIndex()) therefore
    // throws.
    TTabSheet* Pages(int Index) const { return FPages.at(static_cast<size_t>(Index)); }
    TTabSheet* ActivePage() const;
    void SetActivePage(TTabSheet* Value);
    int ActivePageIndex() const { return FActiveIndex; }
    // Fires OnChanging (which may refuse) and OnChange.
    void SetActivePageIndex(int Value);
    int TabIndex() const { return FActiveIndex; }
    TTabSheet* AddTabSheet();
    // AllowChange is passed by reference, so the handler answers by writing to it.
    std::function<void(TObject* Sender, bool& AllowChange)> OnChanging;
    TNotifyEvent OnChange;
    // The width the row of tabs needs.
    int TabRowWidth();

protected:
    // Gives a sheet access to the private InsertPage and RemovePage.
    friend class TTabSheet;
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNNotify(TMessage& Message) override;
    TRect AdjustedClientRect() const override;
    void AlignControls() override;
    void CalculatePreferredSize(int& PreferredWidth, int& PreferredHeight) override;

private:
    void InsertPage(TTabSheet* Page);
    void RemovePage(TTabSheet* Page);
    void SyncTabs();
    void ShowActive();
    std::vector<TTabSheet*> FPages;
    // An index into FPages, or -1 as long as no page is active. Inserting or removing a page
    // before the active one shifts the positions this number refers to.
    int FActiveIndex = -1;
};

enum TTrackBarOrientation : uint8_t { trHorizontal, trVertical };

class TTrackBar : public TWinControl {
public:
    explicit TTrackBar(TComponent* AOwner);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int AMin, int AMax);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    // A plain field with no setter: assigning it runs no code, unlike SetRange and SetPosition.
    int Frequency = 1;
    TTrackBarOrientation Orientation = trHorizontal;
    TNotifyEvent OnChange;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNScroll(TMessage& Message) override;

private:
    int FMin = 0, FMax = 10, FPosition = 0;
};

enum TProgressBarStyle : uint8_t { pbstNormal, pbstMarquee };

class TProgressBar : public TWinControl {
public:
    explicit TProgressBar(TComponent* AOwner);
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int AMin, int AMax);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    // Style and Smooth are plain fields too, so a new value does not by itself reach a window that
    // already exists.
    TProgressBarStyle Style = pbstNormal;
    bool Smooth = true;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;

private:
    int FMin = 0, FMax = 100, FPosition = 0;
};

// A container that scrolls its children when they reach beyond its client area.
class TScrollBox : public TCustomControl {
public:
    explicit TScrollBox(TComponent* AOwner);
    TPoint ScrollPosition() const { return FPos; }
    void ScrollTo(int X, int Y);
    TSize ContentSize();

protected:
    void CreateParams(TCreateParams& Params) override;
    void AlignControls() override;
    void WndProc(TMessage& Message) override;
    bool DoMouseWheel(TShiftState Shift, int WheelDelta, TPoint MousePos) override;

private:
    void UpdateScrollBars();
    TPoint FPos;
    bool FUpdatingBars = false;
};

enum TUDBtnType : uint8_t { btNext, btPrev };

// Arrows that step Position between Min and Max; with an Associate the edit shows the position.
class TUpDown : public TWinControl {
public:
    explicit TUpDown(TComponent* AOwner);
    ~TUpDown() override;
    int Min() const { return FMin; }
    int Max() const { return FMax; }
    void SetRange(int AMin, int AMax);
    int Position() const { return FPosition; }
    void SetPosition(int Value);
    int Increment = 1;
    // The edit beside which the arrows sit and whose text they set.
    TWinControl* Associate() const { return FAssociate; }
    void SetAssociate(TWinControl* Value);
    std::function<void(TObject* Sender, TUDBtnType Button)> OnClick;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void CNNotify(TMessage& Message) override;
    // Tells the up-down when another component goes away, which matters because FAssociate is a
    // bare pointer to a control that can be freed first.
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    void ShowInAssociate();
    int FMin = 0, FMax = 100, FPosition = 0;
    TWinControl* FAssociate = nullptr;
};

class TSpinEdit : public TCustomEdit {
public:
    explicit TSpinEdit(TComponent* AOwner);
    int Value() const;
    void SetValue(int V);
    // The limits and the step are plain fields, so changing them does not in itself touch the text
    // already in the edit.
    int MinValue = 0;
    int MaxValue = 100;
    int Increment = 1;

protected:
    void CreateParams(TCreateParams& Params) override;
    void InitializeWnd() override;
    void WndProc(TMessage& Message) override;
    void KeyDown(uint16_t& Key, TShiftState Shift) override;
    void DoSetBounds(int ALeft, int ATop, int AWidth, int AHeight) override;
    void DoExit() override;

private:
    int Clamp(int V) const;
    void PlaceUpDown();
    void* FUpDown = nullptr;
};

} // namespace platform
