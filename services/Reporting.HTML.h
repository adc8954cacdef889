#pragma once
// Report tables as a complete, styled HTML page: the body of report e-mails and ".htm" exports.

#include "Reporting.Base.h"

#include <memory>

namespace tallyra {

// The page title of HTML writers created afterwards: each producer sets it just before it
// creates its writer. Guarded, since list exports and scheduled reports run on other threads.
std::string HTMLTitle();
void SetHTMLTitle(const std::string& Title);

// Writes the page's prologue (doctype, head with title and style sheet, body start) when created.
class THTMLWriter : public TTagStreamWriter {
public:
    THTMLWriter(platform::TStream& Stream, const std::string& Title);
};

class THTMLReportWriter : public TReportWriter {
public:
    // The title is HTMLTitle at this moment.
    explicit THTMLReportWriter(platform::TStream& Stream);
    // For a producer that must not depend on what another thread set as HTMLTitle.
    THTMLReportWriter(platform::TStream& Stream, const std::string& Title);

    void BeginTable(const std::string& Id, const std::string& Caption) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow() override;
    void BeginSummary() override;
    void EndSummary() override;
    void WriteHeader(const std::vector<std::string>& Names) override;
    void WriteValue(const std::string& Text) override;
    bool IsHumanReadable() const override { return true; }
    // Closes body and html.
    void Finish() override;

private:
    std::unique_ptr<THTMLWriter> FWriter;
};

} // namespace tallyra
