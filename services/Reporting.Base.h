#pragma once
// The table writer interface of every report and export, and the text-output layer the writers
// stand on: text in an encoding onto a stream, and an indenting writer of markup elements.

#include "Rtl.DateTime.h"
#include "Rtl.Streams.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tallyra {

using platform::TDateTime;

// An encoder from UTF-8 text to bytes, with its byte-order mark. The instances are shared
// process-wide and immutable; nothing owns them.
class TEncoding {
public:
    TEncoding(const TEncoding&) = delete;
    TEncoding& operator=(const TEncoding&) = delete;

    // The process's default code page, which the program sets to UTF-8.
    static const TEncoding& Default();
    static const TEncoding& UTF8();
    // UTF-16 little-endian.
    static const TEncoding& Unicode();

    uint32_t CodePage() const { return FCodePage; }
    // EF BB BF for UTF-8, FF FE for UTF-16 little-endian.
    std::vector<uint8_t> GetPreamble() const;
    // Invalid UTF-8 becomes U+FFFD rather than failing a report over one bad byte of a process
    // or file name.
    std::string GetBytes(std::string_view Text) const;

private:
    explicit TEncoding(uint32_t CodePage) : FCodePage(CodePage) {}
    uint32_t FCodePage;
};

// Text onto a stream it does not own. Every call reaches the stream at once (no buffering); a
// stream that takes fewer bytes than given raises EWriteError, so a full disk fails an export
// instead of truncating it unnoticed.
class TStreamWriter {
public:
    TStreamWriter(platform::TStream& Stream, const TEncoding& Encoding);
    virtual ~TStreamWriter() = default;
    TStreamWriter(const TStreamWriter&) = delete;
    TStreamWriter& operator=(const TStreamWriter&) = delete;

    void Write(std::string_view Text);
    // Text and CR LF in one write.
    void WriteLine(std::string_view Text);
    void WriteLine();
    void WriteBytes(const std::vector<uint8_t>& Bytes);

    platform::TStream& Stream() const { return FStream; }
    const TEncoding& Encoding() const { return FEncoding; }

private:
    platform::TStream& FStream;
    const TEncoding& FEncoding;
};

// A stream writer that starts a stream at position 0 with the encoding's preamble; appending
// after existing bytes writes none.
class TBOMStreamWriter : public TStreamWriter {
public:
    TBOMStreamWriter(platform::TStream& Stream, const TEncoding& Encoding);
};

// Markup elements, one per line, indented one blank per open element. Freeing the writer closes
// every element still open, so a document is complete only then (or after CloseAll).
class TTagStreamWriter : public TStreamWriter {
public:
    TTagStreamWriter(platform::TStream& Stream, const TEncoding& Encoding);
    // End tags that cannot be written here (a stream error) are lost, as a destructor must not
    // throw; a producer that must know calls CloseAll first.
    ~TTagStreamWriter() override;

    // Attribute texts are written as given: the caller quotes and escapes them.
    void OpenTag(std::string_view Name, std::string_view Attributes = {});
    // A start tag without end tag; nothing is pushed.
    void WriteTag(std::string_view Name, std::string_view Attributes = {});
    // Start tag, escaped text and end tag on one line.
    void WriteElement(std::string_view Name, std::string_view Text, std::string_view Attributes = {});
    // The same with the text as given: the content of a raw-text element (an HTML style sheet),
    // which a reader takes without entities.
    void WriteRawTextElement(std::string_view Name, std::string_view Text);
    // EArgumentOutOfRange "List index out of bounds (-1)" when nothing is open.
    void CloseTag();
    void CloseAll();
    int32_t Depth() const { return static_cast<int32_t>(FOpenTags.size()); }

    // The five markup characters as entities and CR as "&#13;", so that a reader gives it back
    // instead of a line feed. What XML 1.0 cannot hold at all (the C0 controls but tab, line feed
    // and CR; U+FFFE and U+FFFF) becomes U+FFFD, the replacement character, so that the document
    // stays readable; every other byte is unchanged.
    static std::string Escape(std::string_view Text);

private:
    void WriteStartTag(std::string_view Name, std::string_view Attributes, std::string_view Rest);

    std::vector<std::string> FOpenTags;
};

// The writer every report table goes through. Calling order: BeginTable, WriteHeader once, then
// per row BeginRow, one value per column, EndRow; optionally BeginSummary, values, EndSummary;
// EndTable. The HTML, XML and JSON documents are complete once Finish ran or the writer is freed.
class TReportWriter {
public:
    TReportWriter() = default;
    virtual ~TReportWriter() = default;
    TReportWriter(const TReportWriter&) = delete;
    TReportWriter& operator=(const TReportWriter&) = delete;

    virtual void BeginTable(const std::string& Id, const std::string& Caption) = 0;
    virtual void EndTable() = 0;
    virtual void BeginRow() = 0;
    virtual void EndRow() = 0;
    virtual void BeginSummary() = 0;
    virtual void EndSummary() = 0;
    virtual void WriteHeader(const std::vector<std::string>& Names) = 0;
    virtual void WriteValue(const std::string& Text) = 0;
    // True: values formatted for reading (sizes, translated names); false: raw values and keys.
    virtual bool IsHumanReadable() const = 0;
    // Writes the document's closing lines now, so that a stream error reaches the caller; freeing
    // the writer does it otherwise and can only drop the error. Nothing may be written after it.
    virtual void Finish() {}

    // Human-readable: the user's short date / long time; otherwise "yyyy-mm-dd" and hh:nn:ss
    // joined by the user's time separator.
    void WriteDate(TDateTime Value);
    void WriteTime(TDateTime Value);
    void WriteInteger(int32_t Value);
    void WriteInt64(int64_t Value);
    void WriteUInt64(uint64_t Value);
};

// The key of a column in the XML and JSON writers: lower-cased (every letter), blanks to hyphens.
std::string ReportColumnKey(std::string_view Name);

// The column keys of the current table and the count of values written in the current row, for
// the writers that name each value by its column.
class TColumnKeys {
public:
    void Assign(const std::vector<std::string>& Names, std::string (*KeyOf)(std::string_view));
    // The key of the row's next value; EArgumentOutOfRange "List index out of bounds (<index>)"
    // past the last column, before anything is written.
    const std::string& Next() const;
    // After the value is written.
    void Advance() { ++FValueCount; }
    void EndRow() { FValueCount = 0; }

private:
    int32_t FValueCount = 0;
    std::vector<std::string> FKeys;
};

// id="<escaped id>", or nothing for an empty id: the table attribute of the markup writers.
std::string ReportTableIdAttribute(std::string_view Id);

// The index error of the writers' key and column lists: EArgumentOutOfRange
// "List index out of bounds (<index>)".
[[noreturn]] void RaiseListIndexError(int64_t Index);

} // namespace tallyra
