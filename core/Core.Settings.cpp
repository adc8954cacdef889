/*
 * Loads the options from the CONFIG table into plain fields, saves back what changed, and derives
 * periods, scales and passwords from them. Options() joins each key with a field, its kind and a
 * default; Load and Save work through that table, so a new option needs an entry there. Load also
 * keeps a snapshot in FLoaded, and Save compares the fields with it to choose the rows to write,
 * so Load must come first for changes to be recognised. GetSettings creates the object without
 * loading it.
 */
#include "Core.Settings.h"

#include "Core.DB.h"
#include "Core.Formatter.h"
#include "Core.Secrets.h"
#include "OSUtil.h"
#include "Rtl.DateTime.h"
#include "Rtl.Format.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>

namespace tallyra {

// ---- colour schemes ----------------------------------------------------------------------------

TColorSchemes::TColorSchemes()
{
    auto Add = [this](const char* Name, TColor Recv, TColor Send, TColor Back, TColor Text) {
        FItems.emplace_back(Name, std::make_unique<TColorScheme>(Recv, Send, Back, Text));
    };
    // Citrus and Sunset must stay in the list: DefaultSchemeName returns them, and SchemeOrDefault
    // dereferences the lookup without a test. The order here is the order Names() returns.
    Add("Citrus", 42495, 3329434, 8421504, 16777215);
    Add("Springtime", 3788454, 15052826, 16318462, 8948875);
    Add("Retro", 9467905, 2252265, 14149095, 4276288);
    Add("Frost", 14592768, 6951041, 16777215, 11184810);
    Add("Cranberry", 3368550, 4260034, 16777215, 7846843);
    Add("Ocean", 12893721, 8115403, 7094335, 11189196);
    Add("Sunset", 28671, 63231, 0, 11184810);
}

// The match is exact, including case. The list owns the scheme behind the returned pointer; an
// unknown name gives nullptr.
const TColorScheme* TColorSchemes::Find(std::string_view Name) const
{
    for (const auto& Item : FItems)
        if (Item.first == Name) return Item.second.get();
    return nullptr;
}

std::vector<std::string> TColorSchemes::Names() const
{
    std::vector<std::string> Result;
    for (const auto& Item : FItems) Result.push_back(Item.first);
    return Result;
}

const TColorSchemes& ColorSchemes()
{
    static const TColorSchemes Schemes;
    return Schemes;
}

// ---- one option --------------------------------------------------------------------------------

namespace {

const char* const SelectSql = "SELECT PARAM_VALUE FROM CONFIG WHERE PARAM_NAME = ?";
const char* const ReplaceSql = "INSERT OR REPLACE INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES (?, ?)";
// Rows another instance wrote since this one loaded win over this one's untouched defaults.
const char* const InsertMissingSql = "INSERT OR IGNORE INTO CONFIG (PARAM_NAME, PARAM_VALUE) VALUES (?, ?)";

// Accepts whichever integer form the variant holds; an int64_t is cut to 32 bits, and text or a
// date gives 0.
int32_t AsInt32(const TSettings::TValue& V)
{
    if (auto* I = std::get_if<int32_t>(&V)) return *I;
    if (auto* L = std::get_if<int64_t>(&V)) return static_cast<int32_t>(*L);
    if (auto* B = std::get_if<bool>(&V)) return *B;
    return 0;
}

int64_t AsInt64(const TSettings::TValue& V)
{
    // The 64-bit form is tested first, because going through AsInt32 would cut an unsigned option
    // above 2147483647.
    if (auto* L = std::get_if<int64_t>(&V)) return *L;
    return AsInt32(V);
}

} // namespace

TSettings::TValue TSettings::ReadValue(TSQLiteDB& DB, std::string_view Key, TKind Kind, const TValue& Default,
                                       bool& Stored)
{
    // Expects SelectSql to be prepared already; the Reset at the end lets the caller bind the next
    // key to the same statement.
    DB.BindText(1, Key);
    // Stored says that a row exists, even one whose value is NULL. Such an option takes the
    // default, but Save does not count it as missing.
    Stored = DB.Step();
    TValue Result = Default;
    if (Stored && !DB.ColumnIsNull(0)) {
        switch (Kind) {
        case TKind::okBool:
            Result = DB.ColumnBool(0);
            break;
        case TKind::okInt32:
        case TKind::okWord:
        case TKind::okEnum:
            Result = DB.ColumnInt(0);
            break;
        case TKind::okColor:
        case TKind::okUInt32:
            Result = DB.ColumnInt64(0);
            break;
        case TKind::okDateTime: {
            // Only "yyyy-mm-dd" and "yyyy-mm-dd hh:nn:ss" are dates; anything else, or a damaged
            // date, falls back to the default without stopping the load.
            const size_t Length = DB.ColumnText(0).size();
            if (Length == 10 || Length == 19) {
                try {
                    Result = DB.ColumnDateTime(0);
                } catch (const platform::EConvertError&) {}
            }
            break;
        }
        case TKind::okText:
            Result = DB.ColumnText(0);
            break;
        }
    }
    DB.Reset();
    return Result;
}

// Works with ReplaceSql or InsertMissingSql, which both take key and value in that order. Value
// must hold the alternative that Get returns for Kind, or std::get raises for a bool, a date or a
// text.
void TSettings::WriteValue(TSQLiteDB& DB, std::string_view Key, TKind Kind, const TValue& Value)
{
    DB.BindText(1, Key);
    switch (Kind) {
    case TKind::okBool:
        DB.BindBool(2, std::get<bool>(Value));
        break;
    case TKind::okInt32:
    case TKind::okWord:
    case TKind::okEnum:
        DB.BindInt(2, AsInt32(Value));
        break;
    case TKind::okColor:
    case TKind::okUInt32:
        DB.BindInt64(2, AsInt64(Value));
        break;
    case TKind::okDateTime: {
        const double D = std::get<double>(Value);
        // A value without a time of day is written as a date alone: 45000.0 goes through BindDate,
        // 45000.5 through BindDateTime. The tolerance lets a tiny fraction above the whole day
        // count as none.
        if (std::fabs(D - std::trunc(D)) < 1e-12)
            DB.BindDate(2, D);
        else
            DB.BindDateTime(2, D);
        break;
    }
    case TKind::okText:
        DB.BindText(2, std::get<std::string>(Value));
        break;
    }
    DB.ExecuteStatement();
}

// ---- the option table --------------------------------------------------------------------------

struct TSettings::TOption {
    const char* Key;
    // Decides the type Field is cast to, so the two must agree: okWord means uint16_t, okEnum a
    // one-byte value, okColor and okUInt32 a uint32_t.
    TKind Kind;
    // Points into the TSettings object, its Hidden part or the current quota holder; not owned.
    void* Field;
    // Called when the option's turn comes in Load, so it sees the fields set by earlier entries.
    std::function<TValue()> Default;

