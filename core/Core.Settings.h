#pragma once
// Every option of the program: one row of table CONFIG per option, mirrored in the fields of the
// process-wide TSettings that all code reads directly. The built-in graph colour schemes, the
// statistics periods and the e-mail server settings live here too.

#include "Core.EmailSettings.h"
#include "General.Colors.h"
#include "Rtl.Clock.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallyra {

using platform::TDateTime;

class TSQLiteDB;

// What the unit's start-up hands the e-mail service (its sender is built above this layer).
constexpr int32_t EmailHourlyLimit = 12;
constexpr const char* ProductName = "Tallyra";

// The CONFIG key of the first-start marker.
constexpr const char* FirstStartMarkerKey = "FirstStartDone";

class THidden {
public:
    bool SmoothGraph = false;
    int32_t MeanSamples = 0;
    int32_t NumberOfDecimals = 0;
    bool ThousandSeparator = false;
    uint8_t VolumeMult = 0;
    bool OriginAxis = false;
    int32_t GraphDataPeriod = 0;
    std::string GraphDataFile;
    std::string CustomRanges;
};

// The quota options. The quota object of the collection layer derives from this holder and hands
// itself to TSettings::SetQuotaHolder, so that Load and Save move its fields; until then the
// settings keep them in a holder of their own.
class TQuotaOptions {
public:
    virtual ~TQuotaOptions() = default;
    uint8_t QuotaKind = 0;
    uint8_t QuotaHours = 0;
    uint8_t QuotaTraffic = 0;
    uint8_t QuotaUnit = 0;
    uint32_t QuotaOffPeakAllowance = 0;
    uint32_t QuotaOnPeakAllowance = 0;
};

// One graph colour scheme; field order as stored, constructor order received, sent, back, text.
class TColorScheme {
public:
    TColorScheme(TColor Recv, TColor Send, TColor Back, TColor Text)
        : SendColor(Send), TextColor(Text), BackColor(Back), RecvColor(Recv)
    {}
    TColor SendColor;
    TColor TextColor;
    TColor BackColor;
    TColor RecvColor;
};

// The seven built-in schemes by exact name, in the order they were added.
class TColorSchemes {
public:
    TColorSchemes();
    const TColorScheme* Find(std::string_view Name) const;
    std::vector<std::string> Names() const;

private:
    std::vector<std::pair<std::string, std::unique_ptr<TColorScheme>>> FItems;
};
const TColorSchemes& ColorSchemes();

// Kinds of GetPeriod.
constexpr int pkDay = 0, pkYesterday = 1, pkWeek = 2, pkMonth = 3, pkYear = 4;

class TSettings {
public:
    TSettings();
    ~TSettings();
    TSettings(const TSettings&) = delete;
    TSettings& operator=(const TSettings&) = delete;

    std::unique_ptr<THidden> Hidden;
    uint8_t DisplayFormat = 0;
    uint8_t VolumeUnit = 0;
    uint8_t DisplayUnit = 0;
    uint8_t DisplayOrder = 0;
    TColor BackColor = 0;
    TColor RecvColor = 0;
    TColor SendColor = 0;
    TColor TextColor = 0;
    bool LeftToRight = false;
    bool MinuteTicks = false;
    uint8_t LineType = 0;
    bool LogScale = false;
    bool FixedScale = false;
    uint8_t FixedScaleUnit = 0;
    int32_t FixedScaleValue = 0;
    std::string BackImageFileName;
    bool EnableBackImage = false;
    bool EnableGradient = false;
    TColor GradientColor = 0;
    int32_t GraphLineStep = 0;
    std::string FontName;
    int32_t FontSize = 0;
    bool UseDock = false;
    bool MenuBar = false;
    bool TaskBar = false;
    std::string TaskMonitor;
    bool Transparent = false;
    bool DarkMode = false;
    std::string CurrLang;
    int32_t TaskWidth = 0;
    int32_t TaskHeight = 0;
    uint8_t TaskAnchor = 0;
    bool TaskShowRates = false;
    bool TaskShowGraph = false;
    bool TaskShowLabels = false;
    bool AlwaysOnTop = false;
    uint16_t GraphHotkey = 0;
    uint16_t UsageHotkey = 0;
    bool GraphTitleBar = false;
    bool DisplayAnibars = false;
    int32_t GraphOpacity = 0;
    bool ClickThrough = false;
    bool EnableOpacity = false;
    bool GraphIconShow = false;
    uint8_t GraphIconKind = 0;
    std::string ColorScheme;
    bool SmtpAuto = false;
    std::string SmtpAddr;
    std::string SmtpPass; // protected and base64-encoded, never clear text (SetSmtpPassword)
    std::string SmtpHost;
    std::string SmtpUser;
    uint8_t SmtpConn = 0;
    bool GraphToolbar = false;
    bool EnableUptime = false;
    int32_t MonthStartsOn = 0;
    bool ShowUsageChart = false;
    uint8_t UsageChartType = 0;
    bool EnablePeerSync = false;
    bool NotificationEnabled = false;
    uint8_t NotifyCondition = 0;
    uint8_t NotifyComparison = 0;
    uint8_t NotifyHours = 0;
    uint8_t NotifyActions = 0;
    std::string NotifyExecFile;
    std::string NotifyMessage;
    uint8_t NotifyShutdown = 0;
    int32_t NotifyTimeValue = 0;
    uint8_t NotifyTimeUnit = 0;
    int32_t NotifySizeValue = 0;
    uint8_t NotifySizeUnit = 0;
    TDateTime QuotaNextNotify = 0;
    bool QuotaNotifyEnabled = false;
    int32_t QuotaNotifyThreshold = 0;
    uint8_t QuotaReminderType = 0;
    int32_t SlidingWindowHours = 0;
    bool FirstStart = false;
    uint8_t TrackMode = 0;
    uint8_t TrayClick = 0;
    uint8_t TrayHover = 0;
    std::string UserPass; // salted hash, never clear text (SetUserPassword)
    int32_t WeekStartsOn = 0;
    uint8_t NetSelection = 0;
    TDateTime CustomDateFrom = 0;
    TDateTime CustomDateTo = 0;
    bool EnableAutoSpeedTest = false;
    int32_t AutoSpeedTestMinutes = 0;
    bool EnableUpdateAutoCheck = false;
    int32_t UpdateLastAutoCheck = 0;

