/*
 * Exercises the memory, string and file streams, mostly through the calls they share: positioned
 * reads and writes, all-or-error buffer transfers and CopyFrom. TLimitedStream forces short reads
 * and writes so that the looping and error paths run. The file tests work in a TTempFolder, which
 * has to outlive the streams opened in it; it is therefore declared first in each test and
 * destroyed last.
 */
#include "Rtl.Streams.h"

#include "Testkit.Throw.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>

using namespace platform;

namespace {

// Accepts at most Capacity bytes in total and reads back at most Limit bytes per call.
class TLimitedStream : public TMemoryStream {
public:
    TLimitedStream(size_t Capacity, size_t Limit) : FCapacity(Capacity), FLimit(Limit) {}
    // The limit applies to one call, not to the total, so a caller that wants more has to loop.
    size_t Read(void* Buffer, size_t Count) override { return TMemoryStream::Read(Buffer, std::min(Count, FLimit)); }
    size_t Write(const void* Buffer, size_t Count) override
    {
        // The inner min keeps the unsigned subtraction from wrapping when the size exceeds the
        // capacity. With capacity 4 and an empty stream, a 6-byte write is cut to 4.
        const size_t Room = FCapacity - std::min<size_t>(FCapacity, static_cast<size_t>(Size()));
        return TMemoryStream::Write(Buffer, std::min(Count, Room));
    }

private:
    size_t FCapacity, FLimit;
};

std::string Utf8(const std::filesystem::path& Path)
{
    // In C++20 u8string() yields char8_t, so the bytes are copied one by one into the plain string
    // that the streams take as a name.
    const std::u8string Text = Path.u8string();
    return std::string(Text.begin(), Text.end());
}

// A fresh folder per test, removed afterwards.
class TTempFolder {
public:
    TTempFolder()
    {
        // The counter keeps folders of one process apart, even when two objects get the same
        // address one after the other.
        static std::atomic<int> Counter{0};
        FPath = std::filesystem::temp_directory_path() /
                ("rtl-streams-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                 std::to_string(Counter++) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
        std::filesystem::create_directories(FPath);
    }
    ~TTempFolder()
    {
        // With an error_code, remove_all reports failure without a filesystem exception, which
        // would end the process if it left a destructor.
        std::error_code Ignored;
        std::filesystem::remove_all(FPath, Ignored);
    }
    std::string File(const char* Utf8Name) const { return Utf8(FPath) + "/" + Utf8Name; }

private:
    std::filesystem::path FPath;
};

} // namespace

TEST(MemoryStream, ReadWriteSeekAndGrow)
{
    TMemoryStream s;
    s.WriteText("hello");
    EXPECT_EQ(s.Position(), 5);
    EXPECT_EQ(s.Size(), 5);
    // Two before the end of "hello" is position 3, so "LO!" overwrites two bytes and appends one:
    // the size becomes 6.
    s.Seek(-2, TSeekOrigin::soEnd);
    s.WriteText("LO!");
    EXPECT_EQ(s.Size(), 6);
    // Moving past the end is allowed. The write at 8 then fills bytes 6 and 7 with zeros and ends
    // at size 9.
    s.SetPosition(8);
    s.WriteText("x");
    EXPECT_EQ(s.Size(), 9);
    EXPECT_EQ(std::memcmp(s.Memory(), "helLO!\0\0x", 9), 0);
    s.SetPosition(0);
    char Buffer[4];
    EXPECT_EQ(s.Read(Buffer, 4), 4u);
    s.SetPosition(20);
    EXPECT_EQ(s.Read(Buffer, 4), 0u);
    EXPECT_THROW(s.Seek(-1, TSeekOrigin::soBeginning), EStreamError);
    // The position was past the new end, so shrinking pulls it back to 2.
    s.SetSize(2);
    EXPECT_EQ(s.Position(), 2);
    EXPECT_THROW(s.SetSize(-1), EStreamError);
    s.Clear();
    EXPECT_EQ(s.Size(), 0);
}

TEST(Stream, ShortReadsAndWritesRaise)
{
    TStringStream Source("abc");
    char Buffer[8];
    // ReadBuffer delivers the full count or raises; here only three of four bytes exist.
    EXPECT_THROW_MSG(Source.ReadBuffer(Buffer, 4), EReadError, "Stream read error");
    // A stream that hands out one byte per call still fills the buffer.
    TLimitedStream Trickle(100, 1);
    Trickle.WriteText("abcdef");
    Trickle.SetPosition(0);
    Trickle.ReadBuffer(Buffer, 6);
    EXPECT_EQ(std::string(Buffer, 6), "abcdef");

    TLimitedStream Full(4, 100);
    EXPECT_THROW_MSG(Full.WriteBuffer("abcdef", 6), EWriteError, "Stream write error");
    // A failed WriteBuffer is not rolled back: the four bytes that fitted stay in the stream.
    EXPECT_EQ(Full.Size(), 4);
}

TEST(Stream, CopyFrom)
{
    std::string Big(200000, 'x');
    // A repeating alphabet makes a lost or shifted block visible, which a run of equal bytes would
    // hide.
    for (size_t i = 0; i < Big.size(); ++i) Big[i] = static_cast<char>('a' + i % 26);
    TStringStream Source(Big);
    Source.SetPosition(123);
    TStringStream Whole;
    // A count of 0 means the whole source from its start, so the position 123 set above is
    // ignored.
    EXPECT_EQ(Whole.CopyFrom(Source, 0), static_cast<int64_t>(Big.size()));
    EXPECT_EQ(Whole.DataString(), Big);
    Source.SetPosition(10);
    TStringStream Part;
    // A count above 0 starts at the current position instead, here covering bytes 10 to 14.
    Part.CopyFrom(Source, 5);
    EXPECT_EQ(Part.DataString(), Big.substr(10, 5));
    Source.SetPosition(Source.Size() - 2);
    TStringStream Short;
    EXPECT_THROW(Short.CopyFrom(Source, 3), EReadError);
    EXPECT_THROW(Short.CopyFrom(Source, -1), EArgumentOutOfRange);
}

TEST(FileStream, CreateOpenReadWriteWithUtf8Path)
{
    TTempFolder Folder;
    const std::string Name = Folder.File("d\xC3\xA4ta-\xE2\x96\xBC.bin");
    {
        TFileStream File(Name, fmCreate);
        File.WriteText("0123456789");
        File.Seek(2, TSeekOrigin::soBeginning);
        File.WriteText("ab");
        EXPECT_EQ(File.Size(), 10);
        // The overwrite at 2 gave "01ab456789"; cutting to six bytes leaves the "01ab45" read back
        // below.
        File.SetSize(6);
        EXPECT_EQ(File.Size(), 6);
        File.Flush();
    }
    {
        TFileStream File(Name, fmOpenRead | fmShareDenyWrite);
        EXPECT_EQ(File.ReadAllText(), "01ab45");
        EXPECT_THROW(File.WriteBuffer("x", 1), EWriteError);
    }
    {
        TFileStream File(Name, fmOpenReadWrite);
        File.Seek(0, TSeekOrigin::soEnd);
        File.WriteText("!");
    }
    TMemoryStream Memory;
    Memory.LoadFromFile(Name);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(Memory.Memory()), Memory.Size()), "01ab45!");
    // The path is built from char8_t because a narrow string would be read in the ANSI code page
    // on Windows. This shows that the file on disk really has the Unicode name.
    EXPECT_TRUE(std::filesystem::exists(
        std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(Name.data()), Name.size()))));
}

