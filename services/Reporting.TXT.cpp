/*
 * Writes tables as right-aligned plain text columns. Widths depend on the longest cell, so values
 * are collected by column and reach the stream only in EndTable; the caption goes out at once. The
 * header must come before the values, because it creates the columns they are stored in.
 */
#include "Reporting.TXT.h"

#include "Rtl.Unicode.h"

#include <algorithm>

namespace tallyra {

TTextReportWriter::TTextReportWriter(platform::TStream& Stream)
    : FWriter(std::make_unique<TBOMStreamWriter>(Stream, TEncoding::UTF8()))
{}

void TTextReportWriter::BeginTable(const std::string& Id, const std::string& Caption)
{
    if (!Caption.empty() || FWriter->Stream().Size() > 0) FWriter->WriteLine(Caption);
}

void TTextReportWriter::BeginRow()
{
    FValueCount = 0;
}
void TTextReportWriter::BeginSummary()
{
    // The summary is stored as one more line of the same columns.
    FValueCount = 0;
}

void TTextReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    for (const std::string& Name : Names) FColumns.push_back({Name});
}

void TTextReportWriter::WriteValue(const std::string& Text)
{
    if (FValueCount < 0 || static_cast<size_t>(FValueCount) >= FColumns.size()) RaiseListIndexError(FValueCount);
    FColumns[static_cast<size_t>(FValueCount)].push_back(Text);
    ++FValueCount;
}

void TTextReportWriter::EndTable()
{
    // Emptied on failure too, so that a stream error does not carry this table into the next.
    try {
        WriteLayout();
    } catch (...) {
        FColumns.clear();
        throw;
    }
    FColumns.clear();
}

void TTextReportWriter::WriteLayout()
{
    std::vector<size_t> Widths;
    size_t Lines = 0;
    for (const auto& Column : FColumns) {
        size_t Width = 0;
        // Measured with Utf8Length, since the byte count would overstate the width of non-ASCII
        // text.
        for (const std::string& Text : Column) Width = std::max(Width, platform::Utf8Length(Text));
        Widths.push_back(Width);
        Lines = std::max(Lines, Column.size());
    }
    const std::string Empty;
    for (size_t Line = 0; Line < Lines; ++Line) {
        std::string Out;
        for (size_t c = 0; c < FColumns.size(); ++c) {
            // A short row leaves its missing cells blank rather than failing the whole table.
            const std::string& Text = Line < FColumns[c].size() ? FColumns[c][Line] : Empty;
            // Later columns include their separating blank in the padding. With widths 5 and 4,
            // "a.txt" and "12" give "a.txt", three blanks and "12".
            const size_t Target = Widths[c] + (c > 0 ? 1 : 0);
            const size_t Length = platform::Utf8Length(Text);
            if (Length < Target) Out.append(Target - Length, ' ');
            Out += Text;
        }
        FWriter->WriteLine(Out);
        // The rule follows the header line, one run of "=" per column at its full width.
        if (Line == 0) {
            std::string Rule;
            for (size_t c = 0; c < FColumns.size(); ++c) {
                if (c > 0) Rule += ' ';
                Rule.append(Widths[c], '=');
            }
            FWriter->WriteLine(Rule);
        }
    }
}

} // namespace tallyra