    // The holder of the quota options (never null).
    TQuotaOptions& Quota() { return *FQuota; }
    // Holder not owned; nullptr returns to the settings' own holder. The current values move over.
    void SetQuotaHolder(TQuotaOptions* Holder);

    // Reads every option in one locked pass; keys that are missing or NULL take their defaults.
    void Load();
    // Writes, in one transaction, the options whose value changed since the last Load or Save and
    // those that were not stored yet; see the .cpp for why not the whole set.
    void Save();
    // The stored CurrLang ("" when absent), before anything else is loaded.
    std::string ReadLanguage();

    void GetEmailSettings(TEmailSettings& Settings);
    // Period of the given kind around Date (0: today) and its display text.
    std::string GetPeriod(int Kind, TDateTime Date, TDateTime& PeriodStart, TDateTime& PeriodEnd);
    // The fixed Y-axis maximum in the display unit (bytes or bits per second); 0 when off.
    int64_t FixedScaleMax() const;
    int64_t FixedScaleBytesPerSec() const;

    // Secrets: the clear values go in and out here only.
    void SetUserPassword(std::string_view Password);
    bool CheckUserPassword(std::string_view Password) const;
    bool HasUserPassword() const { return !UserPass.empty(); }
    // Keeps SmtpPass as it is while it already protects Password, so one configuration always
    // gives the same stored text.
    void SetSmtpPassword(const std::string& Password);
    // "" when SmtpPass is empty or cannot be unprotected on this machine.
    std::string GetSmtpPassword() const;

    // One option through the current statement (used inside Load, ReadLanguage and Save).
    using TValue = std::variant<bool, int32_t, int64_t, double, std::string>;
    enum class TKind : uint8_t { okBool, okInt32, okWord, okEnum, okColor, okUInt32, okDateTime, okText };
    // Stored is false when the key has no row.
    static TValue ReadValue(TSQLiteDB& DB, std::string_view Key, TKind Kind, const TValue& Default, bool& Stored);
    static void WriteValue(TSQLiteDB& DB, std::string_view Key, TKind Kind, const TValue& Value);

private:
    struct TOption;
    std::vector<TOption> Options();
    struct TSnapshot {
        bool Stored = false;
        TValue Value;
    };

    TQuotaOptions FOwnQuota;
    TQuotaOptions* FQuota = &FOwnQuota;
    // What each key held in CONFIG after the last Load or Save, as far as this instance knows.
    std::map<std::string, TSnapshot, std::less<>> FLoaded;
    bool FMarkerStored = false;
};

TSettings& GetSettings();
// Frees the settings object (exit and tests); the next GetSettings creates a fresh one.
void FreeSettings();

// Horizontal and vertical pixels per inch of the screen (96 where there is none).
void GetScreenDpi(int& X, int& Y);

} // namespace tallyra
