/*
 * Implements the kernel services in ordinary process memory over one shared host object, whose
 * fields let a test inject results and read back counts. A request travels down by lowering its
 * Current index and is completed by walking the index back up, running completion routines on the
 * way. Set-up calls with an injected status return it before they change anything. Devices created
 * here belong to the host object and die with it, while the interrupt level is kept apart, per
 * thread. Caller memory is real memory of the process, with declared ranges treated as faulting or
 * as kernel space.
 */
#include "Kernel.Host.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Created on first use by KernelHost(). ResetKernelHost() replaces the object, so references and
// device pointers taken before a reset must not be used after it.
TKernelHost* Host = nullptr;
// Each thread has its own level, as each processor does in a kernel; a reset restores only the
// calling thread's.
thread_local KxIrql CurrentIrql = KX_PASSIVE_LEVEL;

// Contains is true as soon as one byte is shared, so partial overlap with a range counts.
bool Overlaps(const std::vector<TMemoryRange>& ranges, uintptr_t address, size_t length)
{
    for (const TMemoryRange& range : ranges)
        if (range.Contains(address, length)) return true;
    return false;
}

// Bytes readable from address before the first faulting range.
size_t ReadableLength(uintptr_t address, size_t length)
{
    size_t readable = length;
    for (const TMemoryRange& range : KernelHost().Faulting) {
        if (!range.Contains(address, length)) continue;
        // A range starting at address + 10 leaves 10 bytes readable; one starting at or below
        // address leaves none. The smallest value over all ranges wins, so their order does not
        // matter.
        const size_t before = range.Start > address ? range.Start - address : 0;
        if (before < readable) readable = before;
    }
    return readable;
}

bool UserRangeValid(uintptr_t address, size_t length)
{
    // An empty range touches no memory and passes whatever its address.
    if (length == 0) return true;
    // A sum that wraps past the top of the address space would come out small and slip past the
    // overlap test below.
    if (address + length < address) return false;
    return !Overlaps(KernelHost().KernelSpace, address, length);
}

} // namespace

TKernelHost& KernelHost()
{
    if (!Host) Host = new TKernelHost();
    return *Host;
}

void ResetKernelHost()
{
    // Deleting the host also frees its devices, which it holds through unique_ptr. File objects
    // named in Handles are plain pointers and stay with their owner.
    delete Host;
    Host = new TKernelHost();
    CurrentIrql = KX_PASSIVE_LEVEL;
}

void SetIrql(KxIrql irql)
{
    CurrentIrql = irql;
}

KxStackLocation& CurrentLocation(KxIrp* irp)
{
    // Current starts at KxStackDepth - 1, the top, and falls towards 0 as the request goes down.
    return irp->Stack[irp->Current];
}

KxStatus SendIrp(KxDevice* device, KxIrp* irp)
{
    // Unlike KxCallDriver, this leaves Current alone: the top device receives the very location
    // the caller filled in.
    KxStackLocation& location = CurrentLocation(irp);
    location.Device = device;
    return device->Driver->Dispatch[location.Major](device, irp);
}

void MarkPending(KxIrp* irp)
{
    KxMarkIrpPending(irp);
}

bool TopPendingMark(const KxIrp* irp)
{
    // Reads the fixed top slot rather than Current, so the answer does not depend on where the
    // completion walk stopped.
    return irp->Stack[KxStackDepth - 1].PendingMark;
}

KxDevice* FindDevice(const std::string& name)
{
    for (auto& device : KernelHost().Devices)
        if (device->Name == name) return device.get();
    return nullptr;
}

} // namespace platform

using platform::KernelHost;

