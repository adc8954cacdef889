#pragma once
// Report tables as one JSON document: a root object holding an array of tables, each with its
// id, caption, records (one object per row, members named by column) and summary.

#include "Reporting.Base.h"

#include <memory>

namespace tallyra {

enum class TContainerType : uint8_t { ctObject = 0, ctArray = 1 };

struct TContainer {
    // True until the first member or element has been written into this container.
    bool First = true;
    TContainerType Kind = TContainerType::ctObject;
};

// A streaming JSON writer, UTF-8 without a byte-order mark, indenting one blank per level. It
// refuses structurally wrong calls with platform::Exception and writes nothing for them.
class TJsonWriter : public TStreamWriter {
public:
    explicit TJsonWriter(platform::TStream& Stream);
    // Ends every open container; a stream error here is lost (a destructor must not throw), so a
    // producer that must know calls EndAll first.
    ~TJsonWriter() override;

    // An empty name writes the container bare (an element of an array, or the root).
    void BeginObject(std::string_view Name);
    // "Arrays can only contain objects" directly inside an array.
    void BeginArray(std::string_view Name);
    // "No open array or object to close" with nothing open.
    void EndContainer();
    void EndAll();
    // "No open container to write a value." with nothing open, "Values can only be written
    // within an object." inside an array. A text that is the canonical decimal form of a signed
    // or unsigned 64-bit integer is written as a number, any other as a string.
    void WriteMember(std::string_view Name, std::string_view Value);
    int32_t Depth() const { return static_cast<int32_t>(FStack.size()); }

private:
    void Separate();
    std::string Indent() const { return std::string(FStack.size(), ' '); }

    std::vector<TContainer> FStack;
};

// True when Text is exactly the decimal form that a signed or unsigned 64-bit integer prints as:
// "0", or digits without a leading zero, optionally after a minus sign ("-0" is not).
bool IsCanonicalInteger(std::string_view Text);

class TJSONReportWriter : public TReportWriter {
public:
    explicit TJSONReportWriter(platform::TStream& Stream);

    void BeginTable(const std::string& Id, const std::string& Caption) override;
    void EndTable() override;
    void BeginRow() override;
    void EndRow() override;
    void BeginSummary() override;
    void EndSummary() override;
    void WriteHeader(const std::vector<std::string>& Names) override;
    // A value beyond the last column: EArgumentOutOfRange "List index out of bounds (<index>)".
    void WriteValue(const std::string& Text) override;
    bool IsHumanReadable() const override { return false; }
    // Ends the tables array and the root object.
    void Finish() override;

private:
    int32_t FTableDepth = 0;
    TColumnKeys FKeys;
    std::unique_ptr<TJsonWriter> FWriter;
};

} // namespace tallyra
