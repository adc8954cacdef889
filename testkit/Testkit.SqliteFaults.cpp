/*
 * Puts a layer between SQLite and its default file system that can make one chosen write or sync
 * fail. TSqliteFaultVfs registers GVfs as the default; files opened through it get GMethods, which
 * forward to the real file after FileWrite and FileSync have asked the owner whether to fail.
 * GBase, GOwner and GVfs are shared by the whole process, so one object may exist at a time.
 * RunFaultLoop ties arming and disarming to the general fault rounds, and SqliteIntegrity checks a
 * database past the faults.
 */
#include "Testkit.SqliteFaults.h"

#include "Testkit.FaultLoop.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

namespace testkit {

namespace {

sqlite3_vfs* GBase = nullptr;
TSqliteFaultVfs* GOwner = nullptr;
sqlite3_vfs GVfs;

// SQLite allocates szOsFile bytes per file and knows only the sqlite3_file at the front. Base must
// therefore stay the first member, or the cast in RealOf would read the wrong memory. Real points
// into the same allocation, just behind this struct, and is not freed separately.
struct TFaultFile {
    sqlite3_file Base;
    sqlite3_file* Real;
};

sqlite3_file* RealOf(sqlite3_file* File)
{
    return reinterpret_cast<TFaultFile*>(File)->Real;
}

int FileClose(sqlite3_file* File)
{
    sqlite3_file* Real = RealOf(File);
    const int Code = Real->pMethods->xClose(Real);
    // Null methods mark the file as closed for SQLite.
    File->pMethods = nullptr;
    return Code;
}
int FileRead(sqlite3_file* File, void* Buffer, int Amount, sqlite3_int64 Offset)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xRead(Real, Buffer, Amount, Offset);
}
int FileWrite(sqlite3_file* File, const void* Buffer, int Amount, sqlite3_int64 Offset)
{
    // The fault is returned before the real file is touched, so nothing of this block is written.
    // Without an owner the call is simply passed on, so a file that outlives the TSqliteFaultVfs
    // goes on working without faults.
    if (GOwner && GOwner->FailWrite()) return SQLITE_IOERR_WRITE;
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xWrite(Real, Buffer, Amount, Offset);
}
int FileTruncate(sqlite3_file* File, sqlite3_int64 Size)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xTruncate(Real, Size);
}
int FileSync(sqlite3_file* File, int Flags)
{
    // The real sync is skipped when the fault fires; data written earlier has already been handed
    // to the real file.
    if (GOwner && GOwner->FailSync()) return SQLITE_IOERR_FSYNC;
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xSync(Real, Flags);
}
int FileSize(sqlite3_file* File, sqlite3_int64* Size)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xFileSize(Real, Size);
}
// Locks are taken on the real file, so a connection through GVfs and one opened directly on the
// base file system still exclude each other.
int FileLock(sqlite3_file* File, int Level)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xLock(Real, Level);
}
int FileUnlock(sqlite3_file* File, int Level)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xUnlock(Real, Level);
}
int FileCheckReservedLock(sqlite3_file* File, int* Result)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xCheckReservedLock(Real, Result);
}
int FileControl(sqlite3_file* File, int Op, void* Arg)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xFileControl(Real, Op, Arg);
}
int FileSectorSize(sqlite3_file* File)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xSectorSize(Real);
}
int FileDeviceCharacteristics(sqlite3_file* File)
{
    sqlite3_file* Real = RealOf(File);
    return Real->pMethods->xDeviceCharacteristics(Real);
}
int FileShmMap(sqlite3_file* File, int Region, int Size, int Extend, void volatile** Memory)
{
    sqlite3_file* Real = RealOf(File);
    // GMethods claims version 3 whatever the real file offers, so the shared memory calls, which
    // came with version 2, must check before they use a pointer the real table may not have.
    if (Real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMMAP;
    return Real->pMethods->xShmMap(Real, Region, Size, Extend, Memory);
}
int FileShmLock(sqlite3_file* File, int Offset, int N, int Flags)
{
    sqlite3_file* Real = RealOf(File);
    if (Real->pMethods->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
    return Real->pMethods->xShmLock(Real, Offset, N, Flags);
}
void FileShmBarrier(sqlite3_file* File)
{
    sqlite3_file* Real = RealOf(File);
    if (Real->pMethods->iVersion >= 2) Real->pMethods->xShmBarrier(Real);
}
int FileShmUnmap(sqlite3_file* File, int Delete)
{
    sqlite3_file* Real = RealOf(File);
    if (Real->pMethods->iVersion < 2) return SQLITE_OK;
    return Real->pMethods->xShmUnmap(Real, Delete);
}
int FileFetch(sqlite3_file* File, sqlite3_int64 Offset, int Amount, void** Pointer)
{
    sqlite3_file* Real = RealOf(File);
    if (Real->pMethods->iVersion < 3) {
        *Pointer = nullptr;
        // Success with a null pointer tells SQLite that no mapping is available, and it reads
        // through xRead instead.
        return SQLITE_OK;
    }
    return Real->pMethods->xFetch(Real, Offset, Amount, Pointer);
}
int FileUnfetch(sqlite3_file* File, sqlite3_int64 Offset, void* Pointer)
{
    sqlite3_file* Real = RealOf(File);
    if (Real->pMethods->iVersion < 3) return SQLITE_OK;
    return Real->pMethods->xUnfetch(Real, Offset, Pointer);
}

// The order is that of sqlite3_io_methods: the version, the version 1 calls up to
// FileDeviceCharacteristics, four shared memory calls, then the two for memory mapping.
const sqlite3_io_methods GMethods = {
    3,
    FileClose,
    FileRead,
    FileWrite,
    FileTruncate,
    FileSync,
    FileSize,
    FileLock,
    FileUnlock,
    FileCheckReservedLock,
    FileControl,
    FileSectorSize,
    FileDeviceCharacteristics,
    FileShmMap,
    FileShmLock,
    FileShmBarrier,
    FileShmUnmap,
    FileFetch,
    FileUnfetch,
};

int VfsOpen(sqlite3_vfs*, sqlite3_filename Name, sqlite3_file* File, int Flags, int* OutFlags)
{
    auto* Self = reinterpret_cast<TFaultFile*>(File);
    // Self + 1 is the first byte after the wrapper, where szOsFile reserved room for the real
    // file's own structure.
    Self->Real = reinterpret_cast<sqlite3_file*>(Self + 1);
    const int Code = GBase->xOpen(GBase, Name, Self->Real, Flags, OutFlags);
    // SQLite closes a file only when it has methods: the real one's decide.
    File->pMethods = Self->Real->pMethods ? &GMethods : nullptr;
    return Code;
}
int VfsDelete(sqlite3_vfs*, const char* Name, int SyncDir)
{
    return GBase->xDelete(GBase, Name, SyncDir);
}
int VfsAccess(sqlite3_vfs*, const char* Name, int Flags, int* Result)
{
    return GBase->xAccess(GBase, Name, Flags, Result);
}
int VfsFullPathname(sqlite3_vfs*, const char* Name, int Size, char* Out)
{
    return GBase->xFullPathname(GBase, Name, Size, Out);
}
void* VfsDlOpen(sqlite3_vfs*, const char* Name)
{
    return GBase->xDlOpen(GBase, Name);
}
void VfsDlError(sqlite3_vfs*, int Size, char* Out)
{
    GBase->xDlError(GBase, Size, Out);
}
// The declarator reads from the inside: a function taking the library handle and a symbol name,
// which returns a pointer to a function without parameters or result.
void (*VfsDlSym(sqlite3_vfs*, void* Handle, const char* Symbol))(void)
{
    return GBase->xDlSym(GBase, Handle, Symbol);
}
void VfsDlClose(sqlite3_vfs*, void* Handle)
{
    GBase->xDlClose(GBase, Handle);
}
int VfsRandomness(sqlite3_vfs*, int Size, char* Out)
{
    return GBase->xRandomness(GBase, Size, Out);
}
int VfsSleep(sqlite3_vfs*, int Microseconds)
{
    return GBase->xSleep(GBase, Microseconds);
}
int VfsCurrentTime(sqlite3_vfs*, double* Now)
{
    return GBase->xCurrentTime(GBase, Now);
}
int VfsGetLastError(sqlite3_vfs*, int Size, char* Out)
{
    return GBase->xGetLastError(GBase, Size, Out);
}
int VfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* Now)
{
    return GBase->xCurrentTimeInt64(GBase, Now);
}

} // namespace

