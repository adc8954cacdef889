/*
 * Carries report output from typed values down to encoded bytes on a stream. Text passes through
 * the encoding and reaches the stream in the same call; the markup layer builds each line whole
 * before handing it down, and keeps a stack of open element names that sets the indentation and
 * supplies the end tags. Dates, times and integers are turned into text here and go to the
 * concrete writer's WriteValue. The column keys name a row's values by position and rely on the
 * caller to advance and reset the count.
 */
#include "Reporting.Base.h"

#include "General.UnicodeText.h"
#include "Rtl.Format.h"
#include "Rtl.FormatSettings.h"
#include "Rtl.Unicode.h"

namespace tallyra {

// --- TEncoding ---

const TEncoding& TEncoding::Default()
{
    // A separate object from the one UTF8() returns although the code page is equal, so compare
    // encodings by CodePage(), not by address.
    static const TEncoding Encoding(65001);
    return Encoding;
}

const TEncoding& TEncoding::UTF8()
{
    static const TEncoding Encoding(65001);
    return Encoding;
}

const TEncoding& TEncoding::Unicode()
{
    static const TEncoding Encoding(1200);
    return Encoding;
}

std::vector<uint8_t> TEncoding::GetPreamble() const
{
    // A code page without a mark yields an empty vector, which WriteBytes skips.
    switch (FCodePage) {
    case 65001:
        return {0xEF, 0xBB, 0xBF};
    case 1200:
        return {0xFF, 0xFE};
    default:
        return {};
    }
}

std::string TEncoding::GetBytes(std::string_view Text) const
{
    // Every code page but 1200 is written as UTF-8.
    if (FCodePage != 1200) return platform::SanitizeUtf8(Text);
    const std::u16string Units = platform::Utf8ToUtf16Lossy(Text);
    std::string Bytes;
    Bytes.reserve(Units.size() * 2);
    // Low byte first: "A" (U+0041) becomes 41 00. A character above U+FFFF arrives as two units
    // and takes four bytes.
    for (const char16_t Unit : Units) {
        Bytes += static_cast<char>(Unit & 0xFF);
        Bytes += static_cast<char>(Unit >> 8);
    }
    return Bytes;
}

// --- TStreamWriter ---

TStreamWriter::TStreamWriter(platform::TStream& Stream, const TEncoding& Encoding)
    : FStream(Stream), FEncoding(Encoding)
{}

void TStreamWriter::Write(std::string_view Text)
{
    if (Text.empty()) return;
    const std::string Bytes = FEncoding.GetBytes(Text);
    FStream.WriteBuffer(Bytes.data(), Bytes.size());
}

void TStreamWriter::WriteLine(std::string_view Text)
{
    std::string Line;
    Line.reserve(Text.size() + 2);
    Line.append(Text);
    Line += "\r\n";
    Write(Line);
}

void TStreamWriter::WriteLine()
{
    Write("\r\n");
}

void TStreamWriter::WriteBytes(const std::vector<uint8_t>& Bytes)
{
    if (!Bytes.empty()) FStream.WriteBuffer(Bytes.data(), Bytes.size());
}

TBOMStreamWriter::TBOMStreamWriter(platform::TStream& Stream, const TEncoding& Encoding)
    : TStreamWriter(Stream, Encoding)
{
    // Done in the constructor so that the mark precedes any text the owner writes.
    if (Stream.Position() == 0) WriteBytes(Encoding.GetPreamble());
}

// --- TTagStreamWriter ---

namespace {

std::string Indent(int32_t Level)
{
    return std::string(static_cast<size_t>(Level), ' ');
}

} // namespace

TTagStreamWriter::TTagStreamWriter(platform::TStream& Stream, const TEncoding& Encoding)
    : TStreamWriter(Stream, Encoding)
{}

TTagStreamWriter::~TTagStreamWriter()
{
    try {
        CloseAll();
    } catch (...) {
        // The stream failed; see the declaration.
    }
}

// Rest is whatever follows the start tag on the same line, already escaped where needed. At depth
// 2, the name "td" with the rest "5</td>" gives two blanks and "<td>5</td>".
void TTagStreamWriter::WriteStartTag(std::string_view Name, std::string_view Attributes, std::string_view Rest)
{
    std::string Line = Indent(Depth());
    Line += '<';
    Line.append(Name);
    if (!Attributes.empty()) {
        Line += ' ';
        Line.append(Attributes);
    }
    Line += '>';
    Line.append(Rest);
    WriteLine(Line);
}

void TTagStreamWriter::OpenTag(std::string_view Name, std::string_view Attributes)
{
    WriteStartTag(Name, Attributes, {});
    // Pushed after the write: the tag is indented at its parent's depth, and a failed write leaves
    // no element to close.
    FOpenTags.emplace_back(Name);
}

void TTagStreamWriter::WriteTag(std::string_view Name, std::string_view Attributes)
{
    WriteStartTag(Name, Attributes, {});
}

void TTagStreamWriter::WriteElement(std::string_view Name, std::string_view Text, std::string_view Attributes)
{
    // The joined string is a temporary that lives until the call returns, long enough for the view
    // passed on.
    WriteStartTag(Name, Attributes, Escape(Text) + "</" + std::string(Name) + '>');
}

void TTagStreamWriter::WriteRawTextElement(std::string_view Name, std::string_view Text)
{
    std::string Rest(Text);
    Rest += "</";
    Rest.append(Name);
    Rest += '>';
    WriteStartTag(Name, {}, Rest);
}

void TTagStreamWriter::CloseTag()
{
    // Must come before Depth() - 1 is used, since Indent would turn -1 into an enormous length.
    if (FOpenTags.empty()) RaiseListIndexError(-1);
    // Popped only once the line is out, so a failed write leaves the element open.
    WriteLine(Indent(Depth() - 1) + "</" + FOpenTags.back() + ">");
    FOpenTags.pop_back();
}

// Closes from the innermost element outwards. A failed write leaves by exception with the
// remaining names still stacked; after success a second call writes nothing, so the destructor may
// follow an explicit call.
void TTagStreamWriter::CloseAll()
{
    while (Depth() >= 1) CloseTag();
}

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD"; // U+FFFD

// U+FFFE and U+FFFF, the two characters above U+001F that XML 1.0 excludes and valid UTF-8 can
// still carry (surrogates cannot be encoded, and the writers' encoder replaces broken sequences).
bool IsExcludedNonCharacter(std::string_view Text, size_t At)
{
    // The length test keeps the look-ahead inside the text. EF BF BE is U+FFFE and EF BF BF is
    // U+FFFF.
    return At + 2 < Text.size() && Text[At] == '\xEF' && Text[At + 1] == '\xBF' &&
           (Text[At + 2] == '\xBE' || Text[At + 2] == '\xBF');
}

} // namespace