    // A kind gives the same variant alternative each time. Save relies on this, because it
    // compares variants, and one number held as int32_t and as int64_t would count as different.
    TValue Get() const
    {
        switch (Kind) {
        case TKind::okBool:
            return *static_cast<bool*>(Field);
        case TKind::okInt32:
            return *static_cast<int32_t*>(Field);
        case TKind::okWord:
            return static_cast<int32_t>(*static_cast<uint16_t*>(Field));
        case TKind::okEnum:
            return static_cast<int32_t>(*static_cast<uint8_t*>(Field));
        case TKind::okColor:
        case TKind::okUInt32:
            return static_cast<int64_t>(*static_cast<uint32_t*>(Field));
        case TKind::okDateTime:
            return *static_cast<double*>(Field);
        case TKind::okText:
            return *static_cast<std::string*>(Field);
        }
        return false;
    }

    // Takes a value of another alternative without raising: a number becomes a bool by comparing
    // it with 0, a missing date becomes 0.0 and a missing text "". Numbers are cut to the field,
    // so 300 in a one-byte field becomes 44.
    void Set(const TValue& V) const
    {
        switch (Kind) {
        case TKind::okBool:
            *static_cast<bool*>(Field) = std::holds_alternative<bool>(V) ? std::get<bool>(V) : AsInt64(V) != 0;
            break;
        case TKind::okInt32:
            *static_cast<int32_t*>(Field) = AsInt32(V);
            break;
        case TKind::okWord:
            *static_cast<uint16_t*>(Field) = static_cast<uint16_t>(AsInt32(V));
            break;
        case TKind::okEnum:
            *static_cast<uint8_t*>(Field) = static_cast<uint8_t>(AsInt32(V));
            break;
        case TKind::okColor:
        case TKind::okUInt32:
            *static_cast<uint32_t*>(Field) = static_cast<uint32_t>(AsInt64(V));
            break;
        case TKind::okDateTime:
            *static_cast<double*>(Field) = std::holds_alternative<double>(V) ? std::get<double>(V) : 0.0;
            break;
        case TKind::okText:
            *static_cast<std::string*>(Field) = std::holds_alternative<std::string>(V) ? std::get<std::string>(V) : "";
            break;
        }
    }
};

namespace {

std::string DefaultSchemeName()
{
    return GetOSUtil().IsDarkMode() ? "Sunset" : "Citrus";
}

// The scheme named by Name, or the default scheme when it names none of the seven.
const TColorScheme& SchemeOrDefault(const std::string& Name)
{
    if (const TColorScheme* Scheme = ColorSchemes().Find(Name)) return *Scheme;
    return *ColorSchemes().Find(DefaultSchemeName());
}

int ScaledFromDpi(int Value, bool Horizontal)
{
    int X = 96, Y = 96;
    GetScreenDpi(X, Y);
    // At 144 dpi a width of 180 becomes 270; at 120 dpi a height of 100 becomes 125.
    return static_cast<int>(std::lround(static_cast<double>(Value) * (Horizontal ? X : Y) / 96.0));
}

} // namespace

// In the order Load reads them: the colour defaults depend on ColorScheme and BackColor read before.
std::vector<TSettings::TOption> TSettings::Options()
{
    using K = TKind;
    // These helpers wrap a constant as a default. C widens to int64_t because that is what Get
    // returns for colours and unsigned numbers.
    auto B = [](bool Value) { return [Value]() -> TValue { return Value; }; };
    auto I = [](int32_t Value) { return [Value]() -> TValue { return Value; }; };
    auto S = [](const char* Value) { return [Value]() -> TValue { return std::string(Value); }; };
    auto C = [](TColor Value) { return [Value]() -> TValue { return static_cast<int64_t>(Value); }; };
    THidden& H = *Hidden;
    // The entries keep addresses inside the holder that is current now, so a table must not be
    // used across a call of SetQuotaHolder.
    TQuotaOptions& Q = *FQuota;
    return {
        {"CurrLang", K::okText, &CurrLang, S("")},
        {"DarkMode", K::okBool, &DarkMode, [] { return TValue(GetOSUtil().IsDarkMode()); }},
        {"MenuBar", K::okBool, &MenuBar, B(false)},
        {"UseDock", K::okBool, &UseDock, B(true)},
        {"TaskBar", K::okBool, &TaskBar, B(true)},
        {"TaskMonitor", K::okText, &TaskMonitor, S("")},
        {"Transparent", K::okBool, &Transparent, B(true)},
        {"TaskWidth", K::okInt32, &TaskWidth, [] { return TValue(static_cast<int32_t>(ScaledFromDpi(180, true))); }},
        {"TaskHeight", K::okInt32, &TaskHeight, [] { return TValue(static_cast<int32_t>(ScaledFromDpi(100, false))); }},
        {"TaskAnchor", K::okEnum, &TaskAnchor, I(2)},
        {"TaskShowRates", K::okBool, &TaskShowRates, B(true)},
        {"TaskShowGraph", K::okBool, &TaskShowGraph, B(true)},
        {"TaskShowLabels", K::okBool, &TaskShowLabels, B(false)},
        {"GraphHotkey", K::okWord, &GraphHotkey, I(0)},
        {"UsageHotkey", K::okWord, &UsageHotkey, I(0)},
        {"ClickThrough", K::okBool, &ClickThrough, B(false)},
        {"GraphOpacity", K::okInt32, &GraphOpacity, I(50)},
        {"GraphTitleBar", K::okBool, &GraphTitleBar, B(true)},
        {"EnableOpacity", K::okBool, &EnableOpacity, B(false)},
        {"DisplayAnibars", K::okBool, &DisplayAnibars, B(false)},
        {"AlwaysOnTop", K::okBool, &AlwaysOnTop, B(true)},
        {"GraphIconShow", K::okBool, &GraphIconShow, B(false)},
        {"GraphIconKind", K::okEnum, &GraphIconKind, I(0)},
        {"DisplayOrder", K::okEnum, &DisplayOrder, I(1)},
        {"LineType", K::okEnum, &LineType, I(4)},
        {"LeftToRight", K::okBool, &LeftToRight, B(false)},
        {"LogScale", K::okBool, &LogScale, B(false)},
        {"MinuteTicks", K::okBool, &MinuteTicks, B(false)},
        {"FixedScale", K::okBool, &FixedScale, B(false)},
        {"FixedScaleUnit", K::okEnum, &FixedScaleUnit, I(3)},
        {"FixedScaleValue", K::okInt32, &FixedScaleValue, I(0)},
        {"DisplayUnit", K::okEnum, &DisplayUnit, I(1)},
        {"FontName", K::okText, &FontName, S("default")},
        {"FontSize", K::okInt32, &FontSize, I(0)},
        {"ColorScheme", K::okText, &ColorScheme, [] { return TValue(DefaultSchemeName()); }},
        {"BackColor", K::okColor, &BackColor,
         [this] { return TValue(int64_t(SchemeOrDefault(ColorScheme).BackColor)); }},
        {"RecvColor", K::okColor, &RecvColor,
         [this] { return TValue(int64_t(SchemeOrDefault(ColorScheme).RecvColor)); }},
        {"SendColor", K::okColor, &SendColor,
         [this] { return TValue(int64_t(SchemeOrDefault(ColorScheme).SendColor)); }},
        {"TextColor", K::okColor, &TextColor,
         [this] { return TValue(int64_t(SchemeOrDefault(ColorScheme).TextColor)); }},
        {"EnableGradient", K::okBool, &EnableGradient, B(true)},
        {"GradientColor", K::okColor, &GradientColor, [this] { return TValue(int64_t(GradientColorOf(BackColor))); }},
        {"EnableBackImage", K::okBool, &EnableBackImage, B(false)},
        {"BackImageFileName", K::okText, &BackImageFileName, S("")},
        {"GraphLineStep", K::okInt32, &GraphLineStep, I(1)},
        {"WeekStartsOn", K::okInt32, &WeekStartsOn, [] { return TValue(int32_t(GetOSUtil().GetFirstDayOfWeek())); }},
        {"MonthStartsOn", K::okInt32, &MonthStartsOn, I(1)},
        {"ShowUsageChart", K::okBool, &ShowUsageChart, B(false)},
        {"UsageChartType", K::okEnum, &UsageChartType, I(0)},
        {"SlidingWindowHours", K::okInt32, &SlidingWindowHours, I(24)},
        {"CustomDateFrom", K::okDateTime, &CustomDateFrom, [] { return TValue(platform::Date()); }},
        {"CustomDateTo", K::okDateTime, &CustomDateTo, [] { return TValue(platform::Date()); }},
        {"TrackMode", K::okEnum, &TrackMode, I(0)},
        {"TrayClick", K::okEnum, &TrayClick, I(0)},
        {"TrayHover", K::okEnum, &TrayHover, I(0)},
        {"GraphToolbar", K::okBool, &GraphToolbar, B(true)},
        {"EnableUptime", K::okBool, &EnableUptime, B(false)},
        {"EnablePeerSync", K::okBool, &EnablePeerSync, B(false)},
        {"NetSelection", K::okEnum, &NetSelection, I(0)},
        {"DisplayFormat", K::okEnum, &DisplayFormat, I(2)},
        {"VolumeUnit", K::okEnum, &VolumeUnit, I(0)},
        {"UserPass", K::okText, &UserPass, S("")},
        {"EnableAutoSpeedTest", K::okBool, &EnableAutoSpeedTest, B(false)},
        {"AutoSpeedTestMinutes", K::okInt32, &AutoSpeedTestMinutes, I(60)},
        {"EnableUpdateAutoCheck", K::okBool, &EnableUpdateAutoCheck, B(false)},
        {"UpdateLastAutoCheck", K::okInt32, &UpdateLastAutoCheck,
         [] { return TValue(static_cast<int32_t>(std::trunc(platform::Date()))); }},
        {"QuotaKind", K::okEnum, &Q.QuotaKind, I(0)},
        {"QuotaHours", K::okEnum, &Q.QuotaHours, I(0)},
        {"QuotaTraffic", K::okEnum, &Q.QuotaTraffic, I(0)},
        {"QuotaUnit", K::okEnum, &Q.QuotaUnit, I(0)},
        {"QuotaOnPeakAllowance", K::okUInt32, &Q.QuotaOnPeakAllowance, C(0)},
        {"QuotaOffPeakAllowance", K::okUInt32, &Q.QuotaOffPeakAllowance, C(0)},
        {"QuotaNotifyEnabled", K::okBool, &QuotaNotifyEnabled, B(false)},
        {"QuotaNotifyThreshold", K::okInt32, &QuotaNotifyThreshold, I(75)},
        {"QuotaReminderType", K::okEnum, &QuotaReminderType, I(1)},
        {"QuotaNextNotify", K::okDateTime, &QuotaNextNotify, [] { return TValue(platform::Now()); }},
        {"NotificationEnabled", K::okBool, &NotificationEnabled, B(false)},
        {"NotifyCondition", K::okEnum, &NotifyCondition, I(0)},
        {"NotifyComparison", K::okEnum, &NotifyComparison, I(0)},
        {"NotifySizeUnit", K::okEnum, &NotifySizeUnit, I(0)},
        {"NotifySizeValue", K::okInt32, &NotifySizeValue, I(0)},
        {"NotifyTimeUnit", K::okEnum, &NotifyTimeUnit, I(0)},
        {"NotifyTimeValue", K::okInt32, &NotifyTimeValue, I(0)},
        {"NotifyHours", K::okEnum, &NotifyHours, I(2)},
        {"NotifyActions", K::okEnum, &NotifyActions, I(0)},
        {"NotifyExecFile", K::okText, &NotifyExecFile, S("")},
        {"NotifyMessage", K::okText, &NotifyMessage, S("")},
        {"NotifyShutdown", K::okEnum, &NotifyShutdown, I(0)},
        {"SmtpHost", K::okText, &SmtpHost, S("")},
        {"SmtpAddr", K::okText, &SmtpAddr, S("")},
        {"SmtpUser", K::okText, &SmtpUser, S("")},
        {"SmtpPass", K::okText, &SmtpPass, S("")},
        {"SmtpAuto", K::okBool, &SmtpAuto, B(true)},
        {"SmtpConn", K::okEnum, &SmtpConn, I(0)},
        {"ThousandSeparator", K::okBool, &H.ThousandSeparator, B(true)},
        {"NumberOfDecimals", K::okInt32, &H.NumberOfDecimals, I(0)},
        {"VolumeMult", K::okEnum, &H.VolumeMult, I(0)},
        {"MeanSamples", K::okInt32, &H.MeanSamples, I(5)},
        {"SmoothGraph", K::okBool, &H.SmoothGraph, B(true)},
        {"OriginAxis", K::okBool, &H.OriginAxis, B(true)},
        {"GraphDataFile", K::okText, &H.GraphDataFile, S("")},
        {"GraphDataPeriod", K::okInt32, &H.GraphDataPeriod, I(1)},
        {"CustomRanges", K::okText, &H.CustomRanges, S("")},
    };
}

// ---- the object --------------------------------------------------------------------------------

TSettings::TSettings() : Hidden(std::make_unique<THidden>()) {}

TSettings::~TSettings() = default;

// Redirects the quota options to a holder owned by the caller, which must live until another is
// set; nullptr goes back to the built-in one, which then takes over the values.
void TSettings::SetQuotaHolder(TQuotaOptions* Holder)
{
    TQuotaOptions* Next = Holder ? Holder : &FOwnQuota;
    if (Next == FQuota) return;
    // The new holder takes over the loaded values, so that the next Save sees only real changes.
    static_cast<TQuotaOptions&>(*Next) = *FQuota;
    FQuota = Next;
}

void TSettings::Load()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    DB.Prepare(SelectSql);
    TQueryCloser Closer(DB);
    FLoaded.clear();
    for (const TOption& Option : Options()) {
        bool Stored = false;
        Option.Set(ReadValue(DB, Option.Key, Option.Kind, Option.Default(), Stored));
        // The snapshot takes the field after Set, not the raw value: a stored 300 in a one-byte
        // option is kept as 44, so Save does not mistake the cut for a change by the user.
        FLoaded[Option.Key] = {Stored, Option.Get()};
    }
    // The switch turns the widget off for this run only: the snapshot takes the forced value as
    // if it were stored, so a save writes TaskBar only when the user changes it during the run.
    if (TaskBar && FindCmdLineSwitch("nowidget")) {
        TaskBar = false;
        FLoaded["TaskBar"] = {true, TValue(false)};
    }
    // Only the existence of the marker row counts, not its value. Save adds it, so FirstStart
    // stays true at each load until a save has succeeded.
    DB.BindText(1, FirstStartMarkerKey);
    FMarkerStored = DB.Step();
    DB.Reset();
    FirstStart = !FMarkerStored;
}

