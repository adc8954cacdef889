#pragma once
// Helpers of the report writer tests: stream contents, a stream that fills up, the regional
// settings of one test, the sample table every writer is checked with, and the outside readers
// (Python's csv, json and ElementTree modules, html5lib, xmllint) that read back what the writers
// produce (host build only).

#include "Reporting.Base.h"
#include "Rtl.FormatSettings.h"
#include "Testkit.Globals.h"
#include "Testkit.Scratch.h"
#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace tallyra::test {

inline std::string Text(const platform::TMemoryStream& Stream)
{
    return std::string(Stream.Bytes().begin(), Stream.Bytes().end());
}

// Takes at most Limit bytes in all, as a full disk would.
class TShortStream : public platform::TMemoryStream {
public:
    explicit TShortStream(size_t Limit) : FLimit(Limit) {}
    size_t Write(const void* Buffer, size_t Count) override
    {
        const size_t Used = static_cast<size_t>(Size());
        const size_t Room = FLimit > Used ? FLimit - Used : 0;
        return TMemoryStream::Write(Buffer, Count < Room ? Count : Room);
    }

private:
    size_t FLimit;
};

using testkit::MessageOf;
using testkit::TScratchFolder;
// Regional settings for the length of one test.
using TLocaleScope = testkit::TFormatSettingsGuard;

// The invariant settings: a comma between CSV values, whatever the machine's region.
inline platform::TFormatSettings InvariantSettings()
{
    return platform::DefaultFormatSettings();
}

// A table as a producer hands it over: markup and JSON characters, a separator inside a value,
// quotes, non-ASCII text in a name and a value, an empty value, numbers at the 64-bit limits.
struct TSampleTable {
    std::string Id = "usage";
    std::string Caption = "Daily <usage> & more";
    std::vector<std::string> Header{"Day", "User Name", "\xC3\x89rt\xC3\xA9k", "Sent"}; // Érték
    std::vector<std::vector<std::string>> Rows{
        {"2024-03-01", "Ann & Bob", "x,y", "1048576"}, {"2024-03-02", "Zo\xC3\xAB \"Z\" <admin>", "", "-5"}, // Zoë
    };
    std::vector<std::string> Summary{"Total", "it's", "3.5", "18446744073709551615"};
};

inline void WriteTable(TReportWriter& Writer, const TSampleTable& Table, bool WithSummary = true)
{
    Writer.BeginTable(Table.Id, Table.Caption);
    Writer.WriteHeader(Table.Header);
    for (const auto& Row : Table.Rows) {
        Writer.BeginRow();
        for (const std::string& Value : Row) Writer.WriteValue(Value);
        Writer.EndRow();
    }
    if (WithSummary) {
        Writer.BeginSummary();
        for (const std::string& Value : Table.Summary) Writer.WriteValue(Value);
        Writer.EndSummary();
    }
    Writer.EndTable();
}

// The whole document of a writer: made over a memory stream, fed by Feed, then freed.
template <class TWriter, class TFeed> std::string Document(TFeed&& Feed)
{
    platform::TMemoryStream Stream;
    {
        TWriter Writer(Stream);
        Feed(Writer);
    }
    return Text(Stream);
}

#ifndef _WIN32
// The exit status of a shell command run on Content (in a scratch file whose path ends the
// command), with its output.
inline int RunOnFile(const std::string& Command, const std::string& Content, std::string& Output)
{
    TScratchFolder Folder;
    Folder.Write("input", Content);
    const std::string Full = Command + " '" + Folder.File("input") + "' 2>&1";
    Output.clear();
    int Status = -1;
    if (FILE* Pipe = popen(Full.c_str(), "r")) {
        char Buffer[4096];
        size_t N;
        while ((N = fread(Buffer, 1, sizeof Buffer, Pipe)) > 0) Output.append(Buffer, N);
        Status = pclose(Pipe);
    }
    return Status;
}

// Runs a Python script on Content (its sys.argv[1]) and returns what it prints; a failing script
// fails the test with its output.
inline std::string RunPython(const std::string& Script, const std::string& Content)
{
    TScratchFolder Folder;
    Folder.Write("script.py", Script);
    std::string Output;
    EXPECT_EQ(RunOnFile("/usr/bin/python3 '" + Folder.File("script.py") + "'", Content, Output), 0) << Output;
    return Output;
}
#endif

} // namespace tallyra::test
