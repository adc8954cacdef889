#include "Reporting.JSON.h"

#include "Rtl.Format.h"
#include "Rtl.Unicode.h"
#include "Struvel.Json.h"

namespace tallyra {

namespace {

// The JSON string of a text; invalid UTF-8 as U+FFFD, as every other writer writes it.
std::string Quoted(std::string_view Text)
{
    return QuoteJsonString(platform::SanitizeUtf8(Text));
}

} // namespace

bool IsCanonicalInteger(std::string_view Text)
{
    // Only a text that prints back as itself: the number form would drop the zeros of "007" (a
    // name, not seven), the sign of "-0" or "+5", blanks and the hexadecimal the parsers accept.
    int64_t Signed = 0;
    uint64_t Unsigned = 0;
    return (platform::TryStrToInt64(Text, Signed) && platform::IntToStr(Signed) == Text) ||
           (platform::TryStrToUInt64(Text, Unsigned) && platform::UIntToStr(Unsigned) == Text);
}

// --- TJsonWriter ---

TJsonWriter::TJsonWriter(platform::TStream& Stream) : TStreamWriter(Stream, TEncoding::UTF8()) {}

TJsonWriter::~TJsonWriter()
{
    try {
        EndAll();
    } catch (...) {
        // The stream failed; see the declaration.
    }
}

void TJsonWriter::Separate()
{
    TContainer& Inner = FStack.back();
    if (Inner.First)
        Inner.First = false;
    else
        Write(",\r\n");
}

void TJsonWriter::BeginObject(std::string_view Name)
{
    if (!FStack.empty()) Separate();
    Write(Indent() + (Name.empty() ? std::string("{") : Quoted(Name) + ": {") + "\r\n");
    FStack.push_back({true, TContainerType::ctObject});
}

void TJsonWriter::BeginArray(std::string_view Name)
{
    if (!FStack.empty() && FStack.back().Kind == TContainerType::ctArray)
        throw platform::Exception("Arrays can only contain objects");
    if (!FStack.empty()) Separate();
    Write(Indent() + (Name.empty() ? std::string("[") : Quoted(Name) + ": [") + "\r\n");
    FStack.push_back({true, TContainerType::ctArray});
}

void TJsonWriter::EndContainer()
{
    if (FStack.empty()) throw platform::Exception("No open array or object to close");
    const TContainerType Kind = FStack.back().Kind;
    // Popped only once the bracket is out, so a failed write leaves the container open.
    Write("\r\n" + std::string(FStack.size() - 1, ' ') + (Kind == TContainerType::ctObject ? "}" : "]"));
    FStack.pop_back();
}

void TJsonWriter::EndAll()
{
    while (Depth() >= 1) EndContainer();
}

void TJsonWriter::WriteMember(std::string_view Name, std::string_view Value)
{
    if (FStack.empty()) throw platform::Exception("No open container to write a value.");
    if (FStack.back().Kind == TContainerType::ctArray)
        throw platform::Exception("Values can only be written within an object.");
    Separate();
    Write(Indent() + Quoted(Name) + ": " + (IsCanonicalInteger(Value) ? std::string(Value) : Quoted(Value)));
}

// --- TJSONReportWriter ---

TJSONReportWriter::TJSONReportWriter(platform::TStream& Stream) : FWriter(std::make_unique<TJsonWriter>(Stream))
{
    FWriter->BeginObject("");
    FWriter->BeginArray("tables");
}

void TJSONReportWriter::BeginTable(const std::string& Id, const std::string& Caption)
{
    FTableDepth = FWriter->Depth();
    FWriter->BeginObject("");
    if (!Id.empty()) FWriter->WriteMember("id", Id);
    if (!Caption.empty()) FWriter->WriteMember("caption", Caption);
    FWriter->BeginArray("records");
}

void TJSONReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    FKeys.Assign(Names, ReportColumnKey);
}

void TJSONReportWriter::BeginRow()
{
    FWriter->BeginObject("");
}

void TJSONReportWriter::WriteValue(const std::string& Text)
{
    FWriter->WriteMember(FKeys.Next(), Text);
    FKeys.Advance();
}

void TJSONReportWriter::EndRow()
{
    FWriter->EndContainer();
    FKeys.EndRow();
}

void TJSONReportWriter::BeginSummary()
{
    FWriter->EndContainer();
    FWriter->BeginObject("summary");
}

void TJSONReportWriter::EndSummary()
{
    FWriter->EndContainer();
    FKeys.EndRow();
}

void TJSONReportWriter::EndTable()
{
    while (FWriter->Depth() > FTableDepth) FWriter->EndContainer();
}

void TJSONReportWriter::Finish()
{
    FWriter->EndAll();
}

} // namespace tallyra
