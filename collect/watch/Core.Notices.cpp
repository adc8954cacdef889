/*
 * Holds the logic of the notices apart from their windows: the countdown, the order and places on
 * the screen, the HTML of the bodies and the quota reminder. A reminder starts in
 * QuotaReminderDue, whose status feeds the quota texts and, through ReminderPercent, the sizes
 * offered by RemindSizeChoices. SaveReminderAnswer then stores the answer as the next moment and
 * threshold, and that moment is what QuotaReminderDue tests the next time. The countdown and the
 * stack read no clock and close no window; the caller passes the time in and acts on the results.
 */
#include "Core.Notices.h"

#include "Core.Formatter.h"
#include "Core.Lang.h"
#include "GUI.HtmlError.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cmath>

namespace tallyra {

namespace {

int32_t ScaleTo(int32_t Pixels, int32_t Dpi)
{
    // Adding half of 96 rounds to the nearest pixel: 10 at 120 dpi is 1248 / 96, giving 13 where
    // plain division would give 12.
    return (Pixels * Dpi + 48) / 96;
}

std::string PercentText(int32_t Percent)
{
    return GetFormatter().FormatPercent(std::to_string(Percent));
}

std::string Bar(int32_t Percent)
{
    // Use can pass the allowance, so the width is limited to the box while the text beside it
    // still shows, say, 130 %.
    return "<div class=\"bar orange\" style=\"margin:8px 0 0\"><div style=\"width:" +
           std::to_string(std::clamp(Percent, 0, 100)) + "%\"></div></div>";
}

std::string DaysBlock(const std::string& Label, int32_t Percent)
{
    return "<div class=\"days\" style=\"padding:0;margin-top:8px\"><span>" + HtmlEscape(Label) + "</span><span>" +
           HtmlEscape(PercentText(Percent)) + "</span></div>" + Bar(Percent);
}

std::string DetailDiv(const std::string& Text)
{
    return "<div class=\"detail\">" + HtmlEscape(Text) + "</div>";
}

} // namespace

void TNoticeCountdown::Start(int32_t Seconds, uint64_t Now)
{
    TotalMs = Seconds * 1000;
    RemainingMs = TotalMs;
    LastTick = Now;
    Expired = false;
}

// Returns true exactly once per Start, on the call that uses up the time.
bool TNoticeCountdown::Advance(uint64_t Now, bool Paused)
{
    // One call takes off at most a second, so a late tick, as after the computer slept, cannot
    // swallow the whole countdown. A tick earlier than the last counts as 0 instead of wrapping
    // round.
    const uint64_t Elapsed = std::min<uint64_t>(Now >= LastTick ? Now - LastTick : 0, 1000);
    // Moved on even while paused, so the paused time is not taken off afterwards.
    LastTick = Now;
    if (Paused || Expired) return false;
    RemainingMs -= static_cast<int32_t>(Elapsed);
    if (RemainingMs > 0) return false;
    Expired = true;
    return true;
}

int32_t TNoticeCountdown::SecondsLeft() const
{
    // Rounds up, so 29001 ms still shows 30 and 0 appears only when the time is used up.
    return std::max(0, (RemainingMs + 999) / 1000);
}

std::string TNoticeCountdown::ClockText() const
{
    const int32_t S = SecondsLeft();
    return platform::Format("%d:%.2d", S / 60, S % 60);
}

int32_t TNoticeCountdown::BarWidth(int32_t BoxWidth) const
{
    // The product is formed in 64 bits, as milliseconds times pixels can exceed 32. With 7500 of
    // 30000 ms left, a box of 400 gives 100. The lower bound of 1 avoids dividing by zero before
    // Start.
    return static_cast<int32_t>(static_cast<int64_t>(std::max(RemainingMs, 0)) * BoxWidth / std::max(TotalMs, 1));
}

bool PointerOverNotice(const platform::TPoint& Pointer, const platform::TRect& Bounds)
{
    // The right and bottom edges lie outside, so two notices that touch never both claim the
    // pointer.
    return Pointer.X >= Bounds.Left && Pointer.X < Bounds.Right && Pointer.Y >= Bounds.Top && Pointer.Y < Bounds.Bottom;
}

bool TNoticeModel::ReplaceBody(const std::string& Html)
{
    if (Html == BodyHtml) return false;
    BodyHtml = Html;
    return true;
}

TNoticeModel* TNoticeStack::Find(TNoticeKind Kind) const
{
    for (TNoticeModel* N : FItems)
        if (N->Kind == Kind) return N;
    return nullptr;
}

// Puts the notice in front, newest first, and returns the stacked ones beyond the limit, oldest
// first. Those stay in the list until Remove is called for them. The stack keeps plain pointers,
// so a notice must be removed before it is destroyed.
std::vector<TNoticeModel*> TNoticeStack::Push(TNoticeModel& Notice)
{
    FItems.insert(FItems.begin(), &Notice);
    std::vector<TNoticeModel*> Close;
    if (!IsStackedNotice(Notice.Kind)) return Close;
    std::vector<TNoticeModel*> Stack = Stacked();
    while (Stack.size() > MaxStackedNotices) {
        Close.push_back(Stack.back());
        Stack.pop_back();
    }
    return Close;
}

bool TNoticeStack::Remove(const TNoticeModel& Notice)
{
    const auto It = std::find(FItems.begin(), FItems.end(), &Notice);
    if (It == FItems.end()) return false;
    FItems.erase(It);
    return true;
}

std::vector<TNoticeModel*> TNoticeStack::Stacked() const
{
    std::vector<TNoticeModel*> Result;
    for (TNoticeModel* N : FItems)
        if (IsStackedNotice(N->Kind)) Result.push_back(N);
    return Result;
}

// The work area is the monitor without its taskbar, so a gap at the top or left shows the side. No
// gap there, as with a hidden taskbar, counts as bottom or right.
TTaskbarSide TaskbarSideOf(const platform::TRect& MonitorBounds, const platform::TRect& WorkArea)
{
    if (MonitorBounds.Top < WorkArea.Top) return tsTop;
    if (MonitorBounds.Left < WorkArea.Left) return tsLeft;
    return tsBottomOrRight;
}

// Places follow the order of the sizes, the first nearest the corner. At 96 dpi, with the work
// area ending at 1040 and heights of 100 and 80, the tops are 928 and 838, which leaves the gap of
// 10 between the two.
std::vector<platform::TPoint> StackedNoticePlaces(const std::vector<platform::TSize>& OuterSizes,
                                                  const platform::TRect& WorkArea, TTaskbarSide Side, int32_t ScreenDpi)
{
    const int32_t Margin = ScaleTo(12, ScreenDpi), Gap = ScaleTo(10, ScreenDpi);
    std::vector<platform::TPoint> Places;
    int32_t Offset = 0;
    for (const platform::TSize& Size : OuterSizes) {
        platform::TPoint P;
        P.X = Side == tsLeft ? WorkArea.Left + Margin : WorkArea.Right - Size.cx - Margin;
        P.Y = Side == tsTop ? WorkArea.Top + Margin + Offset : WorkArea.Bottom - Size.cy - Margin - Offset;
        Places.push_back(P);
        Offset += Size.cy + Gap;
    }
    return Places;
}

platform::TPoint CentredNoticePlace(const platform::TRect& WorkArea, const platform::TSize& Size)
{
    return {WorkArea.Left + (WorkArea.Width() - Size.cx) / 2, WorkArea.Top + (WorkArea.Height() - Size.cy) / 2};
}

std::string NoticeImageHtml(const std::string& ResourceName)
{
    return "<img src=\"@" + HtmlEscape(ResourceName) + "\" alt=\"\">";
}

// Joins its parts as they are, so plain text must be escaped before it comes here.
std::string NoticeBodyHtml(const std::string& ImageHtml, const std::string& TitleHtml, const std::string& DetailHtml)
{
    return "<div class=\"row\">" + ImageHtml + "<div><div class=\"title\">" + TitleHtml + "</div>" + DetailHtml +
           "</div></div>";
}

std::string QuotaNoticeTitleHtml(const std::string& UsedText)
{
    return FormatHtmlBold(Translate("Quota: %s used"), UsedText);
}

std::string QuotaNoticeDetailHtml(const TQuotaStatus& Status)
{
    std::string Html;
    // Without a split, the peak fields carry the figures for the whole quota.
    if (Status.Split) {
        Html =
            DaysBlock(Translate("peak"), Status.PercentPeak) + DaysBlock(Translate("off-peak"), Status.PercentOffPeak);
    } else {
        TFormatter& F = GetFormatter();
        Html = FormatHtmlBold(Translate("You have used %s of the %s allowed."), F.FormatBytes(Status.UsedPeak),
                              F.FormatBytes(Status.AllowancePeak)) +
               Bar(Status.PercentPeak);
    }
    // PeriodEnd is the last day of the period, so the reset falls on the day after; 0 leaves the
    // line out.
    if (Status.PeriodEnd > 0)
        Html += DetailDiv(
            platform::Format(Translate("Resets on %s"), GetFormatter().FormatDay(Status.PeriodEnd + 1, false)));
    return Html;
}

std::string EmailNoticeDetailHtml(const std::string& ErrorText)
{
    return TextToHtml(Translate("The notification email could not be sent.")) + DetailDiv(ErrorText);
}

std::string ErrorNoticeDetailHtml(const std::string& FileName, const std::string& ErrorText)
{
    // Accepts either separator, so "C:\data\log.txt" is shown as "log.txt".
    const size_t Slash = FileName.find_last_of("\\/");
    const std::string Name = Slash == std::string::npos ? FileName : FileName.substr(Slash + 1);
    return FormatHtmlBold(Translate("Unable to write %s."), Name) + DetailDiv(ErrorText);
}

std::string ShutdownNoticeTitleHtml()
{
    // Escaped before the span goes in, or the span's own tags would be shown as text. A
    // translation without %s gives a title with no clock.
    const std::string Pattern = HtmlEscape(Translate("Shutting down in %s"));
    const size_t At = Pattern.find("%s");
    if (At == std::string::npos) return Pattern;
    return Pattern.substr(0, At) + "<span id=\"clock\"></span>" + Pattern.substr(At + 2);
}

std::string ShutdownNoticeDetailHtml()
{
    return FormatHtmlBold(
        Translate("Your computer will shut down as set in %s. Save your work, or cancel the shutdown."),
        Translate("Settings") + " > " + Translate("Notifications"));
}

// Status is filled only once reminders are enabled and the stored moment has passed; when the
// result is false it may be untouched.
bool QuotaReminderDue(const TSettings& Settings, const TQuota& Quota, TDateTime Now, TQuotaStatus& Status,
                      std::string& Text)
{
    if (!Settings.QuotaNotifyEnabled || !(Now > Settings.QuotaNextNotify)) return false;
    Status = Quota.GetStatus();
    return Quota.CheckReminder(Status, Text);
}

int32_t ReminderPercent(const TQuotaStatus& Status)
{
    return Status.Split ? std::max(Status.PercentPeak, Status.PercentOffPeak) : Status.PercentPeak;
}

std::vector<int32_t> RemindSizeChoices(int32_t Threshold, int32_t UsedPercent)
{
    // A step the use has reached already would remind again at the next minute.
    const int32_t Floor = std::max(Threshold, UsedPercent);
    std::vector<int32_t> Choices;
    // Counts down from 100 and inserts in front, so the list ascends: a threshold of 80 with 87
    // used gives 90, 95, 100.
    for (int32_t P = 100; P > Floor; P -= 5) Choices.insert(Choices.begin(), P);
    if (Choices.empty()) Choices.push_back(100);
    return Choices;
}

void ApplyReminderAnswer(const TReminderAnswer& Answer, TSettings& Settings, TDateTime Now, TDateTime PeriodEnd,
                         int32_t UsedPercent)
{
    // Taking the floor drops any time of day from PeriodEnd, so the moment lies at the end of that
    // day.
    const TDateTime LastMoment = std::floor(PeriodEnd) + 1 - 1 / platform::MSecsPerDay;
    switch (Answer.Choice) {
    case TReminderAnswer::raTime:
        switch (Answer.TimeItem) {
        case 0:
            Settings.QuotaNextNotify = platform::IncHour(Now);
            break;
        case 1:
            Settings.QuotaNextNotify = platform::IncDay(Now);
            break;
        case 2:
            Settings.QuotaNextNotify = platform::IncDay(Now, 3);
            break;
        case 3:
            Settings.QuotaNextNotify = platform::IncDay(Now, 7);
            break;
        default:
            Settings.QuotaNextNotify = LastMoment;
            break;
        }
        Settings.QuotaReminderType = 0;
        break;
    case TReminderAnswer::raSize:
        // Reached already (only 100 % is offered then): the next reminder is the next period's.
        Settings.QuotaNextNotify = Answer.SizePercent <= UsedPercent ? LastMoment : Now;
        Settings.QuotaReminderType = 1;
        Settings.QuotaNotifyThreshold = Answer.SizePercent;
        break;
    case TReminderAnswer::raNone:
        break;
    }
}

void SaveReminderAnswer(const TReminderAnswer& Answer, TDateTime Now)
{
    TSettings& Settings = GetSettings();
    if (Answer.Choice != TReminderAnswer::raNone) {
        const TQuota& Quota = GetQuota();
        TDateTime Start = Now, End = Now;
        Quota.GetPeriod(Start, End);
        // Only a size answer compares with the use, so the status is not worked out for a time
        // answer.
        const int32_t Used = Answer.Choice == TReminderAnswer::raSize ? ReminderPercent(Quota.GetStatus()) : 0;
        ApplyReminderAnswer(Answer, Settings, Now, End, Used);
    }
    // Runs for raNone as well, which changes none of the reminder settings.
    Settings.Save();
}

} // namespace tallyra
