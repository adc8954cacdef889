#pragma once
// Byte streams. Read and Write may move fewer bytes than asked and return the count;
// ReadBuffer and WriteBuffer move all of them or raise EReadError / EWriteError.

#include "Rtl.Exception.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    virtual ~TStream() = default;
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;

    // Moves up to Count bytes; returns how many (0 at the end).
    virtual size_t Read(void* Buffer, size_t Count) = 0;
    virtual size_t Write(const void* Buffer, size_t Count) = 0;
    // Returns the new position; a position before the start raises EStreamError.
    virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

    int64_t Position();
    void SetPosition(int64_t Value);
    virtual int64_t Size();
    // Grows (zero-filled) or truncates; EStreamError where the stream cannot.
    virtual void SetSize(int64_t Value);

    // EReadError "Stream read error" when fewer than Count bytes are available.
    void ReadBuffer(void* Buffer, size_t Count);
    // EWriteError "Stream write error" when fewer than Count bytes were written.
    void WriteBuffer(const void* Buffer, size_t Count);
    // Copies Count bytes from Source's position (Count 0: Source from its start to the end,
    // as in Pascal). Short source: EReadError. Returns the count copied.
    int64_t CopyFrom(TStream& Source, int64_t Count);

    // Reads the rest of the stream / writes text as bytes.
    std::string ReadAllText();
    void WriteText(std::string_view Text);
};

// A growable buffer in memory.
class TMemoryStream : public TStream {
public:
    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    int64_t Size() override;
    void SetSize(int64_t Value) override;

    void Clear();
    const uint8_t* Memory() const { return FData.data(); }
    uint8_t* Memory() { return FData.data(); }
    const std::vector<uint8_t>& Bytes() const { return FData; }
    // Replaces the content with the whole of Stream (from its start) / a file; position 0.
    void LoadFromStream(TStream& Stream);
    void LoadFromFile(const std::string& FileName);
    // Writes the whole content (position unchanged); SaveToFile replaces the file in one piece
    // (WriteFileAtomically).
    void SaveToStream(TStream& Stream);
    void SaveToFile(const std::string& FileName);

private:
    std::vector<uint8_t> FData;
    size_t FPosition = 0;
};

// A memory stream whose content is text (bytes as they are, UTF-8 by convention).
class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(std::string_view Text);
    // The whole content, whatever the position.
    std::string DataString() const;
};

// File open modes (Pascal's values, so mode and share can be or-ed).
constexpr uint16_t fmCreate = 0xFF00;
constexpr uint16_t fmOpenRead = 0x0000;
constexpr uint16_t fmOpenWrite = 0x0001;
constexpr uint16_t fmOpenReadWrite = 0x0002;
constexpr uint16_t fmShareCompat = 0x0000;
constexpr uint16_t fmShareExclusive = 0x0010;
constexpr uint16_t fmShareDenyWrite = 0x0020;
constexpr uint16_t fmShareDenyRead = 0x0030;
constexpr uint16_t fmShareDenyNone = 0x0040;

// A file, by UTF-8 path. fmCreate makes or truncates the file (read-write); the open modes
// need an existing file. Share modes take effect on Windows; POSIX has no mandatory sharing.
// Failure: EFCreateError "Cannot create file \"<path>\". <system text>" or EFOpenError
// "Cannot open file \"<path>\". <system text>".
class TFileStream : public TStream {
public:
    TFileStream(const std::string& FileName, uint16_t Mode);
    ~TFileStream() override;

    size_t Read(void* Buffer, size_t Count) override;
    size_t Write(const void* Buffer, size_t Count) override;
    int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;
    void SetSize(int64_t Value) override;
    // Pushes written data to the operating system (and to disk); EWriteError on failure.
    void Flush();

    const std::string& FileName() const { return FFileName; }

private:
    std::string FFileName;
    // Handle of the operating system (a HANDLE or a file descriptor).
    intptr_t FHandle;
};

// Writes the file in one piece: the bytes go to a temporary file beside it, which is flushed and
// then renamed over FileName, so a failure leaves the old file as it was (EFCreateError /
// EWriteError with the path and the system text).
void WriteFileAtomically(const std::string& FileName, std::string_view Bytes);

// A seam for the test kit's fault loops: asked before each step of a file write (opening a file
// for writing, each write, a flush, the rename of WriteFileAtomically), it may make that step fail
// as the system would (a failed write still puts half its bytes into the file, as an interrupted
// one may). None is set in the program.
enum class TFileStep : uint8_t { fsOpen, fsWrite, fsFlush, fsRename };
using TFileFaultHook = bool (*)(TFileStep Step, const std::string& FileName);
// Returns the previous hook.
TFileFaultHook SetFileFaultHook(TFileFaultHook Hook);
bool FileFault(TFileStep Step, const std::string& FileName);

// The operating system's text for the last error of the calling thread (errno / GetLastError).
std::string LastSystemErrorText();
// The system's text for an error code (errno on POSIX, Win32 code on Windows).
std::string SystemErrorText(uint32_t Code);

} // namespace platform
