/*
 * Translates errno values into Win32 or Winsock codes, and such codes into fixed English
 * sentences, by linear search over constant tables. There are two errno tables because the right
 * code depends on the kind of call: ENOMEM becomes weNoBufs for a socket but 8 for a file. Both
 * share one lookup, which packs an unlisted errno into a carrier code so that its number survives
 * until a message is wanted. The message search knows nothing of errno and answers null for a code
 * it does not list, which tells SystemErrorMessage to try its next source. The tables are never
 * written, so threads need no lock here.
 */
#include "Os.Error.h"
#include "Os.Socket.h"

#include <cerrno>
#include <iterator>

namespace platform {

namespace {

// One row of an errno table. Several errno values may share a Code, as EACCES and EPERM do, so a
// code cannot be turned back into the errno it came from.
struct TErrnoMap {
    // The host's own constant. Its number differs between systems, which is why the rows use the
    // errno names and not literal values.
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
    {EINPROGRESS, weWouldBlock}, // a non-blocking connect under way reads WSAEWOULDBLOCK on Windows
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

// Rows for file and process calls. Each code on the right also has a row in Messages; a new code
// without one would make the POSIX SystemErrorMessage answer "Unknown error" plus the number,
// since it is neither listed there nor a carried errno.
const TErrnoMap FileErrnoMap[] = {
    {ENOENT, 2}, // ERROR_FILE_NOT_FOUND
    {ENOTDIR, 3}, // ERROR_PATH_NOT_FOUND
    {EMFILE, 4}, // ERROR_TOO_MANY_OPEN_FILES
    {EACCES, 5}, // ERROR_ACCESS_DENIED
    {EPERM, 5},          {EBADF, 6}, // ERROR_INVALID_HANDLE
    {ENOMEM, 8}, // ERROR_NOT_ENOUGH_MEMORY
    {EROFS, 19}, // ERROR_WRITE_PROTECT
    {EBUSY, 32}, // ERROR_SHARING_VIOLATION
    {EEXIST, 80}, // ERROR_FILE_EXISTS
    {EINVAL, 87}, // ERROR_INVALID_PARAMETER
    {ENOSPC, 112}, // ERROR_DISK_FULL
    {ENAMETOOLONG, 206}, // ERROR_FILENAME_EXCED_RANGE
    {ENOTEMPTY, 145}, // ERROR_DIR_NOT_EMPTY
    {EIO, 1117}, // ERROR_IO_DEVICE
#ifdef ECANCELED
    {ECANCELED, 995}, // ERROR_OPERATION_ABORTED
#endif
    {ETIMEDOUT, 1460}, // ERROR_TIMEOUT
};

// Returns the Code of the first matching row; End is one past the last row. First match wins, so
// EWOULDBLOCK and EAGAIN can both be listed: on Linux they are the same number and the second row
// is simply not reached, while a system that tells them apart needs both.
int32_t Lookup(const TErrnoMap* Begin, const TErrnoMap* End, int Errno)
{
    // Zero means success in both numberings. Without this test it would fall through to the last
    // line and come back as 0x20000000, which callers would take for an error. SocketGetOption
    // depends on it when a socket has no pending error.
    if (Errno == 0) return 0;
    for (const TErrnoMap* m = Begin; m != End; ++m)
        if (m->Errno == Errno) return m->Code;
    // Errno 38, which has no row on Linux, gives 0x20000026. SystemErrorMessage recognises it by
    // clearing the low 16 bits and comparing the rest with the carrier bit, then takes 38 back out
    // of the low half.
    return ErrnoCarrierBit | (Errno & 0xFFFF);
}

// One row of the message table. Text points to a string literal, so the pointer handed out by
// EnglishSystemMessage stays valid for the whole run and must not be freed.
struct TMessage {
    int32_t Code;
    const char* Text;
};

// The texts Windows gives (in English) for the codes this program meets.
const TMessage Messages[] = {
    {0, "The operation completed successfully."},
    {2, "The system cannot find the file specified."},
    {3, "The system cannot find the path specified."},
    {4, "The system cannot open the file."},
    {5, "Access is denied."},
    {6, "The handle is invalid."},
    {8, "Not enough memory resources are available to process this command."},
    {19, "The media is write protected."},
    {32, "The process cannot access the file because it is being used by another process."},
    {80, "The file exists."},
    {87, "The parameter is incorrect."},
    {112, "There is not enough space on the disk."},
    {145, "The directory is not empty."},
    {183, "Cannot create a file when that file already exists."},
    {206, "The filename or extension is too long."},
    {995, "The I/O operation has been aborted because of either a thread exit or an application request."},
    {1117, "The request could not be performed because of an I/O device error."},
    {1460, "This operation returned because the timeout period expired."},
    {10004, "A blocking operation was interrupted by a call to WSACancelBlockingCall."},
    {10009, "The file handle supplied is not valid."},
    {10013, "An attempt was made to access a socket in a way forbidden by its access permissions."},
    {10014, "The system detected an invalid pointer address in attempting to use a pointer argument in a call."},
    {10022, "An invalid argument was supplied."},
    {10024, "Too many open sockets."},
    {10035, "A non-blocking socket operation could not be completed immediately."},
    {10036, "A blocking operation is currently executing."},
    {10037, "An operation was attempted on a non-blocking socket that already had an operation in progress."},
    {10038, "An operation was attempted on something that is not a socket."},
    {10039, "A required address was omitted from an operation on a socket."},
    {10040, "A message sent on a datagram socket was larger than the internal message buffer or some other network "
            "limit, or the buffer used to receive a datagram into was smaller than the datagram itself."},
    {10041, "A protocol was specified in the socket function call that does not support the semantics of the socket "
            "type requested."},
    {10042, "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call."},
    {10043, "The requested protocol has not been configured into the system, or no implementation for it exists."},
    {10044, "The support for the specified socket type does not exist in this address family."},
    {10045, "The attempted operation is not supported for the type of object referenced."},
    {10046, "The protocol family has not been configured into the system or no implementation for it exists."},
    {10047, "An address incompatible with the requested protocol was used."},
    {10048, "Only one usage of each socket address (protocol/network address/port) is normally permitted."},
    {10049, "The requested address is not valid in its context."},
    {10050, "A socket operation encountered a dead network."},
    {10051, "A socket operation was attempted to an unreachable network."},
    {10052, "The connection has been broken due to keep-alive activity detecting a failure while the operation was in "
            "progress."},
    {10053, "An established connection was aborted by the software in your host machine."},
    {10054, "An existing connection was forcibly closed by the remote host."},
    {10055, "An operation on a socket could not be performed because the system lacked sufficient buffer space or "
            "because a queue was full."},
    {10056, "A connect request was made on an already connected socket."},
    {10057, "A request to send or receive data was disallowed because the socket is not connected and (when sending on "
            "a datagram socket using a sendto call) no address was supplied."},
    {10058, "A request to send or receive data was disallowed because the socket had already been shut down in that "
            "direction with a previous shutdown call."},
    {10060, "A connection attempt failed because the connected party did not properly respond after a period of time, "
            "or established connection failed because connected host has failed to respond."},
    {10061, "No connection could be made because the target machine actively refused it."},
    {10064, "A socket operation failed because the destination host was down."},
    {10065, "A socket operation was attempted to an unreachable host."},
    {10093, "Either the application has not called WSAStartup, or WSAStartup failed."},
    {11001, "No such host is known."},
    {11002, "This is usually a temporary error during hostname resolution and means that the local server did not "
            "receive a response from an authoritative server."},
    {11003, "A non-recoverable error occurred during a database lookup."},
    {11004, "The requested name is valid, but no data of the requested type was found."},
};

} // namespace

// Scans the rows in order, so they need not be sorted, but a second row for the same code would
// never be seen. Zero has a row and yields the success sentence. A carried errno has none, so the
// POSIX SystemErrorMessage can ask here first and still reach strerror_r.
const char* EnglishSystemMessage(int32_t Code)
{
    for (const TMessage& m : Messages)
        if (m.Code == Code) return m.Text;
    // Null and not an empty text: test the result before building a std::string from it.
    return nullptr;
}

// For errors of socket calls only. An errno that belongs to files is not in this table: ENOENT, 2
// on Linux, comes back as the carried value 0x20000002 and not as Win32 code 2.
int32_t MapErrnoToWsa(int Errno)
{
    return Lookup(std::begin(SocketErrnoMap), std::end(SocketErrnoMap), Errno);
}

// The counterpart for files. ECONNREFUSED has no row here, so on Linux, where it is 111, the
// result is 0x2000006F and the message comes from the C library.
int32_t MapErrnoToWin32(int Errno)
{
    return Lookup(std::begin(FileErrnoMap), std::end(FileErrnoMap), Errno);
}

} // namespace platform
