#pragma once
// The small pop-up notices: a picture, a title and a detail over an optional action button and OK,
// with a countdown bar that closes the notice after a minute. All but the shutdown notice stack in
// the corner by the taskbar (at most three) and show without taking the focus; a notice of a kind
// that shows already takes the new text in place. Windows only.

#include "Core.Notices.h"
#include "GUI.LantraDraw.h"

#include "Forms.ExtCtrls.h"
#include "Forms.Forms.h"
#include "Forms.StdCtrls.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace tallyra {

class TFormHtmlView;
class TDialogButtonRow;
class TfmNotice;

// The thin bar along the bottom edge: the share of the countdown that is left.
class TNoticeTimerBar : public lantra::TDevicePaintBox {
public:
    TNoticeTimerBar(platform::TComponent* AOwner, TfmNotice& Notice);

protected:
    void DrawDevice(lantra::TLantraDrawingCanvas& Canvas, int32_t Width, int32_t Height, float Scale) override;

private:
    TfmNotice& FNotice;
};

class TfmNotice : public platform::TForm {
public:
    using TClosedEvent = std::function<void(TfmNotice& Notice)>;

    TfmNotice(platform::TComponent* AOwner, TNoticeKind Kind);
    ~TfmNotice() override;

    // The notice of that kind that shows, with the new body when it differs (its countdown, action
    // and callback stay); otherwise a new hidden one owned by the application.
    static TfmNotice* CreateNotice(TNoticeKind Kind, const std::string& ImageHtml, const std::string& TitleHtml,
                                   const std::string& DetailHtml, const std::string& ActionCaption, int32_t Seconds);
    // Nothing for a notice that shows already.
    void ShowNotice();
    // True unless the countdown ran out.
    bool ClosedBeforeTimeout() const { return !FModel.Countdown.Expired; }

    TNoticeKind Kind() const { return FModel.Kind; }
    const TNoticeModel& Model() const { return FModel; }
    const std::string& BodyHtml() const { return FModel.BodyHtml; }
    // Called once the notice has closed (the shutdown notice sets it).
    TClosedEvent OnClosed;

    // One step of the countdown timer at the notice clock's time.
    void tmCountdownTimer();

    TFormHtmlView* hvBody = nullptr;
    platform::TRadioButton* rbRemindTime = nullptr;
    platform::TComboBox* cmbRemindTime = nullptr;
    platform::TRadioButton* rbRemindSize = nullptr;
    platform::TComboBox* cmbRemindSize = nullptr;
    TDialogButtonRow* bpButtons = nullptr;
    platform::TButton* btAction = nullptr;
    platform::TButton* btOk = nullptr;
    TNoticeTimerBar* pbTimer = nullptr;
    platform::TTimer* tmCountdown = nullptr;

protected:
    void DoClose(platform::TCloseAction& Action) override;
    void VisibleChanged() override;
    void CreateParams(platform::TCreateParams& Params) override;

private:
    int S(int Length) const;
    void SetBody(const std::string& Html);
    void LayOut();
    void RefreshClock();
    void PrepareReminder();
    TReminderAnswer ReminderAnswer() const;
    void btActionClick();

    TNoticeModel FModel;
    // The percentages of cmbRemindSize's items.
    std::vector<int32_t> FSizeChoices;
    bool FShowing = false;
};

// The notices that show, newest first.
std::vector<TfmNotice*> ShownNotices();
// Places the stacked notices by the taskbar of the primary monitor, the newest nearest the corner.
void ArrangeNotices();

// The clock the countdown reads (milliseconds); returns the previous one (tests).
using TNoticeClock = std::function<uint64_t()>;
TNoticeClock SetNoticeClock(TNoticeClock Clock);

// The notices by kind; each returns the notice that shows.
TfmNotice* ShowTrafficNotice(const std::string& Text, uint64_t DataIn, uint64_t DataOut);
TfmNotice* ShowQuotaNotice(const TQuotaStatus& Status, const std::string& UsedText);
TfmNotice* ShowHotkeyNotice(uint16_t ShortCut, bool Second);
TfmNotice* ShowEmailNotice(const std::string& ErrorText);
TfmNotice* ShowErrorNotice(const std::string& FileName, const std::string& ErrorText);
TfmNotice* ShowShutdownNotice(std::function<void(bool ClosedBeforeTimeout)> OnClosed);

} // namespace tallyra
