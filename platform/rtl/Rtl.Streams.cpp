/*
 * Implements the stream helpers on top of Read, Write and Seek, the in-memory and string streams,
 * and the hook that lets file steps be made to fail. Read and Write may handle fewer bytes than
 * asked, and 0 means no progress; ReadBuffer and WriteBuffer loop over them and turn that 0 into
 * an exception. The memory stream keeps its bytes in a vector and a separate position, which may
 * lie beyond the end.
 */
#include "Rtl.Streams.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>

namespace platform {

int64_t TStream::Position()
{
    return Seek(0, TSeekOrigin::soCurrent);
}

void TStream::SetPosition(int64_t Value)
{
    Seek(Value, TSeekOrigin::soBeginning);
}

// Finds the end by seeking there and back, so the stream has to be seekable.
int64_t TStream::Size()
{
    const int64_t Current = Seek(0, TSeekOrigin::soCurrent);
    const int64_t End = Seek(0, TSeekOrigin::soEnd);
    Seek(Current, TSeekOrigin::soBeginning);
    return End;
}

void TStream::SetSize(int64_t Value)
{
    throw EStreamError("Stream size cannot be changed");
}

// Delivers all Count bytes or throws; bytes read before the failure are already consumed and in
// Buffer.
void TStream::ReadBuffer(void* Buffer, size_t Count)
{
    auto* Bytes = static_cast<uint8_t*>(Buffer);
    size_t Done = 0;
    while (Done < Count) {
        const size_t Got = Read(Bytes + Done, Count - Done);
        if (Got == 0) throw EReadError("Stream read error");
        Done += Got;
    }
}

void TStream::WriteBuffer(const void* Buffer, size_t Count)
{
    const auto* Bytes = static_cast<const uint8_t*>(Buffer);
    size_t Done = 0;
    while (Done < Count) {
        const size_t Put = Write(Bytes + Done, Count - Done);
        if (Put == 0) throw EWriteError("Stream write error");
        Done += Put;
    }
}

int64_t TStream::CopyFrom(TStream& Source, int64_t Count)
{
    if (Count < 0) throw EArgumentOutOfRange("Negative byte count to copy");
    // A Count of 0 asks for the whole source from its start, whereas a positive one copies from
    // the current position.
    if (Count == 0) {
        Source.SetPosition(0);
        Count = Source.Size();
    }
    // 150000 bytes go as 65536, 65536 and 18928. If the source runs short, ReadBuffer throws after
    // the earlier chunks have been written.
    std::vector<uint8_t> Buffer(static_cast<size_t>(std::min<int64_t>(Count, 64 * 1024)));
    int64_t Left = Count;
    while (Left > 0) {
        const size_t Chunk = static_cast<size_t>(std::min<int64_t>(Left, static_cast<int64_t>(Buffer.size())));
        Source.ReadBuffer(Buffer.data(), Chunk);
        WriteBuffer(Buffer.data(), Chunk);
        Left -= static_cast<int64_t>(Chunk);
    }
    return Count;
}

std::string TStream::ReadAllText()
{
    std::string Text;
    char Buffer[16 * 1024];
    for (;;) {
        const size_t Got = Read(Buffer, sizeof(Buffer));
        if (Got == 0) break;
        Text.append(Buffer, Got);
    }
    return Text;
}

void TStream::WriteText(std::string_view Text)
{
    WriteBuffer(Text.data(), Text.size());
}

size_t TMemoryStream::Read(void* Buffer, size_t Count)
{
    // The position can be past the end after a Seek; without this test the subtraction below would
    // wrap around.
    if (FPosition >= FData.size()) return 0;
    const size_t n = std::min(Count, FData.size() - FPosition);
    std::memcpy(Buffer, FData.data() + FPosition, n);
    FPosition += n;
    return n;
}

size_t TMemoryStream::Write(const void* Buffer, size_t Count)
{
    // An empty write must not extend the data when the position is past the end.
    if (Count == 0) return 0;
    if (Count > std::numeric_limits<size_t>::max() - FPosition) return 0;
    const size_t End = FPosition + Count;
    // Any gap is filled with zeros: with 10 bytes and position 15, writing 5 gives 20 bytes, of
    // which 10 to 14 are 0.
    if (End > FData.size()) FData.resize(End);
    std::memcpy(FData.data() + FPosition, Buffer, Count);
    FPosition = End;
    return Count;
}

int64_t TMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    int64_t Base = 0;
    switch (Origin) {
    case TSeekOrigin::soBeginning:
        Base = 0;
        break;
    case TSeekOrigin::soCurrent:
        Base = static_cast<int64_t>(FPosition);
        break;
    case TSeekOrigin::soEnd:
        Base = static_cast<int64_t>(FData.size());
        break;
    }
    // Base is not negative, so only a positive Offset can overflow, and it is checked before
    // adding. Positions past the end are accepted.
    if ((Offset < 0 && Base + Offset < 0) || (Offset > 0 && Base > std::numeric_limits<int64_t>::max() - Offset))
        throw EStreamError("Invalid stream position");
    FPosition = static_cast<size_t>(Base + Offset);
    return Base + Offset;
}

int64_t TMemoryStream::Size()
{
    return static_cast<int64_t>(FData.size());
}

void TMemoryStream::SetSize(int64_t Value)
{
    if (Value < 0) throw EStreamError("Invalid stream size");
    FData.resize(static_cast<size_t>(Value));
    if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::Clear()
{
    FData.clear();
    FPosition = 0;
}

void TMemoryStream::LoadFromStream(TStream& Stream)
{
    Stream.SetPosition(0);
    const int64_t Count = Stream.Size();
    // Reading into a separate vector leaves the old contents and position intact if the read
    // throws.
    std::vector<uint8_t> Data(static_cast<size_t>(Count));
    Stream.ReadBuffer(Data.data(), Data.size());
    FData = std::move(Data);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& FileName)
{
    TFileStream File(FileName, fmOpenRead | fmShareDenyWrite);
    LoadFromStream(File);
}

// Writes the whole contents whatever the current position, and does not move it.
void TMemoryStream::SaveToStream(TStream& Stream)
{
    Stream.WriteBuffer(FData.data(), FData.size());
}

void TMemoryStream::SaveToFile(const std::string& FileName)
{
    WriteFileAtomically(FileName, std::string_view(reinterpret_cast<const char*>(FData.data()), FData.size()));
}

TStringStream::TStringStream(std::string_view Text)
{
    WriteText(Text);
    // Writing left the position at the end; reading is to start with the first character.
    SetPosition(0);
}

std::string TStringStream::DataString() const
{
    return std::string(reinterpret_cast<const char*>(Bytes().data()), Bytes().size());
}

namespace {
std::atomic<TFileFaultHook> FaultHook{nullptr};
} // namespace

TFileFaultHook SetFileFaultHook(TFileFaultHook Hook)
{
    // Returns the previous hook, so a caller can put it back afterwards.
    return FaultHook.exchange(Hook);
}

bool FileFault(TFileStep Step, const std::string& FileName)
{
    // The hook is loaded once, so the pointer tested is the one called even if another thread
    // replaces it in between.
    const TFileFaultHook Hook = FaultHook.load();
    return Hook != nullptr && Hook(Step, FileName);
}

} // namespace platform
