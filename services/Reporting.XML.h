#pragma once
// Report tables as an XML document: one table element per section, one element per cell named
// after its column.

#include "Reporting.Base.h"

#include <memory>

namespace tallyra {

// Writes the XML declaration and opens root when created.
class TXMLWriter : public TTagStreamWriter {
public:
    explicit TXMLWriter(platform::TStream& Stream);
};

class TXMLReportWriter : public TReportWriter {
public:
    explicit TXMLReportWriter(platform::TStream& Stream);

    void BeginTable(const std::string& Id, const std::string& Caption) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow() override;
    void BeginSummary() override;
    void EndSummary() override;
    void WriteHeader(const std::vector<std::string>& Names) override;
    // A value beyond the last column: EArgumentOutOfRange "List index out of bounds (<index>)".
    void WriteValue(const std::string& Text) override;
    bool IsHumanReadable() const override { return false; }
    // Closes root.
    void Finish() override;

private:
    int32_t FTableDepth = 0;
    TColumnKeys FKeys;
    std::unique_ptr<TXMLWriter> FWriter;
};

// The element name of a column: ReportColumnKey, then made an XML name (XML 1.0, section 2.3)
// by putting "_" for each character a name cannot hold (colons included, for namespace-aware
// readers) and before a leading digit, hyphen or period. Keys that are names already (the
// scheduled reports' fixed ones) stay as they are.
std::string XMLColumnKey(std::string_view Name);

} // namespace tallyra
