#pragma once
// The rules of the small pop-up notices, apart from their window: the kinds and their reuse, the
// stack in the corner by the taskbar (at most three, the oldest closing), the countdown with its
// clock and bar, the bodies, and the quota reminder: when it is due, what the notice offers and
// what an answer stores.

#include "Core.Quota.h"
#include "Forms.Layout.h"
#include "Rtl.Clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace tallyra {

enum TNoticeKind : uint8_t { nkTraffic, nkQuota, nkHotkey1, nkHotkey2, nkEmail, nkError, nkShutdown };

inline bool IsStackedNotice(TNoticeKind Kind)
{
    return Kind != nkShutdown;
}

constexpr int32_t NoticeSeconds = 60;
constexpr size_t MaxStackedNotices = 3;

class TNoticeCountdown {
public:
    int32_t TotalMs = 0;
    int32_t RemainingMs = 0;
    uint64_t LastTick = 0;
    bool Expired = false;

    void Start(int32_t Seconds, uint64_t Now);
    // One timer event at tick count Now (ms). A late tick takes at most a second; while Paused
    // (the pointer over a stacked notice) the time passes uncounted. True when it ran out now.
    bool Advance(uint64_t Now, bool Paused);
    // Whole seconds left, rounded up.
    int32_t SecondsLeft() const;
    // "m:ss" of SecondsLeft.
    std::string ClockText() const;
    // The countdown bar's filled width in a box BoxWidth wide.
    int32_t BarWidth(int32_t BoxWidth) const;
};

// The pointer pauses a notice when it lies inside its bounds (right and bottom exclusive).
bool PointerOverNotice(const platform::TPoint& Pointer, const platform::TRect& Bounds);

// What a notice is apart from its window: its kind, body and countdown.
struct TNoticeModel {
    TNoticeKind Kind = nkTraffic;
    std::string BodyHtml;
    TNoticeCountdown Countdown;

    explicit TNoticeModel(TNoticeKind AKind) : Kind(AKind) {}
    // A notice asked for again while it shows takes the new body and keeps its countdown; true
    // when the body changed, so that it is laid out and the stack arranged again.
    bool ReplaceBody(const std::string& Html);
};

// The notices that show, newest first; it owns none of them.
class TNoticeStack {
public:
    TNoticeModel* Find(TNoticeKind Kind) const;
    // Puts the notice in front and answers the stacked notices to close, oldest first, so that at
    // most MaxStackedNotices stay; a shutdown notice is never counted nor closed for this.
    std::vector<TNoticeModel*> Push(TNoticeModel& Notice);
    // False when it was not in the stack.
    bool Remove(const TNoticeModel& Notice);
    // The stacked notices, newest first.
    std::vector<TNoticeModel*> Stacked() const;
    const std::vector<TNoticeModel*>& Items() const { return FItems; }

private:
    std::vector<TNoticeModel*> FItems;
};

enum TTaskbarSide : uint8_t { tsBottomOrRight, tsTop, tsLeft };
TTaskbarSide TaskbarSideOf(const platform::TRect& MonitorBounds, const platform::TRect& WorkArea);
// The top-left corners of stacked notices of the given outer sizes (newest first): in the corner
// of the work area by the taskbar, the newest nearest to it; 12 px from the edges and 10 px apart
// at 96 DPI.
std::vector<platform::TPoint> StackedNoticePlaces(const std::vector<platform::TSize>& OuterSizes,
                                                  const platform::TRect& WorkArea, TTaskbarSide Side,
                                                  int32_t ScreenDpi);
platform::TPoint CentredNoticePlace(const platform::TRect& WorkArea, const platform::TSize& Size);

// Bodies: a picture, then a title over the detail.
std::string NoticeImageHtml(const std::string& ResourceName);
std::string NoticeBodyHtml(const std::string& ImageHtml, const std::string& TitleHtml, const std::string& DetailHtml);
std::string QuotaNoticeTitleHtml(const std::string& UsedText);
std::string QuotaNoticeDetailHtml(const TQuotaStatus& Status);
std::string EmailNoticeDetailHtml(const std::string& ErrorText);
std::string ErrorNoticeDetailHtml(const std::string& FileName, const std::string& ErrorText);
// The title holds an empty span "clock" that the countdown fills.
std::string ShutdownNoticeTitleHtml();
std::string ShutdownNoticeDetailHtml();

// The minute's check: the reminder is on, its time has passed and the quota says it is due.
bool QuotaReminderDue(const TSettings& Settings, const TQuota& Quota, TDateTime Now, TQuotaStatus& Status,
                      std::string& Text);

// The percentages the notice offers for "remind me again when I have used": steps of 5 above
// both the threshold and the use so far, up to 100; 100 alone when none is left.
std::vector<int32_t> RemindSizeChoices(int32_t Threshold, int32_t UsedPercent);
// The higher of the two shares the reminder watches.
int32_t ReminderPercent(const TQuotaStatus& Status);

// The notice's answer: a time item ("One hour", "One day", "Three days", "A week", "Never in this
// period") or a percentage, or neither when no choice was selected.
struct TReminderAnswer {
    enum TChoice : uint8_t { raNone, raTime, raSize } Choice = raNone;
    int32_t TimeItem = 0;
    int32_t SizePercent = 100;
};
// Stores the answer into the settings. PeriodEnd is the current period's last day; UsedPercent
// the use when the notice closes: a percentage it has already reached waits for the next period.
void ApplyReminderAnswer(const TReminderAnswer& Answer, TSettings& Settings, TDateTime Now, TDateTime PeriodEnd,
                         int32_t UsedPercent);
// Every close of the quota notice: the answer against the current period and use, then the
// settings are saved (also when no choice was selected).
void SaveReminderAnswer(const TReminderAnswer& Answer, TDateTime Now);

} // namespace tallyra