std::string TTagStreamWriter::Escape(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        switch (C) {
        case '"':
            Out += "&quot;";
            break;
        case '&':
            Out += "&amp;";
            break;
        case '\'':
            Out += "&apos;";
            break;
        case '<':
            Out += "&lt;";
            break;
        case '>':
            Out += "&gt;";
            break;
        case '\r':
            // A raw CR reaches an XML or HTML reader as a line feed (end-of-line normalisation).
            Out += "&#13;";
            break;
        case '\t':
        case '\n':
            Out += C;
            break;
        default:
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // every non-ASCII letter would be replaced.
            if (static_cast<unsigned char>(C) < 0x20) {
                // No form of these exists in an XML 1.0 document, not even a character reference.
                Out += ReplacementCharacter;
            } else if (IsExcludedNonCharacter(Text, I)) {
                Out += ReplacementCharacter;
                // Skips two of the three bytes; the loop's own increment passes the third.
                I += 2;
            } else {
                Out += C;
            }
            break;
        }
    }
    return Out;
}

// --- TReportWriter ---

void TReportWriter::WriteDate(TDateTime Value)
{
    if (IsHumanReadable())
        WriteValue(platform::DateToStr(Value, platform::LocaleFormatSettings()));
    else
        WriteValue(platform::FormatDateTime("yyyy-mm-dd", Value));
}

void TReportWriter::WriteTime(TDateTime Value)
{
    // Both forms need the settings, as the colons in the pattern stand for their time separator.
    // Minutes are nn, because mm is the month, as in WriteDate.
    const platform::TFormatSettings& Settings = platform::LocaleFormatSettings();
    if (IsHumanReadable())
        WriteValue(platform::TimeToStr(Value, Settings));
    else
        WriteValue(platform::FormatDateTime("hh:nn:ss", Value, Settings));
}

void TReportWriter::WriteInteger(int32_t Value)
{
    // Plain decimal for human readers too. The JSON writer recognises this exact form and writes
    // it as a number.
    WriteValue(platform::IntToStr(Value));
}
void TReportWriter::WriteInt64(int64_t Value)
{
    WriteValue(platform::IntToStr(Value));
}
// Kept apart from the signed form, in which values above 9223372036854775807 would come out
// negative.
void TReportWriter::WriteUInt64(uint64_t Value)
{
    WriteValue(platform::UIntToStr(Value));
}

std::string ReportColumnKey(std::string_view Name)
{
    // "Free Space" becomes "free-space". Names that differ only in case or in blank against hyphen
    // share a key.
    std::string Key = UnicodeLowerCase(Name);
    for (char& C : Key)
        if (C == ' ') C = '-';
    return Key;
}

void TColumnKeys::Assign(const std::vector<std::string>& Names, std::string (*KeyOf)(std::string_view))
{
    // Replaces the previous table's keys but leaves the value count alone; EndRow resets that.
    FKeys.clear();
    for (const std::string& Name : Names) FKeys.push_back(KeyOf(Name));
}

const std::string& TColumnKeys::Next() const
{
    // Does not move on by itself: the caller writes the value, then calls Advance. With three
    // columns, a fourth value finds the count at 3 and raises the error with index 3.
    if (FValueCount < 0 || static_cast<size_t>(FValueCount) >= FKeys.size()) RaiseListIndexError(FValueCount);
    return FKeys[static_cast<size_t>(FValueCount)];
}

std::string ReportTableIdAttribute(std::string_view Id)
{
    // Quoted and escaped here because OpenTag writes attributes as given. An empty result makes
    // the start tag omit the blank after its name.
    return Id.empty() ? std::string() : "id=\"" + TTagStreamWriter::Escape(Id) + "\"";
}

void RaiseListIndexError(int64_t Index)
{
    throw platform::EArgumentOutOfRange("List index out of bounds (" + std::to_string(Index) + ")");
}

} // namespace tallyra
