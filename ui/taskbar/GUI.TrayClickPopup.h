#pragma once
// The tray pop-up: a borderless, topmost window beside the taskbar with one summary card, whose
// HTML it asks its owner for every second; it reloads the card only when that HTML changed, never
// narrows while shown and closes itself after ten updates. Windows only.

#include "Forms.Forms.h"
#include "GUI.FormHtmlView.h"
#include "GUI.ProgramEvents.h"
#include "GUI.TrayClickPopupStart.h"
#include "Windows.Taskbar.Geometry.h"

#include <functional>
#include <string>

namespace tallyra {

class TfmTrayClickPopup;

// The card's view: a click (after the view's own handling) closes the pop-up.
class TPopupCard : public TFormHtmlView {
public:
    using TFormHtmlView::TFormHtmlView;

protected:
    void MouseUp(platform::TMouseButton Button, platform::TShiftState Shift, int X, int Y) override;
};

class TfmTrayClickPopup : public platform::TForm {
public:
    explicit TfmTrayClickPopup(platform::TComponent* AOwner);
    ~TfmTrayClickPopup() override;

    TPopupCard* Card = nullptr;
    // The card's HTML for the kind in Tag.
    std::function<std::string(TfmTrayClickPopup& Popup)> OnGetContent;

    void ShowPopup();
    // The heartbeat's second.
    void UpdatePopup();
    // Loads the card when its HTML changed; true when the pop-up's size changed with it.
    bool RenderContent();
    void PositionPopup();
    // The taskbar of the monitor the settings name, and its edge; false when the shell has none.
    static bool FindTaskbarEdge(TRect& Taskbar, TTaskbarEdge& Edge);

    const std::string& LastHtml() const { return FLastHtml; }
    int PopupWidth() const { return FPopupWidth; }
    int UpdateCount() const { return FUpdateCount; }

protected:
    void CreateParams(platform::TCreateParams& Params) override;

private:
    void FormCreate(platform::TObject* Sender);
    void FormShow(platform::TObject* Sender);
    void FormClose(platform::TObject* Sender, platform::TCloseAction& Action);
    // Runs Work with the close deferred until it has ended.
    void Locked(const std::function<void()>& Work);

    std::string FLastHtml;
    int FPopupWidth = 0;
    TPoint FAnchor;
    int FUpdateCount = 0;
    int FLockCount = 0;
    bool FClosePending = false;
    TWindowLife Life{this};
};

// The pop-up shown now (nullptr when none).
TfmTrayClickPopup* CurrentTrayPopup();

} // namespace tallyra