// Every instance of every user shares the one CONFIG table. Writing the whole set would put this
// instance's stale copy of every option over the changes another instance made since this one
// loaded, so only the options changed here are replaced; options that had no row yet are added
// unless another instance added them meanwhile.
void TSettings::Save()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    // Changed and Missing point into this list, so it must outlive them and keep its size.
    const std::vector<TOption> List = Options();
    std::vector<const TOption*> Changed, Missing;
    for (const TOption& Option : List) {
        const auto It = FLoaded.find(Option.Key);
        // A changed option is replaced even if it had no row, because the user's choice must win.
        // Without an earlier Load the snapshot is empty, so every option lands in Missing and no
        // existing row is overwritten.
        if (It != FLoaded.end() && It->second.Value != Option.Get())
            Changed.push_back(&Option);
        else if (It == FLoaded.end() || !It->second.Stored)
            Missing.push_back(&Option);
    }
    // Both groups and the marker go into one transaction, so other instances see the whole save or
    // none of it.
    TTransaction Transaction(DB);
    DB.Prepare(ReplaceSql);
    for (const TOption* Option : Changed) WriteValue(DB, Option->Key, Option->Kind, Option->Get());
    DB.CloseQuery();
    DB.Prepare(InsertMissingSql);
    for (const TOption* Option : Missing) WriteValue(DB, Option->Key, Option->Kind, Option->Get());
    // The marker still uses the INSERT OR IGNORE statement, so a row that another instance added
    // meanwhile causes no error.
    if (!FMarkerStored) WriteValue(DB, FirstStartMarkerKey, TKind::okInt32, int32_t(1));
    DB.CloseQuery();
    Transaction.Commit();
    // The snapshot moves only after the commit; if a write raises, the next Save still finds the
    // same changes.
    for (const TOption& Option : List) FLoaded[Option.Key] = {true, Option.Get()};
    FMarkerStored = true;
}

