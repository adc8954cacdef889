#include "Reporting.CSV.h"

#include "Rtl.FormatSettings.h"
#include "Rtl.Strings.h"

namespace tallyra {

std::atomic<TCSVEncoding> CSVEncoding{TCSVEncoding::ceDefault};

namespace {

const TEncoding& EncodingOf(TCSVEncoding Value)
{
    switch (Value) {
    case TCSVEncoding::ceUTF8:
        return TEncoding::UTF8();
    case TCSVEncoding::ceUTF16:
        return TEncoding::Unicode();
    case TCSVEncoding::ceDefault:
        break;
    }
    return TEncoding::Default();
}

std::string ListSeparator()
{
    const std::string& Separator = platform::LocaleFormatSettings().ListSeparator;
    return Separator.empty() ? std::string(",") : Separator;
}

} // namespace

TCSVReportWriter::TCSVReportWriter(platform::TStream& Stream)
    : FSeparator(ListSeparator()), FWriter(std::make_unique<TBOMStreamWriter>(Stream, EncodingOf(CSVEncoding.load())))
{}

void TCSVReportWriter::BeginTable(const std::string& Id, const std::string& Caption)
{
    if (!Caption.empty() || FWriter->Stream().Size() > 0) FWriter->WriteLine(Caption);
}

void TCSVReportWriter::EndTable()
{
    FWriter->WriteLine();
}

void TCSVReportWriter::BeginRow()
{
    FValueCount = 0;
}
void TCSVReportWriter::BeginSummary()
{
    FValueCount = 0;
}
void TCSVReportWriter::EndRow()
{
    EndLine();
}
void TCSVReportWriter::EndSummary()
{
    EndLine();
}

// A short row ends with the separator its last value would have had before the next column.
void TCSVReportWriter::EndLine()
{
    FWriter->WriteLine(FValueCount > 0 && FValueCount < FColumnCount ? FSeparator : std::string());
}

void TCSVReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    FColumnCount = int32_t(Names.size());
    FValueCount = 0;
    std::string Line;
    for (size_t i = 0; i < Names.size(); ++i) {
        if (i > 0) Line += FSeparator;
        Line += platform::QuotedStr(Names[i], '"');
    }
    FWriter->WriteLine(Line);
}

void TCSVReportWriter::WriteValue(const std::string& Text)
{
    // The separator goes before every value but the first, so that a row with more values than
    // the header still keeps them apart instead of running two values into one.
    std::string Cell = FValueCount > 0 ? FSeparator : std::string();
    Cell += NeedsQuotes(Text) ? platform::QuotedStr(Text, '"') : Text;
    FWriter->Write(Cell);
    ++FValueCount;
}

// Blanks and quotation marks as spreadsheets expect; the separator and line breaks too, as
// RFC 4180, section 2, requires, or the value would split its row.
bool TCSVReportWriter::NeedsQuotes(std::string_view Text) const
{
    return Text.find_first_of(" \"\r\n") != std::string_view::npos || Text.find(FSeparator) != std::string_view::npos;
}

} // namespace tallyra
