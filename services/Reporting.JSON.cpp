#include "Reporting.JSON.h"

#include "Rtl.Unicode.h"
#include "Struvel.Json.h"

#include <charconv>

namespace tallyra {

namespace {

// The JSON string of a text; invalid UTF-8 as U+FFFD, as every other writer writes it.
std::string Quoted(std::string_view Text)
{
    return QuoteJsonString(platform::IsValidUtf8(Text) ? std::string(Text) : platform::SanitizeUtf8(Text));
}

template <class TInt>
bool ParsesWhole(std::string_view Text)
{
    TInt Value{};
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size();
}

} // namespace

bool IsCanonicalInteger(std::string_view Text)
{
    const std::string_view Digits = !Text.empty() && Text[0] == '-' ? Text.substr(1) : Text;
    if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    // Leading zeros would be dropped by the number form ("007" is a name, not seven), and so
    // would the sign of "-0".
    if (Digits[0] == '0' && (Digits.size() > 1 || Digits.size() < Text.size()))
        return false;
    return ParsesWhole<int64_t>(Text) || ParsesWhole<uint64_t>(Text);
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
    if (!FStack.empty())
        Separate();
    Write(Indent() + (Name.empty() ? std::string("{") : Quoted(Name) + ": {") + "\r\n");
    FStack.push_back({true, TContainerType::ctObject});
}

void TJsonWriter::BeginArray(std::string_view Name)
{
    if (!FStack.empty() && FStack.back().Kind == TContainerType::ctArray)
        throw platform::Exception("Arrays can only contain objects");
    if (!FStack.empty())
        Separate();
    Write(Indent() + (Name.empty() ? std::string("[") : Quoted(Name) + ": [") + "\r\n");
    FStack.push_back({true, TContainerType::ctArray});
}

void TJsonWriter::EndContainer()
{
    if (FStack.empty())
        throw platform::Exception("No open array or object to close");
    const TContainerType Kind = FStack.back().Kind;
    // Popped only once the bracket is out, so a failed write leaves the container open.
    Write("\r\n" + std::string(FStack.size() - 1, ' ') + (Kind == TContainerType::ctObject ? "}" : "]"));
    FStack.pop_back();
}

void TJsonWriter::EndAll()
{
    while (Depth() >= 1)
        EndContainer();
}

void TJsonWriter::WriteMember(std::string_view Name, std::string_view Value)
{
    if (FStack.empty())
        throw platform::Exception("No open container to write a value.");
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
    if (!Id.empty())
        FWriter->WriteMember("id", Id);
    if (!Caption.empty())
        FWriter->WriteMember("caption", Caption);
    FWriter->BeginArray("records");
}

void TJSONReportWriter::WriteHeader(const std::vector<std::string>& Names)
{
    FKeys.Assign(Names, ReportColumnKey);
}

void TJSONReportWriter::BeginRow() { FWriter->BeginObject(""); }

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
    while (FWriter->Depth() > FTableDepth)
        FWriter->EndContainer();
}

void TJSONReportWriter::Finish() { FWriter->EndAll(); }

} // namespace tallyra
