/*
 * Implements file streams and whole-file replacement on POSIX descriptors. The constructor turns
 * the mode into open flags and keeps the descriptor, which the other methods use and the
 * destructor closes. Failed calls leave their reason in errno, which is turned into text for the
 * exception before another call can change it. FileFault is asked before opening for change,
 * writing, flushing and renaming, and can make that step fail on purpose.
 */
#include "Rtl.Streams.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <limits>

namespace platform {

std::string SystemErrorText(uint32_t Code)
{
    char Buffer[256];
    // GNU strerror_r returns the text (maybe not in Buffer).
    const char* Text = strerror_r(static_cast<int>(Code), Buffer, sizeof(Buffer));
    return Text ? Text : "Unknown error " + std::to_string(Code);
}

// Call it straight after the failed call, since later library calls may overwrite errno.
std::string LastSystemErrorText()
{
    return SystemErrorText(static_cast<uint32_t>(errno));
}

namespace {

int FdOf(intptr_t Handle)
{
    return static_cast<int>(Handle);
}

int OpenFile(const std::string& FileName, int Flags)
{
    // c_str() would end at an embedded null, and a shorter name than the one given would be
    // opened.
    if (FileName.find('\0') != std::string::npos) {
        errno = EINVAL;
        return -1;
    }
    int Fd;
    // A signal can interrupt open before it finishes; that is no failure, so the call is repeated.
    do {
        // O_CLOEXEC keeps the descriptor out of programs started by exec. The mode 0666 is reduced
        // by the process's umask.
        Fd = ::open(FileName.c_str(), Flags | O_CLOEXEC, 0666);
    } while (Fd < 0 && errno == EINTR);
    if (Fd < 0) return -1;
    // A directory opens read-only on POSIX; it is no file to stream.
    struct stat Info {};
    if (fstat(Fd, &Info) == 0 && S_ISDIR(Info.st_mode)) {
        ::close(Fd);
        // Set after close, which could itself change errno.
        errno = EISDIR;
        return -1;
    }
    return Fd;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName, uint16_t Mode) : FFileName(FileName), FHandle(-1)
{
    // Only the high byte tells creation; otherwise the low two bits choose the access. The sharing
    // bits have no effect here.
    const bool Create = (Mode & 0xFF00) == fmCreate;
    if ((Create || (Mode & 3) != fmOpenRead) && FileFault(TFileStep::fsOpen, FileName)) {
        if (Create) throw EFCreateError("Cannot create file \"" + FileName + "\". Injected fault");
        throw EFOpenError("Cannot open file \"" + FileName + "\". Injected fault");
    }
    int Flags;
    if (Create) {
        Flags = O_RDWR | O_CREAT | O_TRUNC;
    } else {
        switch (Mode & 3) {
        case fmOpenWrite:
            Flags = O_WRONLY;
            break;
        case fmOpenReadWrite:
            Flags = O_RDWR;
            break;
        default:
            Flags = O_RDONLY;
            break;
        }
    }
    const int Fd = OpenFile(FileName, Flags);
    if (Fd < 0) {
        const std::string Reason = LastSystemErrorText();
        if (Create) throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason);
        throw EFOpenError("Cannot open file \"" + FileName + "\". " + Reason);
    }
    FHandle = Fd;
}

TFileStream::~TFileStream()
{
    if (FHandle >= 0) ::close(FdOf(FHandle));
}

// May return fewer bytes than asked for; zero means the end of the file when Count is not zero.
size_t TFileStream::Read(void* Buffer, size_t Count)
{
    Count = std::min<size_t>(Count, std::numeric_limits<ssize_t>::max());
    for (;;) {
        const ssize_t Got = ::read(FdOf(FHandle), Buffer, Count);
        if (Got >= 0) return static_cast<size_t>(Got);
        if (errno != EINTR) throw EReadError("Cannot read file \"" + FFileName + "\". " + LastSystemErrorText());
    }
}

size_t TFileStream::Write(const void* Buffer, size_t Count)
{
    // An injected fault first writes up to half of the data and then throws, leaving a partial
    // write: of 100 bytes at most 50 arrive.
    const bool Fail = FileFault(TFileStep::fsWrite, FFileName);
    if (Fail) Count /= 2;
    Count = std::min<size_t>(Count, std::numeric_limits<ssize_t>::max());
    for (;;) {
        const ssize_t Put = ::write(FdOf(FHandle), Buffer, Count);
        if (Put >= 0 && Fail) throw EWriteError("Cannot write file \"" + FFileName + "\". Injected fault");
        if (Put >= 0) return static_cast<size_t>(Put);
        if (errno != EINTR) throw EWriteError("Cannot write file \"" + FFileName + "\". " + LastSystemErrorText());
    }
}

int64_t TFileStream::Seek(int64_t Offset, TSeekOrigin Origin)
{
    const int Whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t Result = ::lseek(FdOf(FHandle), static_cast<off_t>(Offset), Whence);
    if (Result < 0) throw EStreamError("Cannot seek in file \"" + FFileName + "\". " + LastSystemErrorText());
    return Result;
}

// Growing fills with zero bytes and leaves the position alone. Shrinking pulls a position beyond
// the new end back to it: from 100, SetSize(40) leaves 40.
void TFileStream::SetSize(int64_t Value)
{
    if (Value < 0 || ::ftruncate(FdOf(FHandle), static_cast<off_t>(Value)) != 0)
        throw EStreamError("Cannot set the size of file \"" + FFileName + "\". " +
                           (Value < 0 ? std::string("Negative size") : LastSystemErrorText()));
    if (Position() > Value) SetPosition(Value);
}

void TFileStream::Flush()
{
    if (FileFault(TFileStep::fsFlush, FFileName))
        throw EWriteError("Cannot write file \"" + FFileName + "\". Injected fault");
    // EINVAL and EROFS mean that the descriptor's target does not support syncing, which is
    // accepted as done.
    if (::fsync(FdOf(FHandle)) != 0 && errno != EINVAL && errno != EROFS)
        throw EWriteError("Cannot write file \"" + FFileName + "\". " + LastSystemErrorText());
}

// Writes a temporary file beside the target and renames it over the target, so a failure while
// writing leaves the old content in place. Being in the same directory keeps both names on one
// file system, as rename needs.
void WriteFileAtomically(const std::string& FileName, std::string_view Bytes)
{
    static std::atomic<unsigned> Counter{0};
    // The process id separates processes and the atomic counter separates calls, so concurrent
    // writers do not share a temporary.
    const std::string Temporary =
        FileName + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(Counter.fetch_add(1));
    try {
        // The stream is local to the try block, so it is closed before the rename or the removal.
        TFileStream File(Temporary, fmCreate);
        File.WriteBuffer(Bytes.data(), Bytes.size());
        File.Flush();
    } catch (...) {
        ::unlink(Temporary.c_str());
        throw;
    }
    if (FileFault(TFileStep::fsRename, FileName) || ::rename(Temporary.c_str(), FileName.c_str()) != 0) {
        // Taken before unlink, which may change errno.
        const std::string Reason = LastSystemErrorText();
        ::unlink(Temporary.c_str());
        throw EFCreateError("Cannot create file \"" + FileName + "\". " + Reason);
    }
}

} // namespace platform
