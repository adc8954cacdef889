#pragma once
// Report tables as right-aligned plain-text columns under a rule of equals signs, for e-mail
// bodies and text files. A table is collected whole and written when it ends.

#include "Reporting.Base.h"

#include <memory>

namespace tallyra {

class TTextReportWriter : public TReportWriter {
public:
    explicit TTextReportWriter(platform::TStream& Stream);

    void BeginTable(const std::string& Id, const std::string& Caption) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow() override {}
    void BeginSummary() override;
    void EndSummary() override {}
    void WriteHeader(const std::vector<std::string>& Names) override;
    // A value beyond the last column: EArgumentOutOfRange "List index out of bounds (<index>)".
    void WriteValue(const std::string& Text) override;
    bool IsHumanReadable() const override { return true; }

private:
    void WriteLayout();

    int32_t FValueCount = 0;
    // One list per column: the header text, then one text per row and summary.
    std::vector<std::vector<std::string>> FColumns;
    std::unique_ptr<TBOMStreamWriter> FWriter;
};

} // namespace tallyra