// Fetches the language alone, without filling the fields or the snapshot, so it does not depend on
// Load. A missing row or a NULL gives "".
std::string TSettings::ReadLanguage()
{
    TTallyraDB& DB = GetDatabase();
    TDBLock Guard(DB);
    DB.Prepare(SelectSql);
    TQueryCloser Closer(DB);
    bool Stored = false;
    return std::get<std::string>(ReadValue(DB, "CurrLang", TKind::okText, std::string(), Stored));
}

void TSettings::GetEmailSettings(TEmailSettings& Settings)
{
    // Starting from a fresh object keeps the caller's earlier values out of fields that are not
    // set below.
    Settings = TEmailSettings();
    Settings.Automatic = SmtpAuto;
    Settings.SetServer(SmtpHost);
    Settings.Security = SmtpConn;
    Settings.User = SmtpUser;
    Settings.Password = GetSmtpPassword();
}

// ---- periods -----------------------------------------------------------------------------------

std::string TSettings::GetPeriod(int Kind, TDateTime Date, TDateTime& PeriodStart, TDateTime& PeriodEnd)
{
    using namespace platform;
    // Zero stands for today; the time of day is then dropped so that the arithmetic below works in
    // whole days.
    if (Date == 0) Date = platform::Date();
    Date = DateOf(Date);
    TFormatter& Formatter = GetFormatter();
    switch (Kind) {
    case pkDay:
        PeriodStart = PeriodEnd = Date;
        return DateToStr(Date, LocaleFormatSettings());
    case pkYesterday:
        // Counts back from today and ignores Date.
        PeriodStart = PeriodEnd = platform::Date() - 1;
        return DateToStr(PeriodStart, LocaleFormatSettings());
    case pkWeek: {
        // A stored value outside 1..7 would put the week anywhere; it counts as the nearest day.
        const int W = std::clamp(WeekStartsOn, 1, 7);
        const int D = DayOfTheWeek(Date);
        const TDateTime Monday = Date - (D - 1);
        // Days run from 1 for Monday to 7 for Sunday. With W = 7 and a Wednesday, D = 3 is below
        // W, so the period starts on the Sunday before, at Monday - 7 + 6, and ends on the
        // Saturday after.
        PeriodStart = (D < W ? Monday - 7 : Monday) + (W - 1);
        PeriodEnd = PeriodStart + 6;
        return Formatter.FormatDateRange(true, PeriodStart, PeriodEnd);
    }
    case pkMonth: {
        const int M = std::clamp(MonthStartsOn, 1, 31);
        int Y, Mo, Dd;
        DecodeDate(Date, Y, Mo, Dd);
        // Month may be 0 or 13 when a neighbouring month is asked for; the loops carry that into
        // the year. A start day the month lacks becomes its last day.
        auto StartIn = [M](int Year, int Month) {
            while (Month < 1) {
                Month += 12;
                --Year;
            }
            while (Month > 12) {
                Month -= 12;
                ++Year;
            }
            return EncodeDate(Year, Month, std::min(M, DaysInMonth(Year, Month)));
        };
        // A date before this month's start day belongs to the period begun last month. With M = 31
        // in 2023, 10 February lies in 31 January to 27 February, while 28 February begins the
        // period that ends on 30 March.
        if (Dd < std::min(M, DaysInMonth(Y, Mo))) {
            PeriodStart = StartIn(Y, Mo - 1);
            PeriodEnd = StartIn(Y, Mo) - 1;
        } else {
            PeriodStart = StartIn(Y, Mo);
            PeriodEnd = StartIn(Y, Mo + 1) - 1;
        }
        // The period is named after the month it starts in, even when most of its days fall in the
        // next.
        return Formatter.FormatMonth(false, PeriodStart);
    }
    case pkYear: {
        const int Y = YearOf(Date);
        PeriodStart = EncodeDate(Y, 1, 1);
        PeriodEnd = EndOfTheDay(EncodeDate(Y, 12, 31));
        return Format("%.4d", Y);
    }
    default:
        PeriodStart = PeriodEnd = Date;
        return {};
    }
}

