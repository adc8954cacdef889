// What every writer shares: its kind of values, the index error of a value past the header, and
// a document end that a full stream cannot lose unnoticed.

#include "Reporting.CSV.h"
#include "Reporting.HTML.h"
#include "Reporting.JSON.h"
#include "Reporting.TXT.h"
#include "Reporting.XML.h"

#include "Reporting.TestUtil.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace tallyra {
namespace {

using platform::TMemoryStream;
using test::Text;

template <class TWriter> class ReportWriters : public ::testing::Test {};

using TWriters =
    ::testing::Types<TCSVReportWriter, TTextReportWriter, THTMLReportWriter, TXMLReportWriter, TJSONReportWriter>;
TYPED_TEST_SUITE(ReportWriters, TWriters);

TYPED_TEST(ReportWriters, HumanReadableAreTheTextAndHTMLWriters)
{
    TMemoryStream Stream;
    TypeParam Writer(Stream);
    const bool Readable = std::is_same_v<TypeParam, TTextReportWriter> || std::is_same_v<TypeParam, THTMLReportWriter>;
    EXPECT_EQ(Writer.IsHumanReadable(), Readable);
}

// The closing lines that the destructor would write go out with Finish, which reports a full
// stream that the destructor has to drop.
TYPED_TEST(ReportWriters, FinishReportsAFullStream)
{
    TMemoryStream Whole;
    size_t PrologueSize = 0;
    {
        TypeParam Writer(Whole);
        PrologueSize = Whole.Bytes().size();
    }
    const bool HasEnd = !std::is_same_v<TypeParam, TCSVReportWriter> && !std::is_same_v<TypeParam, TTextReportWriter>;
    EXPECT_EQ(Whole.Bytes().size() > PrologueSize, HasEnd);

    test::TShortStream Stream(PrologueSize);
    TypeParam Writer(Stream);
    if (HasEnd)
        EXPECT_EQ(test::MessageOf<platform::EWriteError>([&] { Writer.Finish(); }), "Stream write error");
    else
        Writer.Finish();
    EXPECT_EQ(Text(Stream), Text(Whole).substr(0, PrologueSize));
}

// Writers that keep a value per column refuse one past the header before writing anything;
// CSV and HTML write what they get.
template <class TWriter> class KeyedReportWriters : public ::testing::Test {};

using TKeyedWriters = ::testing::Types<TTextReportWriter, TXMLReportWriter, TJSONReportWriter>;
TYPED_TEST_SUITE(KeyedReportWriters, TKeyedWriters);

TYPED_TEST(KeyedReportWriters, ValueBeyondTheHeaderFailsAndWritesNothing)
{
    TMemoryStream Stream;
    TypeParam Writer(Stream);
    Writer.BeginTable("t", "");
    Writer.WriteHeader({"a", "b"});
    Writer.BeginRow();
    Writer.WriteValue("1");
    Writer.WriteValue("2");
    const std::string Before = Text(Stream);
    EXPECT_EQ(test::MessageOf<platform::EArgumentOutOfRange>([&] { Writer.WriteValue("3"); }),
              "List index out of bounds (2)");
    EXPECT_EQ(Text(Stream), Before);
}

} // namespace
} // namespace tallyra
