#pragma once
// Report tables as separated values for spreadsheets, written row by row as they arrive.

#include "Reporting.Base.h"

#include <atomic>
#include <memory>

namespace tallyra {

// The encoding of every CSV writer created afterwards; each starts an empty stream with its
// byte-order mark.
enum class TCSVEncoding : int {
    ceDefault = 0, // the process's default code page, UTF-8 here
    ceUTF8 = 1,
    ceUTF16 = 2, // little-endian
};
extern std::atomic<TCSVEncoding> CSVEncoding;

// The separator is the list separator of the user's regional settings (LocaleFormatSettings).
class TCSVReportWriter : public TReportWriter {
public:
    explicit TCSVReportWriter(platform::TStream& Stream);

    void BeginTable(const std::string& Id, const std::string& Caption) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow() override;
    void BeginSummary() override;
    void EndSummary() override;
    void WriteHeader(const std::vector<std::string>& Names) override;
    void WriteValue(const std::string& Text) override;
    bool IsHumanReadable() const override { return false; }

private:
    bool NeedsQuotes(std::string_view Text) const;
    void EndLine();

    int32_t FColumnCount = 0;
    int32_t FValueCount = 0;
    std::string FSeparator;
    std::unique_ptr<TBOMStreamWriter> FWriter;
};

} // namespace tallyra
