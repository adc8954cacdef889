#pragma once
// The first-run dialog: what the program is to monitor (a network adapter or router, or the
// applications' Internet usage, offered only where that works), the note that the program goes on
// from the notification area, and a picture of that area. Windows only.

#include "GUI.ButtonDialog.h"
#include "GUI.FormHtmlView.h"

#include "Forms.ExtCtrls.h"
#include "Lantra.PaintBox.h"

#include <functional>

namespace tallyra {

class TfmWelcome : public TButtonDialog {
public:
    // AppsAvailable: per-application monitoring works here (the driver answers).
    TfmWelcome(platform::TComponent* AOwner, bool AppsAvailable);

    platform::TRadioGroup* rgMode;
    TFormHtmlView* hvFinish;
    lantra::TLantraPaintBox* pbTray;

private:
    void pbTrayPaint(lantra::TLantraDrawingCanvas& Canvas);
};

// Creates the dialog without an owner and shows it modeless; when it closes, by "Continue" or its
// close box, Closed gets the chosen mode (0 adapters or router, 1 applications, -1 none) and the
// dialog frees itself.
TfmWelcome* ShowWelcomeDialog(std::function<void(int Mode)> Closed, bool AppsAvailable);

} // namespace tallyra