// Wraps whichever file system is the default at this moment and takes its place. Throws when
// another object is alive, when there is nothing suitable to wrap or when registration fails.
TSqliteFaultVfs::TSqliteFaultVfs()
{
    if (GOwner) throw std::logic_error("one fault file system at a time");
    sqlite3_initialize();
    GBase = sqlite3_vfs_find(nullptr);
    // Version 2 brought xCurrentTimeInt64, which VfsCurrentTimeInt64 calls without a check.
    if (!GBase || GBase->iVersion < 2) throw std::runtime_error("no default SQLite file system to wrap");
    GVfs = sqlite3_vfs();
    GVfs.iVersion = 2;
    // If the wrapper takes 16 bytes and the base asks for 120, SQLite allocates 136 per file: the
    // wrapper first, the real structure after it.
    GVfs.szOsFile = int(sizeof(TFaultFile)) + GBase->szOsFile;
    GVfs.mxPathname = GBase->mxPathname;
    GVfs.zName = Name;
    GVfs.xOpen = VfsOpen;
    GVfs.xDelete = VfsDelete;
    GVfs.xAccess = VfsAccess;
    GVfs.xFullPathname = VfsFullPathname;
    GVfs.xDlOpen = VfsDlOpen;
    GVfs.xDlError = VfsDlError;
    GVfs.xDlSym = VfsDlSym;
    GVfs.xDlClose = VfsDlClose;
    GVfs.xRandomness = VfsRandomness;
    GVfs.xSleep = VfsSleep;
    GVfs.xCurrentTime = VfsCurrentTime;
    GVfs.xGetLastError = VfsGetLastError;
    GVfs.xCurrentTimeInt64 = VfsCurrentTimeInt64;
    GOwner = this;
    if (sqlite3_vfs_register(&GVfs, 1) != SQLITE_OK) {
        // A constructor that throws gets no destructor call, so the owner is cleared here;
        // otherwise each later attempt would be refused.
        GOwner = nullptr;
        throw std::runtime_error("cannot register the fault file system");
    }
}