extern "C" {

void* KxAllocate(size_t size)
{
    auto& host = KernelHost();
    int64_t left = host.AllocationsLeft.load();
    // A failed exchange reloads left, so the limit is tested again before each retry and
    // concurrent callers cannot take it below 0. With a limit of 1, the first call lowers it to 0
    // and the next returns null.
    while (left != -1) {
        if (left == 0) return nullptr;
        if (host.AllocationsLeft.compare_exchange_weak(left, left - 1)) break;
    }
    // calloc supplies the zeroed memory that the interface promises.
    void* block = std::calloc(1, size);
    if (block) ++host.LiveAllocations;
    return block;
}

void KxFree(void* block)
{
    if (!block) return;
    // Null has already returned, so freeing it does not disturb the live count.
    --KernelHost().LiveAllocations;
    std::free(block);
}

uint64_t KxSystemTime(void)
{
    auto& host = KernelHost();
    // The caller gets the time before the step: with TimeStep 10, two reads starting at T return T
    // and T + 10. With step 0 the clock stands still.
    const uint64_t now = host.SystemTime;
    host.SystemTime += host.TimeStep;
    return now;
}

KxIrql KxCurrentIrql(void)
{
    return platform::CurrentIrql;
}

void KxInitializeLock(KxLock* lock)
{
    lock->Value = 0;
}

KxIrql KxAcquireLock(KxLock* lock)
{
    auto* word = reinterpret_cast<std::atomic<uintptr_t>*>(&lock->Value);
    // A failed exchange stores the value it found in expected. The loop sets it back to 0, since
    // otherwise the next try would match a held lock's 1 and succeed. The lock is not recursive: a
    // second acquire on the same thread spins forever.
    uintptr_t expected = 0;
    while (!word->compare_exchange_weak(expected, 1, std::memory_order_acquire)) expected = 0;
    // The previous level goes back to the caller, who must hand it to KxReleaseLock to be
    // restored.
    const KxIrql old = platform::CurrentIrql;
    platform::CurrentIrql = KX_DISPATCH_LEVEL;
    return old;
}

void KxReleaseLock(KxLock* lock, KxIrql oldIrql)
{
    // The release store pairs with the acquire exchange, so the next holder sees writes made under
    // the lock.
    reinterpret_cast<std::atomic<uintptr_t>*>(&lock->Value)->store(0, std::memory_order_release);
    platform::CurrentIrql = oldIrql;
}

int32_t KxIncrement32(volatile int32_t* value)
{
    // Returns the new value, not the old one; the other increment and decrement helpers do the
    // same.
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
int32_t KxDecrement32(volatile int32_t* value)
{
    return __atomic_sub_fetch(value, 1, __ATOMIC_SEQ_CST);
}
uint64_t KxIncrement64(volatile uint64_t* value)
{
    return __atomic_add_fetch(value, 1, __ATOMIC_SEQ_CST);
}
uint64_t KxRead64(volatile uint64_t* value)
{
    return __atomic_load_n(value, __ATOMIC_SEQ_CST);
}

void KxFailFast(void)
{
    std::fprintf(stderr, "kernel stand-in: corrupt list link\n");
    std::abort();
}

void KxLog(const char* format, ...)
{
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    KernelHost().Log.emplace_back(line);
}

KxProcess* KxCurrentProcess(void)
{
    return KernelHost().CurrentProcess;
}
KxProcess* KxRequestorProcess(KxIrp* irp)
{
    // A request without its own requestor is attributed to the current process, which may itself
    // be null; the process queries below answer 0 for null.
    return irp->Requestor ? irp->Requestor : KernelHost().CurrentProcess;
}
uint32_t KxProcessId(KxProcess* process)
{
    return process ? process->Id : 0;
}
uint64_t KxProcessCreateTime(KxProcess* process)
{
    return process ? process->CreateTime : 0;
}
int KxIs32BitProcess(KxProcess* process)
{
    return process && process->Is32Bit;
}
int KxIrpFrom32BitProcess(KxIrp* irp)
{
    return KxIs32BitProcess(KxRequestorProcess(irp));
}
uint8_t KxPreviousMode(void)
{
    return KernelHost().PreviousMode;
}

// Hands out a pointer into the process's own ImagePath, valid only while that string is unchanged.
// The length counts UTF-16 units, not bytes. On a return of 0, chars and length are left
// unwritten.
int KxProcessImageName(KxProcess* process, const uint16_t** chars, uint32_t* length, void** release)
{
    *release = nullptr;
    if (!process || !process->HasImage) return 0;
    *chars = reinterpret_cast<const uint16_t*>(process->ImagePath.data());
    *length = static_cast<uint32_t>(process->ImagePath.size());
    return 1;
}

// The name still belongs to the process, so there is nothing to free.
void KxReleaseImageName(void* release) {}

KxFile* KxReferenceFileByHandle(uint64_t handle, uint8_t mode)
{
    auto& handles = KernelHost().Handles;
    auto found = handles.find(handle);
    if (found == handles.end()) return nullptr;
    // The caller now holds a reference and gives it back with KxDereferenceFile. An unknown handle
    // returns null and takes none.
    ++found->second->References;
    return found->second;
}

void KxDereferenceFile(KxFile* file)
{
    // Only the count changes; the file object is not freed at zero.
    --file->References;
}

uint8_t KxIrpMajor(KxIrp* irp)
{
    // Major, file, lengths and control code come from the current location, so the answers follow
    // Current as the request moves. Buffers, requestor mode and status belong to the whole
    // request.
    return platform::CurrentLocation(irp).Major;
}
KxFile* KxIrpFile(KxIrp* irp)
{
    return platform::CurrentLocation(irp).File;
}
void* KxIrpSystemBuffer(KxIrp* irp)
{
    return irp->SystemBuffer;
}
void* KxIrpUserBuffer(KxIrp* irp)
{
    return irp->UserBuffer;
}
uint8_t KxIrpRequestorMode(KxIrp* irp)
{
    return irp->RequestorMode;
}
uint32_t KxIrpIoctlCode(KxIrp* irp)
{
    return platform::CurrentLocation(irp).IoctlCode;
}
uint32_t KxIrpInputLength(KxIrp* irp)
{
    return platform::CurrentLocation(irp).InputLength;
}
uint32_t KxIrpOutputLength(KxIrp* irp)
{
    return platform::CurrentLocation(irp).OutputLength;
}
void* KxIrpType3Input(KxIrp* irp)
{
    return platform::CurrentLocation(irp).Type3Input;
}
uint32_t KxIrpEaLength(KxIrp* irp)
{
    return platform::CurrentLocation(irp).EaLength;
}
KxStatus KxIrpStatus(KxIrp* irp)
{
    return irp->Status;
}
uintptr_t KxIrpInformation(KxIrp* irp)
{
    return irp->Information;
}
int KxIrpPendingReturned(KxIrp* irp)
{
    return irp->PendingReturned;
}
void KxMarkIrpPending(KxIrp* irp)
{
    platform::CurrentLocation(irp).PendingMark = true;
}

// Completion runs upward from the completing driver's location: each completion routine sees
// whether the location below returned pending; a location without one passes the mark on.
void KxCompleteIrp(KxIrp* irp, KxStatus status, uintptr_t information)
{
    irp->Status = status;
    irp->Information = information;
    // Starts one above the completing location; a request completed at the top skips the loop and
    // is finished at once.
    for (int i = irp->Current + 1; i < KxStackDepth; ++i) {
        const bool below = irp->Stack[i - 1].PendingMark;
        // Current must move before the routine runs, so that KxMarkIrpPending called inside it
        // marks the routine's own location.
        irp->Current = i;
        irp->PendingReturned = below;
        KxStackLocation& location = irp->Stack[i];
        if (location.Completion) {
            KxCompletionRoutine routine = location.Completion;
            // Cleared before the call, so the routine runs once even if the request is completed
            // again later.
            location.Completion = nullptr;
            // The routine has taken the request back: Completed stays false, and a later
            // KxCompleteIrp resumes above this location.
            if (routine(location.Device, irp, location.CompletionContext) == KxStatusMoreProcessingRequired) return;
        } else if (below) {
            location.PendingMark = true;
        }
    }
    irp->Completed = true;
}

KxStatus KxSkipAndCall(KxDevice* lower, KxIrp* irp)
{
    // Cancels the decrement in KxCallDriver, so the lower device reuses our location: from 3,
    // Current goes to 4 and back to 3. Nothing may read the current location in between.
    ++irp->Current;
    return KxCallDriver(lower, irp);
}

KxStatus KxSetCompletion(KxDevice* self, KxIrp* irp, KxCompletionRoutine routine, void* context)
{
    if (KernelHost().CompletionRoutineStatus != 0) return KernelHost().CompletionRoutineStatus;
    KxStackLocation& current = platform::CurrentLocation(irp);
    // Needs a free location below, so Current must be at least 1 here.
    KxStackLocation& next = irp->Stack[irp->Current - 1];
    next = current;
    // The copy brought along whatever the current location held; a routine or pending mark left in
    // it would act a second time, for the lower driver.
    next.Completion = nullptr;
    next.CompletionContext = nullptr;
    next.PendingMark = false;
    // The routine is kept in the caller's own location, where KxCompleteIrp finds it together with
    // the Device that SendIrp or KxCallDriver stored there.
    current.Completion = routine;
    current.CompletionContext = context;
    return 0;
}

KxStatus KxCallDriver(KxDevice* lower, KxIrp* irp)
{
    --irp->Current;
    KxStackLocation& location = platform::CurrentLocation(irp);
    // Replaces the Device that KxSetCompletion copied from the location above.
    location.Device = lower;
    return lower->Driver->Dispatch[location.Major](lower, irp);
}

void* KxDeviceExtension(KxDevice* device)
{
    return device->Extension.data();
}

void KxSetupDriver(KxDriver* driver, KxDispatchRoutine dispatch, KxFastIoReadWrite read, KxFastIoReadWrite write,
                   KxFastIoDeviceControl control)
{
    // Every request kind reaches the same routine, which has to branch on KxIrpMajor itself.
    for (auto& entry : driver->Dispatch) entry = dispatch;
    driver->FastIoSize = KxDriverFastIoTableSize;
    driver->FastIoRead = read;
    driver->FastIoWrite = write;
    driver->FastIoDeviceControl = control;
}

static KxDevice* NewDevice(KxDriver* driver, uint32_t extensionSize, const char* name)
{
    auto device = std::make_unique<KxDevice>();
    device->Driver = driver;
    device->Extension.assign(extensionSize, 0);
    device->Name = name;
    // The host list owns the device. Through unique_ptr its address stays fixed when the list
    // grows, so the raw pointer holds until KxDeleteDevice or a reset.
    KxDevice* result = device.get();
    KernelHost().Devices.push_back(std::move(device));
    return result;
}

KxStatus KxCreateControlDevice(KxDriver* driver, uint32_t extensionSize, const void* security, KxDevice** device)
{
    if (KernelHost().CreateControlStatus != 0) return KernelHost().CreateControlStatus;
    // Keeps the pointer, not a copy of the descriptor.
    KernelHost().ControlSecurity = security;
    *device = NewDevice(driver, extensionSize, "\\Device\\Tallyra");
    (*device)->DeviceType = 0x22;
    (*device)->Characteristics = 0x100; // secure open
    return 0;
}

KxStatus KxCreateControlLink(void)
{
    if (KernelHost().CreateLinkStatus != 0) return KernelHost().CreateLinkStatus;
    KernelHost().LinkExists = true;
    return 0;
}

KxStatus KxDeleteControlLink(void)
{
    if (KernelHost().DeleteLinkStatus != 0) return KernelHost().DeleteLinkStatus;
    KernelHost().LinkExists = false;
    return 0;
}

KxStatus KxOpenSocketDriver(KxFile** file, KxDevice** device)
{
    auto& host = KernelHost();
    if (host.OpenSocketStatus != 0) return host.OpenSocketStatus;
    if (!host.SocketDevice) return STATUS_OBJECT_NAME_NOT_FOUND;
    host.SocketDeviceFile.Device = host.SocketDevice;
    // The caller gets its own reference and returns it with KxDereferenceFile; the first open
    // takes the count from 1 to 2.
    ++host.SocketDeviceFile.References;
    *file = &host.SocketDeviceFile;
    *device = host.SocketDevice;
    return 0;
}

KxStatus KxCreateFilterDevice(KxDriver* driver, uint32_t extensionSize, KxDevice* like, KxDevice** device)
{
    if (KernelHost().CreateFilterStatus != 0) return KernelHost().CreateFilterStatus;
    KxDevice* filter = NewDevice(driver, extensionSize, "");
    filter->DeviceType = like->DeviceType;
    filter->Characteristics = like->Characteristics;
    // Other flags of the lower device are dropped: 0x2054 contributes 0x2014.
    filter->Flags |= like->Flags & 0x2014; // buffered I/O, direct I/O, power pageable
    *device = filter;
    return 0;
}

KxStatus KxAttachFilter(KxDevice* filter, KxDevice* target, KxDevice** lower)
{
    if (KernelHost().AttachStatus != 0) return KernelHost().AttachStatus;
    // Climbs to the top of the stack, so if target already has a filter, the new one lands on that
    // filter and lower receives it rather than target.
    KxDevice* top = target;
    while (top->AttachedAbove) top = top->AttachedAbove;
    *lower = top;
    top->AttachedAbove = filter;
    return 0;
}

void KxDeleteDevice(KxDevice* device)
{
    auto& devices = KernelHost().Devices;
    for (auto it = devices.begin(); it != devices.end(); ++it) {
        if (it->get() == device) {
            // Erasing destroys the device and invalidates the iterator, so the loop must end here.
            // A device that is not in the list is left alone.
            devices.erase(it);
            return;
        }
    }
}

void KxFinishInitializing(KxDevice* device)
{
    device->Initializing = false;
}

uint32_t KxLowerFastIoSize(KxDevice* lower)
{
    return lower->Driver->FastIoSize;
}

void* KxLowerFastIoRoutine(KxDevice* lower, int which)
{
    switch (which) {
    case KX_FAST_IO_READ:
        return reinterpret_cast<void*>(lower->Driver->FastIoRead);
    case KX_FAST_IO_WRITE:
        return reinterpret_cast<void*>(lower->Driver->FastIoWrite);
    case KX_FAST_IO_DEVICE_CONTROL:
        return reinterpret_cast<void*>(lower->Driver->FastIoDeviceControl);
    default:
        // An unknown selector looks the same to the caller as a routine the driver did not supply.
        return nullptr;
    }
}

KxStatus KxIoStatusStatus(void* ioStatus)
{
    // ioStatus must point to a TIoStatusBlock.
    return static_cast<platform::TIoStatusBlock*>(ioStatus)->Status;
}
uintptr_t KxIoStatusInformation(void* ioStatus)
{
    return static_cast<platform::TIoStatusBlock*>(ioStatus)->Information;
}

// A C++ exception out of a fast-I/O routine stands for a kernel exception passing the frame.
uint8_t KxCallFastIoReadWrite(KxFastIoReadWrite routine, KxFile* file, void* fileOffset, uint32_t length, uint8_t wait,
                              uint32_t lockKey, void* buffer, void* ioStatus, KxDevice* device, void (*unwind)(void*),
                              void* unwindArgument)
{
    try {
        return routine(file, fileOffset, length, wait, lockKey, buffer, ioStatus, device);
    } catch (...) {
        // Runs only when the routine throws; a normal return leaves any clean-up to the caller.
        // Rethrowing lets the exception travel on.
        unwind(unwindArgument);
        throw;
    }
}

uint8_t KxCallFastIoDeviceControl(KxFastIoDeviceControl routine, KxFile* file, uint8_t wait, void* inputBuffer,
                                  uint32_t inputLength, void* outputBuffer, uint32_t outputLength, uint32_t code,
                                  void* ioStatus, KxDevice* device, void (*unwind)(void*), void* unwindArgument)
{
    try {
        return routine(file, wait, inputBuffer, inputLength, outputBuffer, outputLength, code, ioStatus, device);
    } catch (...) {
        unwind(unwindArgument);
        throw;
    }
}

KxStatus KxProbeAndCopy(void* destination, const void* source, size_t length, uint8_t probeMode, size_t* copied)
{
    *copied = 0;
    const auto address = reinterpret_cast<uintptr_t>(source);
    // The probe comes before any copying, so a refused range reports 0 bytes copied. Kernel mode
    // skips it.
    if (probeMode == KX_USER_MODE && !platform::UserRangeValid(address, length)) return STATUS_ACCESS_VIOLATION;
    // A fault partway still delivers the bytes before it and reports their number along with the
    // error.
    const size_t readable = platform::ReadableLength(address, length);
    std::memcpy(destination, source, readable);
    *copied = readable;
    return readable == length ? 0 : STATUS_ACCESS_VIOLATION;
}

KxMdl* KxLockAndMap(void* address, uint32_t length, uint8_t mode, const uint8_t** mapping)
{
    auto& host = KernelHost();
    *mapping = nullptr;
    const auto start = reinterpret_cast<uintptr_t>(address);
    // Counts down: a value of 2 makes the next two calls fail, whatever their arguments.
    if (host.LockAndMapFailures > 0) {
        --host.LockAndMapFailures;
        return nullptr;
    }
    // One faulting byte refuses the whole buffer, where KxProbeAndCopy would deliver the part
    // before it.
    if ((mode == KX_USER_MODE && !platform::UserRangeValid(start, length)) ||
        platform::ReadableLength(start, length) != length)
        return nullptr;
    // Taken from the counted pool, so an allocation limit can make this fail too, and a forgotten
    // unlock shows in LiveAllocations as well as LockedMdls.
    auto* mdl = static_cast<KxMdl*>(KxAllocate(sizeof(KxMdl)));
    if (!mdl) return nullptr;
    mdl->Address = address;
    mdl->Length = length;
    ++host.LockedMdls;
    *mapping = static_cast<const uint8_t*>(address);
    return mdl;
}

void KxUnlockAndFree(KxMdl* mdl)
{
    // Expects a descriptor from KxLockAndMap; there is no null check before the count drops.
    --KernelHost().LockedMdls;
    KxFree(mdl);
}

} // extern "C"
