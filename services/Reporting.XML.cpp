/*
 * Turns report calls into nested XML elements and makes column names fit to be element names. A
 * table opens with an optional caption and a records element, a row becomes a record, and the
 * summary stands beside records, not inside it. WriteHeader has to come before the first value,
 * since a cell takes its element name from the keys made there. The keys move on with each value
 * and are told when a row or summary ends.
 */
#include "Reporting.XML.h"

#include "Rtl.Unicode.h"

namespace tallyra {

namespace {

// XML 1.0, section 2.3, NameStartChar without the colon.
bool IsNameStartChar(char32_t C)
{
    return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_' || (C >= 0xC0 && C <= 0xD6) ||
           (C >= 0xD8 && C <= 0xF6) || (C >= 0xF8 && C <= 0x2FF) || (C >= 0x370 && C <= 0x37D) ||
           (C >= 0x37F && C <= 0x1FFF) || (C >= 0x200C && C <= 0x200D) || (C >= 0x2070 && C <= 0x218F) ||
           (C >= 0x2C00 && C <= 0x2FEF) || (C >= 0x3001 && C <= 0xD7FF) || (C >= 0xF900 && C <= 0xFDCF) ||
           (C >= 0xFDF0 && C <= 0xFFFD) || (C >= 0x10000 && C <= 0xEFFFF);
}

// NameChar: the start characters and the ones that may only follow.
bool IsNameChar(char32_t C)
{
    return IsNameStartChar(C) || C == '-' || C == '.' || (C >= '0' && C <= '9') || C == 0xB7 ||
           (C >= 0x300 && C <= 0x36F) || (C >= 0x203F && C <= 0x2040);
}

} // namespace

std::string XMLColumnKey(std::string_view Name)
{
    const std::string Key = ReportColumnKey(Name);
    std::string Out;
    Out.reserve(Key.size() + 1);
    for (const char32_t C : platform::TUtf8CodePoints(Key)) {
        // The first character is held to the stricter rule. A key "2nd" becomes "_2nd", because a
        // digit may follow but not lead, while a leading space leaves just "_" and is dropped.
        if (Out.empty() && !IsNameStartChar(C)) {
            Out += '_';
            if (!IsNameChar(C)) continue;
        } else if (!IsNameChar(C)) {
            Out += '_';
            continue;
        }
        platform::AppendUtf8(Out, C);
    }
    return Out.empty() ? std::string("_") : Out;
}

TXMLWriter::TXMLWriter(platform::TStream& Stream) : TTagStreamWriter(Stream, TEncoding::UTF8())
{
    WriteLine("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    OpenTag("root");
}

TXMLReportWriter::TXMLReportWriter(platform::TStream& Stream) : FWriter(std::make_unique<TXMLWriter>(Stream)) {}

void TXMLReportWriter::BeginTable(const std::string& Id, const std::string& Caption)
{
    FTableDepth = FWriter->Depth();
    FWriter->OpenTag("table", ReportTableIdAttribute(Id));
    if (!Caption.empty()) FWriter->WriteElement("caption", Caption);
    FWriter->OpenTag("records");
}

void TXMLReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    FKeys.Assign(Names, XMLColumnKey);
}

void TXMLReportWriter::BeginRow()
{
    FWriter->OpenTag("record");
}

void TXMLReportWriter::WriteValue(const std::string& Text)
{
    FWriter->WriteElement(FKeys.Next(), Text);
    FKeys.Advance();
}

void TXMLReportWriter::EndRow()
{
    FWriter->CloseTag();
    FKeys.EndRow();
}

void TXMLReportWriter::BeginSummary()
{
    // The last record is closed by now, so this closes records.
    FWriter->CloseTag();
    FWriter->OpenTag("summary");
}

void TXMLReportWriter::EndSummary()
{
    FWriter->CloseTag();
    FKeys.EndRow();
}

// After a summary just table is still open, without one records is too, so the loop goes by the
// depth noted in BeginTable.
void TXMLReportWriter::EndTable()
{
    while (FWriter->Depth() > FTableDepth) FWriter->CloseTag();
}

void TXMLReportWriter::Finish()
{
    FWriter->CloseAll();
}

} // namespace tallyra
