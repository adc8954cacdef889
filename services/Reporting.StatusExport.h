#pragma once
// The uptime and downtime exports write through the collection layer's view of a writer: this is
// that view over a report writer.

#include "Core.Uptime.h"
#include "Reporting.Base.h"

namespace tallyra {

class TExportWriter : public IReportWriter {
public:
    explicit TExportWriter(TReportWriter& Writer) : FWriter(Writer) {}
    bool IsHumanReadable() const override { return FWriter.IsHumanReadable(); }
    void WriteHeader(const std::vector<std::string>& Names) override { FWriter.WriteHeader(Names); }
    void BeginRow() override { FWriter.BeginRow(); }
    void EndRow() override { FWriter.EndRow(); }
    void WriteDate(TDateTime Date) override { FWriter.WriteDate(Date); }
    void WriteTime(TDateTime Time) override { FWriter.WriteTime(Time); }
    void WriteInteger(int32_t Value) override { FWriter.WriteInteger(Value); }
    void WriteInt64(int64_t Value) override { FWriter.WriteInt64(Value); }

private:
    TReportWriter& FWriter;
};

} // namespace tallyra