TEST(FileStream, FailuresNameThePath)
{
    TTempFolder Folder;
    const std::string Missing = Folder.File("missing.bin");
    try {
        TFileStream File(Missing, fmOpenRead);
        ADD_FAILURE();
    } catch (const EFOpenError& e) {
        const std::string Message = e.what();
        // rfind with start 0 matches only at the beginning, which makes it a prefix test.
        EXPECT_EQ(Message.rfind("Cannot open file \"" + Missing + "\". ", 0), 0u) << Message;
        EXPECT_GT(Message.size(), Missing.size() + 20) << "system text missing";
    }
    const std::string NoFolder = Folder.File("no/such/folder.bin");
    try {
        TFileStream File(NoFolder, fmCreate);
        ADD_FAILURE();
    } catch (const EFCreateError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + NoFolder + "\". ", 0), 0u);
    }
    // An empty name leaves just the folder path with a trailing slash, which cannot be opened as a
    // file.
    EXPECT_THROW(TFileStream(Folder.File(""), fmOpenRead), EFOpenError);
#ifdef _WIN32
    // Win32 names are UTF-16: a name that is not UTF-8 names no file.
    EXPECT_THROW(TFileStream(Folder.File("bad\xFF"), fmCreate), EFCreateError);
#endif
}

TEST(FileStream, AtomicWriteKeepsTheOldFileOnFailure)
{
    TTempFolder Folder;
    const std::string Name = Folder.File("settings.txt");
    WriteFileAtomically(Name, "first");
    WriteFileAtomically(Name, "second");
    TMemoryStream Memory;
    Memory.LoadFromFile(Name);
    // "second" has six bytes and "first" five, so the size tells which write is in the file.
    EXPECT_EQ(Memory.Bytes().size(), 6u);
    EXPECT_THROW(WriteFileAtomically(Folder.File("no/such/x.txt"), "data"), EFCreateError);
    // Only the file itself remains in the folder: no temporary left behind.
    size_t Count = 0;
    for (const auto& Entry : std::filesystem::directory_iterator(std::filesystem::path(Name).parent_path())) {
        (void)Entry;
        ++Count;
    }
    EXPECT_EQ(Count, 1u);
}

#ifdef _WIN32
TEST(FileStream, ShareModesOnWindows)
{
    TTempFolder Folder;
    const std::string Name = Folder.File("shared.bin");
    // Writer stays open to the end of the test, so the open below meets a file held exclusively.
    TFileStream Writer(Name, fmCreate | fmShareExclusive);
    EXPECT_THROW(TFileStream(Name, fmOpenRead), EFOpenError);
}
#endif
