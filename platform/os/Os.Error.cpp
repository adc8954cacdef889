#include "Os.Error.h"
#include "Os.Socket.h"

#include <cerrno>
#include <iterator>

namespace platform {

namespace {

struct TErrnoMap {
    int Errno;
    int32_t Code;
};

// Windows reports these socket conditions with the Winsock codes on the right.
const TErrnoMap SocketErrnoMap[] = {
    {EINTR, weIntr},
    {EBADF, weBadF},
    {EACCES, weAcces},
    {EPERM, weAcces},
    {EFAULT, weFault},
    {EINVAL, weInval},
    {EMFILE, weMFile},
    {ENFILE, weMFile},
    {EWOULDBLOCK, weWouldBlock},
    {EAGAIN, weWouldBlock},
    {EINPROGRESS, weWouldBlock},  // a non-blocking connect under way reads WSAEWOULDBLOCK on Windows
    {EALREADY, weAlready},
    {ENOTSOCK, weNotSock},
    {EDESTADDRREQ, weDestAddrReq},
    {EMSGSIZE, weMsgSize},
    {EPROTOTYPE, weProtoType},
    {ENOPROTOOPT, weNoProtoOpt},
    {EPROTONOSUPPORT, weProtoNoSupport},
    {EOPNOTSUPP, weOpNotSupp},
    {EAFNOSUPPORT, weAfNoSupport},
    {EADDRINUSE, weAddrInUse},
    {EADDRNOTAVAIL, weAddrNotAvail},
    {ENETDOWN, weNetDown},
    {ENETUNREACH, weNetUnreach},
    {ENETRESET, weNetReset},
    {ECONNABORTED, weConnAborted},
    {ECONNRESET, weConnReset},
    {EPIPE, weConnReset},
    {ENOBUFS, weNoBufs},
    {ENOMEM, weNoBufs},
    {EISCONN, weIsConn},
    {ENOTCONN, weNotConn},
    {ETIMEDOUT, weTimedOut},
    {ECONNREFUSED, weConnRefused},
    {EHOSTUNREACH, weHostUnreach},
#ifdef ESOCKTNOSUPPORT
    {ESOCKTNOSUPPORT, weSocktNoSupport},
#endif
#ifdef EPFNOSUPPORT
    {EPFNOSUPPORT, wePfNoSupport},
#endif
#ifdef ESHUTDOWN
    {ESHUTDOWN, weShutdown},
#endif
#ifdef EHOSTDOWN
    {EHOSTDOWN, weHostDown},
#endif
#ifdef ECANCELED
    {ECANCELED, weOperationAborted},
#endif
};

const TErrnoMap FileErrnoMap[] = {
    {ENOENT, 2},    // ERROR_FILE_NOT_FOUND
    {ENOTDIR, 3},   // ERROR_PATH_NOT_FOUND
    {EMFILE, 4},    // ERROR_TOO_MANY_OPEN_FILES
    {EACCES, 5},    // ERROR_ACCESS_DENIED
    {EPERM, 5},
    {EBADF, 6},     // ERROR_INVALID_HANDLE
    {ENOMEM, 8},    // ERROR_NOT_ENOUGH_MEMORY
    {EROFS, 19},    // ERROR_WRITE_PROTECT
    {EBUSY, 32},    // ERROR_SHARING_VIOLATION
    {EEXIST, 80},   // ERROR_FILE_EXISTS
    {EINVAL, 87},   // ERROR_INVALID_PARAMETER
    {ENOSPC, 112},  // ERROR_DISK_FULL
    {ENAMETOOLONG, 206},  // ERROR_FILENAME_EXCED_RANGE
    {ENOTEMPTY, 145},     // ERROR_DIR_NOT_EMPTY
    {EIO, 1117},          // ERROR_IO_DEVICE
#ifdef ECANCELED
    {ECANCELED, 995},     // ERROR_OPERATION_ABORTED
#endif
    {ETIMEDOUT, 1460},    // ERROR_TIMEOUT
};

int32_t Lookup(const TErrnoMap* Begin, const TErrnoMap* End, int Errno) {
    if (Errno == 0) return 0;
    for (const TErrnoMap* m = Begin; m != End; ++m)
        if (m->Errno == Errno) return m->Code;
    return ErrnoCarrierBit | (Errno & 0xFFFF);
}

} // namespace

int32_t MapErrnoToWsa(int Errno) {
    return Lookup(std::begin(SocketErrnoMap), std::end(SocketErrnoMap), Errno);
}

int32_t MapErrnoToWin32(int Errno) {
    return Lookup(std::begin(FileErrnoMap), std::end(FileErrnoMap), Errno);
}

} // namespace platform
