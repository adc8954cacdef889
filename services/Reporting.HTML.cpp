/*
 * Writes report tables as one HTML page. Creating the writer puts out everything up to the open
 * body, and each table, row and cell call then becomes an element inside it. End calls close
 * whatever element is innermost, so begin and end calls must pair up. The default title is shared
 * by the process and read under a lock.
 */
#include "Reporting.HTML.h"

#include <mutex>

namespace tallyra {

namespace {

std::mutex& TitleLock()
{
    // Built on first use, so it is ready even for a call made during static initialisation.
    static std::mutex Lock;
    return Lock;
}

std::string& TitleText()
{
    static std::string Title;
    return Title;
}

// Written without escaping, so it must not contain "</style".
constexpr std::string_view StyleSheet = "th { background-color: gold; }\r\n"
                                        "td { background-color: lightyellow; padding: 10px; }\r\n"
                                        ".sum {font-weight: bold; }\r\n"
                                        "table { border-spacing: 2px; }";

} // namespace

std::string HTMLTitle()
{
    std::lock_guard Guard(TitleLock());
    // The copy is made while the lock is still held.
    return TitleText();
}

void SetHTMLTitle(const std::string& Title)
{
    std::lock_guard Guard(TitleLock());
    TitleText() = Title;
}

THTMLWriter::THTMLWriter(platform::TStream& Stream, const std::string& Title)
    : TTagStreamWriter(Stream, TEncoding::UTF8())
{
    WriteLine("<!DOCTYPE html>");
    OpenTag("html");
    OpenTag("head");
    WriteTag("meta", "charset=\"UTF-8\"");
    WriteElement("title", Title);
    WriteRawTextElement("style", StyleSheet);
    // Closes head only; html and body stay open until Finish or destruction, so tables start at
    // depth 2.
    CloseTag();
    OpenTag("body");
}

THTMLReportWriter::THTMLReportWriter(platform::TStream& Stream) : THTMLReportWriter(Stream, HTMLTitle()) {}

THTMLReportWriter::THTMLReportWriter(platform::TStream& Stream, const std::string& Title)
    : FWriter(std::make_unique<THTMLWriter>(Stream, Title))
{}

void THTMLReportWriter::BeginTable(const std::string& Id, const std::string& Caption)
{
    FWriter->OpenTag("table", ReportTableIdAttribute(Id));
    // HTML wants the caption as the table's first child.
    if (!Caption.empty()) FWriter->WriteElement("caption", Caption);
}

void THTMLReportWriter::EndTable()
{
    FWriter->CloseTag();
}

void THTMLReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    FWriter->OpenTag("tr");
    for (const std::string& Name : Names) FWriter->WriteElement("th", Name);
    FWriter->CloseTag();
}

void THTMLReportWriter::BeginRow()
{
    FWriter->OpenTag("tr");
}
void THTMLReportWriter::BeginSummary()
{
    // The class selects the style sheet's bold rule.
    FWriter->OpenTag("tr", "class=\"sum\"");
}
void THTMLReportWriter::EndRow()
{
    FWriter->CloseTag();
}
void THTMLReportWriter::EndSummary()
{
    FWriter->CloseTag();
}
void THTMLReportWriter::WriteValue(const std::string& Text)
{
    FWriter->WriteElement("td", Text);
}
void THTMLReportWriter::Finish()
{
    FWriter->CloseAll();
}

} // namespace tallyra