TSqliteFaultVfs::~TSqliteFaultVfs()
{
    // The base becomes the default again before GVfs is taken out, so the choice of the next
    // default is not left to SQLite.
    sqlite3_vfs_register(GBase, 1);
    sqlite3_vfs_unregister(&GVfs);
    GOwner = nullptr;
}

// Restarts both counts, so N is counted from this call on and starts at 1. With sfWrite and N 3,
// writes one and two pass, the third fails and the fourth passes again.
void TSqliteFaultVfs::Arm(TSqliteFault Kind, int N)
{
    FWrites = 0;
    FSyncs = 0;
    FFired = false;
    FAt = N;
    FKind = Kind;
}

bool TSqliteFaultVfs::FailWrite()
{
    // Writes are counted whatever kind is armed, over all files opened through GVfs together. The
    // count equals FAt just once, which makes the fault a single one.
    const int Count = ++FWrites;
    if (FKind != TSqliteFault::sfWrite || Count != FAt) return false;
    FFired = true;
    return true;
}

bool TSqliteFaultVfs::FailSync()
{
    const int Count = ++FSyncs;
    if (FKind != TSqliteFault::sfSync || Count != FAt) return false;
    FFired = true;
    return true;
}

std::string TSqliteFaultVfs::BaseName() const
{
    return GBase->zName;
}

std::string SqliteIntegrity(const std::string& FileName)
{
    sqlite3* Db = nullptr;
    // The real file system: the check itself must not meet an injected fault.
    const char* Vfs = GBase && GOwner ? GBase->zName : nullptr;
    // Without SQLITE_OPEN_CREATE a missing file is an error and not a new, empty database. A
    // failed open can still leave a handle, which has to be closed; its message is copied first
    // because the handle owns the text.
    if (sqlite3_open_v2(FileName.c_str(), &Db, SQLITE_OPEN_READWRITE, Vfs) != SQLITE_OK) {
        const std::string Message = Db ? sqlite3_errmsg(Db) : "out of memory";
        sqlite3_close(Db);
        return "cannot open: " + Message;
    }
    std::string Result;
    sqlite3_stmt* Statement = nullptr;
    if (sqlite3_prepare_v2(Db, "PRAGMA integrity_check", -1, &Statement, nullptr) == SQLITE_OK) {
        // A sound database gives the single row "ok"; otherwise the rows describe the problems
        // found and are joined with line breaks.
        while (sqlite3_step(Statement) == SQLITE_ROW)
            Result += (Result.empty() ? "" : "\n") +
                      std::string(reinterpret_cast<const char*>(sqlite3_column_text(Statement, 0)));
    } else {
        Result = sqlite3_errmsg(Db);
    }
    // Comes before the close, since sqlite3_close refuses while a statement is open. After a
    // failed prepare the statement is null, and finalizing null does nothing.
    sqlite3_finalize(Statement);
    sqlite3_close(Db);
    return Result;
}

int RunFaultLoop(TSqliteFaultVfs& Faults, TSqliteFault Kind, const std::function<void()>& Prepare,
                 const std::function<bool()>& Work, const std::function<void(bool Failed, bool Last)>& Check, int Limit)
{
    // The lambdas hold Faults and Kind by reference; each round's number N reaches Arm as the call
    // that is to fail.
    const TFaultSwitch Fault{std::string(Kind == TSqliteFault::sfWrite ? "write" : "sync") + " fault at call",
                             [&](int N) { Faults.Arm(Kind, N); }, [&] { return Faults.Fired(); },
                             [&] { Faults.Disarm(); }};
    return RunFaultRounds(Fault, Prepare, Work, Check, Limit);
}

} // namespace testkit
