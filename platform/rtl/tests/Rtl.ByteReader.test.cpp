/*
 * Checks a byte reader against small fixed arrays, and a writer against the bytes it should build.
 * A reader takes from the front of its range and moves on, so the expected values depend on the
 * order of the calls. Errors carry offsets in the outermost data, also when a nested reader raises
 * them.
 */
#include "Rtl.ByteReader.h"

#include "Testkit.Throw.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {
const uint8_t Sample[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
}

TEST(ByteReader, ReadsBothByteOrders)
{
    TByteReader r(Sample, sizeof Sample);
    EXPECT_EQ(r.ReadU8(), 0x01);
    EXPECT_EQ(r.ReadU16Be(), 0x0203);
    EXPECT_EQ(r.ReadU16Le(), 0x0504);
    EXPECT_EQ(r.ReadU24Be(), 0x060708u);
    EXPECT_EQ(r.Remaining(), 1u);
    TByteReader l(Sample, sizeof Sample);
    EXPECT_EQ(l.ReadU64Le(), 0x0807060504030201ull);
    TByteReader b(Sample, sizeof Sample);
    EXPECT_EQ(b.ReadU64Be(), 0x0102030405060708ull);
    EXPECT_EQ(b.ReadU8(), 0x09);
    EXPECT_TRUE(b.AtEnd());
}

TEST(ByteReader, ShortFieldsNameTheirOffset)
{
    TByteReader r(Sample, sizeof Sample);
    // Two bytes remain after this, so a four-byte read lacks two.
    r.Skip(7);
    try {
        r.ReadU32Be();
        FAIL();
    } catch (const ETruncated& e) {
        EXPECT_EQ(e.Message(), "need 2 more bytes at offset 7");
        EXPECT_EQ(e.Offset(), 7u);
        EXPECT_EQ(r.Position(), 7u); // a failed read consumes nothing
    }
}

TEST(ByteReader, SubReadersReportOuterOffsetsAndTrailingBytes)
{
    const uint8_t Record[] = {0x00, 0x03, 0xAA, 0xBB, 0xCC, 0x00, 0x05, 0x01};
    TByteReader r(Record, sizeof Record);
    TByteReader Body = r.SubU16Be();
    EXPECT_EQ(Body.ReadU8(), 0xAA);
    // Body starts at outer offset 2, so after one byte it stands at 3. ExpectEnd consumes nothing,
    // since Skip(2) still fits.
    EXPECT_THROW_MSG(Body.ExpectEnd(), ETrailingData, "2 unexpected bytes at offset 3");
    Body.Skip(2);
    try {
        Body.ReadU8();
        FAIL();
    } catch (const ETruncated& e) {
        EXPECT_EQ(e.Offset(), 5u);
    }
    // A length prefix one past the data fails at the prefix, and leaves the reader where it was.
    EXPECT_THROW_MSG(r.SubU16Be(), ETruncated, "need 4 more bytes at offset 5");
}

TEST(ByteWriter, LengthPrefixesNestAndRefuseOverflow)
{
    TByteWriter w;
    w.WriteU8(0x16);
    const size_t Outer = w.BeginLength(2);
    const size_t Inner = w.BeginLength(1);
    w.WriteU24Be(0x010203).WriteU16Le(0x0504);
    w.EndLength(Inner);
    w.WriteZeros(2);
    w.EndLength(Outer);
    // Inner covers 3 + 2 = 5 bytes; Outer covers Inner's prefix, those five and two zeros, 8 in
    // all.
    const std::vector<uint8_t> Expected = {0x16, 0x00, 0x08, 0x05, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x00};
    EXPECT_EQ(w.Data(), Expected);

    TByteWriter Small;
    // One prefix byte holds at most 255, so 256 bytes must fail.
    const size_t Mark = Small.BeginLength(1);
    Small.WriteBytes(std::string(256, 'x'));
    EXPECT_THROW(Small.EndLength(Mark), EArgumentOutOfRange);
}
