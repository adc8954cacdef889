#pragma once
// Scheduled reports: what to report (sections of usage, applications, speed tests, uptime,
// downtime), for which period (day, week, month), in which format and where to (e-mail, a file,
// an HTTP POST). Kept in table AUTOREPORT; the heartbeat's RunDue starts, on a thread of its own,
// every report whose previous period has not been delivered yet.

#include "Rtl.Clock.h"
#include "Rtl.Exception.h"
#include "Rtl.Streams.h"
#include "Rtl.Threads.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tallyra {

using platform::TDateTime;

class EAutoReportException : public platform::Exception {
public:
    using platform::Exception::Exception;
};

enum TAutoReportOutput : uint8_t { roEmail = 0, roFile = 1, roHttpPost = 2 };
enum TAutoReportPeriod : uint8_t { rpDaily = 0, rpWeekly = 1, rpMonthly = 2 };
enum TAutoReportFormat : uint8_t { rfHTM = 0, rfCSV = 1, rfTXT = 2, rfXML = 3, rfJSON = 4 };
// Bits of TAutoReport::Content.
constexpr uint8_t rcUsage = 0x01;
constexpr uint8_t rcApplications = 0x02;
constexpr uint8_t rcSpeedTests = 0x04;
constexpr uint8_t rcUptime = 0x08;
constexpr uint8_t rcDowntime = 0x10;

struct TGuid {
    std::array<uint8_t, 16> Bytes{};
    static TGuid NewGuid();
    // "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", upper case; EConvertError for any other text.
    static TGuid FromText(const std::string& Text);
    std::string ToText() const;
    bool operator==(const TGuid&) const = default;
};

const char* ReportExtension(TAutoReportFormat Format);
const char* ReportMimeType(TAutoReportFormat Format);

class TAutoReport {
public:
    TGuid Name;
    TAutoReportOutput Output = roEmail;
    TAutoReportPeriod Period = rpDaily;
    TAutoReportFormat Format = rfHTM;
    uint8_t Content = 0;
    bool Running = false;
    TDateTime LastRun = 0; // start of the period last delivered; 0: never
    std::string Target;
    std::string LastError;

    // Builds the report of the previous period and delivers it; false with LastError. Never raises.
    bool Run();
    // The day after the current period.
    TDateTime DueDate() const;
    // The period kind of TSettings::GetPeriod.
    int PeriodKind() const;
    // The current period's start and the reported (previous) period.
    void CurrentPeriod(TDateTime& Start, TDateTime& End) const;
    void ReportedPeriod(TDateTime& From, TDateTime& To) const;

private:
    void WriteDocument(platform::TStream& Stream);
    void Deliver(platform::TMemoryStream& Stream);
    void DeliverEmail(platform::TMemoryStream& Stream);
    void DeliverFile(platform::TMemoryStream& Stream);
    void DeliverHttpPost(platform::TMemoryStream& Stream);
};

// A file target's %code% date placeholders (y yy yyyy m mm mmm mmmm d dd ddd dddd h hh n nn s ss,
// any letter case) replaced by the date-time's parts.
std::string ReplaceDatePlaceholders(const std::string& Pattern, TDateTime Value);

class TAutoReports {
public:
    // Shared, so that a report taken out of the list while it runs stays valid for its thread.
    std::vector<std::shared_ptr<TAutoReport>> Items;

    void Load();
    void Save();
    void RunDue();
    int32_t Count() const { return int32_t(Items.size()); }
    TAutoReport& Add(const TAutoReport& Report);
    void Remove(const TAutoReport* Report);
    bool Contains(const TAutoReport* Report) const;
};

// Created on first use; the CSV documents of the program are UTF-8 from then on.
TAutoReports& AutoReports();
void FreeAutoReports();

// Runs a snapshot of the report (so that an edit meanwhile cannot tear its fields); the completion
// step on the main thread records the outcome in the report while it is still in the list.
class TAutoReportThread : public platform::TThread {
public:
    TAutoReportThread(std::shared_ptr<TAutoReport> Report, TDateTime PeriodStart);

    bool Success = false;

protected:
    void Execute() override;

private:
    void Completed();

    std::shared_ptr<TAutoReport> FReport;
    TAutoReport FSnapshot;
    TDateTime FPeriodStart;
};

} // namespace tallyra