int64_t TSettings::FixedScaleMax() const
{
    if (!FixedScale) return 0;
    static const int64_t Factors[] = {1024, 1048576, 1000, 1000000};
    if (FixedScaleUnit > 3) return 0;
    // Widened before multiplying, because 32 bits would overflow from a value of 2048 in unit 1.
    int64_t Value = static_cast<int64_t>(FixedScaleValue) * Factors[FixedScaleUnit];
    // Units 0 and 1 count bytes, 2 and 3 bits, and the result follows DisplayUnit. A value of 10
    // in unit 3 is 10000000, which becomes 1250000 for DisplayUnit 0; 100 in unit 0 is 102400, or
    // 819200 for DisplayUnit 1.
    const bool ByteUnit = FixedScaleUnit <= 1;
    if (ByteUnit && DisplayUnit == 1)
        Value *= 8;
    else if (!ByteUnit && DisplayUnit == 0)
        Value /= 8;
    return Value;
}

int64_t TSettings::FixedScaleBytesPerSec() const
{
    // The bit units are already divided by 8, 1000 / 8 = 125 and 1000000 / 8 = 125000, so the
    // result is in bytes whatever DisplayUnit says. Unlike FixedScaleMax, this does not look at
    // FixedScale.
    static const int64_t Factors[] = {1024, 1048576, 125, 125000};
    if (FixedScaleUnit > 3) return 0;
    return static_cast<int64_t>(FixedScaleValue) * Factors[FixedScaleUnit];
}

// ---- secrets -----------------------------------------------------------------------------------

void TSettings::SetUserPassword(std::string_view Password)
{
    // An empty password stores "", after which CheckUserPassword accepts only an empty entry.
    // Because of the fresh salt, setting the same password again also counts as a change for Save.
    UserPass = HashPassword(Password);
}

bool TSettings::CheckUserPassword(std::string_view Password) const
{
    return CheckPassword(Password, UserPass);
}

void TSettings::SetSmtpPassword(const std::string& Password)
{
    std::string Current;
    // Protect gives a different text on each call, so protecting an unchanged password again would
    // look like a change and make Save overwrite the row. An empty password with an empty SmtpPass
    // also ends here.
    if (GetDataProtector().Unprotect(SmtpPass, Current) && Current == Password) {
        WipeString(Current);
        return;
    }
    WipeString(Current);
    SmtpPass = GetDataProtector().Protect(Password);
}

std::string TSettings::GetSmtpPassword() const
{
    std::string Clear;
    // A text that cannot be unprotected, such as one brought from another machine, reads as no
    // password.
    if (!GetDataProtector().Unprotect(SmtpPass, Clear)) return {};
    return Clear;
}

// ---- the instance ------------------------------------------------------------------------------

namespace {

// Guards creation and release only, not the fields. A reference from GetSettings is dead after
// FreeSettings, and a later GetSettings makes a new object that needs Load again.
std::mutex SettingsLock;
std::unique_ptr<TSettings> Settings;

} // namespace

TSettings& GetSettings()
{
    std::lock_guard Guard(SettingsLock);
    if (!Settings) Settings = std::make_unique<TSettings>();
    return *Settings;
}

void FreeSettings()
{
    std::lock_guard Guard(SettingsLock);
    Settings.reset();
}

} // namespace tallyra
