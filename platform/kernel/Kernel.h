// The kernel services the accounting driver calls, as one small C interface.
//
// The driver's logic is written against this header only. Two implementations exist: the real one
// over the kernel (driver/Driver.Kernel.Ddk.c, linked into tallyra.sys) and the host stand-ins of
// this folder (Kernel.Host.cpp), which let tests send synthetic requests through the same code.
// Objects are opaque here; each implementation defines them. The calling conventions of the entry
// points that the I/O manager calls (dispatch, completion, fast I/O) match the kernel's own.
#ifndef TALLYRA_PLATFORM_KERNEL_H
#define TALLYRA_PLATFORM_KERNEL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t KxStatus;
typedef uint8_t KxIrql;

typedef struct KxDriver KxDriver;
typedef struct KxDevice KxDevice;
typedef struct KxIrp KxIrp;
typedef struct KxFile KxFile;
typedef struct KxProcess KxProcess;
typedef struct KxMdl KxMdl;

// The lock is a pointer-sized word, as the kernel's spin lock is.
typedef struct KxLock {
    uintptr_t Value;
} KxLock;

typedef KxStatus (*KxDispatchRoutine)(KxDevice* device, KxIrp* irp);
typedef KxStatus (*KxCompletionRoutine)(KxDevice* device, KxIrp* irp, void* context);
typedef uint8_t (*KxFastIoReadWrite)(KxFile* file, void* fileOffset, uint32_t length, uint8_t wait, uint32_t lockKey,
                                     void* buffer, void* ioStatus, KxDevice* device);
typedef uint8_t (*KxFastIoDeviceControl)(KxFile* file, uint8_t wait, void* inputBuffer, uint32_t inputLength,
                                         void* outputBuffer, uint32_t outputLength, uint32_t code, void* ioStatus,
                                         KxDevice* device);

enum {
    KX_PASSIVE_LEVEL = 0,
    KX_APC_LEVEL = 1,
    KX_DISPATCH_LEVEL = 2,
};

enum {
    KX_KERNEL_MODE = 0,
    KX_USER_MODE = 1,
};

// Request kinds the driver tells apart; the rest pass through unnamed.
enum {
    KX_IRP_MJ_CREATE = 0x00,
    KX_IRP_MJ_CLOSE = 0x02,
    KX_IRP_MJ_READ = 0x03,
    KX_IRP_MJ_WRITE = 0x04,
    KX_IRP_MJ_DEVICE_CONTROL = 0x0E,
    KX_IRP_MJ_INTERNAL_DEVICE_CONTROL = 0x0F,
    KX_IRP_MJ_SHUTDOWN = 0x10,
    KX_IRP_MJ_CLEANUP = 0x12,
    KX_IRP_MJ_MAXIMUM_FUNCTION = 0x1B,
};

// Fast-I/O routines the filter forwards, and the table size each needs in the lower driver.
enum {
    KX_FAST_IO_READ = 0,
    KX_FAST_IO_WRITE = 1,
    KX_FAST_IO_DEVICE_CONTROL = 2,
};

// Pool and time.
void* KxAllocate(size_t size); // zeroed, non-paged, no-execute
void KxFree(void* block);
uint64_t KxSystemTime(void);
KxIrql KxCurrentIrql(void);

// The one spin lock.
void KxInitializeLock(KxLock* lock);
KxIrql KxAcquireLock(KxLock* lock);
void KxReleaseLock(KxLock* lock, KxIrql oldIrql);

// Atomic counters.
int32_t KxIncrement32(volatile int32_t* value);
int32_t KxDecrement32(volatile int32_t* value);
uint64_t KxIncrement64(volatile uint64_t* value);
uint64_t KxRead64(volatile uint64_t* value);

// Stops the system: a list link was found corrupt.
void KxFailFast(void);
void KxLog(const char* format, ...);

// Processes.
KxProcess* KxCurrentProcess(void);
KxProcess* KxRequestorProcess(KxIrp* irp);
uint32_t KxProcessId(KxProcess* process);
uint64_t KxProcessCreateTime(KxProcess* process);
int KxIs32BitProcess(KxProcess* process);
int KxIrpFrom32BitProcess(KxIrp* irp);
uint8_t KxPreviousMode(void);
// The NT image path of the process; *release is passed to KxReleaseImageName afterwards.
int KxProcessImageName(KxProcess* process, const uint16_t** chars, uint32_t* length, void** release);
void KxReleaseImageName(void* release);

// Files and handles.
KxFile* KxReferenceFileByHandle(uint64_t handle, uint8_t mode);
void KxDereferenceFile(KxFile* file);

// Requests and their current stack location.
uint8_t KxIrpMajor(KxIrp* irp);
KxFile* KxIrpFile(KxIrp* irp);
void* KxIrpSystemBuffer(KxIrp* irp);
void* KxIrpUserBuffer(KxIrp* irp);
uint8_t KxIrpRequestorMode(KxIrp* irp);
uint32_t KxIrpIoctlCode(KxIrp* irp);
uint32_t KxIrpInputLength(KxIrp* irp);
uint32_t KxIrpOutputLength(KxIrp* irp);
void* KxIrpType3Input(KxIrp* irp);
uint32_t KxIrpEaLength(KxIrp* irp);
KxStatus KxIrpStatus(KxIrp* irp);
uintptr_t KxIrpInformation(KxIrp* irp);
int KxIrpPendingReturned(KxIrp* irp);
void KxMarkIrpPending(KxIrp* irp);
void KxCompleteIrp(KxIrp* irp, KxStatus status, uintptr_t information);
// Passes the request to the lower device without a stack location of our own.
KxStatus KxSkipAndCall(KxDevice* lower, KxIrp* irp);
// Copies the current stack location to the next and sets the completion routine (success, error
// and cancel) through the call that keeps the driver object referenced while it is pending.
KxStatus KxSetCompletion(KxDevice* self, KxIrp* irp, KxCompletionRoutine routine, void* context);
KxStatus KxCallDriver(KxDevice* lower, KxIrp* irp);

// Devices.
void* KxDeviceExtension(KxDevice* device);
void KxSetupDriver(KxDriver* driver, KxDispatchRoutine dispatch, KxFastIoReadWrite read, KxFastIoReadWrite write,
                   KxFastIoDeviceControl control);
// The named control device, secure open, under the given self-relative security descriptor,
// which is in place before the device can be opened.
KxStatus KxCreateControlDevice(KxDriver* driver, uint32_t extensionSize, const void* security, KxDevice** device);
KxStatus KxCreateControlLink(void);
KxStatus KxDeleteControlLink(void);
KxStatus KxOpenSocketDriver(KxFile** file, KxDevice** device);
KxStatus KxCreateFilterDevice(KxDriver* driver, uint32_t extensionSize, KxDevice* like, KxDevice** device);
// Attaches the filter on top of target's stack; *lower receives the device it landed on before
// any request can reach the filter.
KxStatus KxAttachFilter(KxDevice* filter, KxDevice* target, KxDevice** lower);
void KxDeleteDevice(KxDevice* device);
void KxFinishInitializing(KxDevice* device);

// The lower driver's fast-I/O table: its declared size (0 without a table) and one routine.
uint32_t KxLowerFastIoSize(KxDevice* lower);
void* KxLowerFastIoRoutine(KxDevice* lower, int which);
KxStatus KxIoStatusStatus(void* ioStatus);
uintptr_t KxIoStatusInformation(void* ioStatus);

// Calls a fast-I/O routine of the lower driver; when an exception unwinds through the call,
// unwind(unwindArgument) runs before it goes on.
uint8_t KxCallFastIoReadWrite(KxFastIoReadWrite routine, KxFile* file, void* fileOffset, uint32_t length, uint8_t wait,
                              uint32_t lockKey, void* buffer, void* ioStatus, KxDevice* device, void (*unwind)(void*),
                              void* unwindArgument);
uint8_t KxCallFastIoDeviceControl(KxFastIoDeviceControl routine, KxFile* file, uint8_t wait, void* inputBuffer,
                                  uint32_t inputLength, void* outputBuffer, uint32_t outputLength, uint32_t code,
                                  void* ioStatus, KxDevice* device, void (*unwind)(void*), void* unwindArgument);

// Caller memory. Both run their probe and access under the capture exception filter and report
// a fault as a status. A user-mode probe checks that the range lies in user space.
KxStatus KxProbeAndCopy(void* destination, const void* source, size_t length, uint8_t probeMode, size_t* copied);
// Locks a caller's buffer for write access in the given mode and maps it read-only into system
// space; returns the mapping or a null pointer.
KxMdl* KxLockAndMap(void* address, uint32_t length, uint8_t mode, const uint8_t** mapping);
void KxUnlockAndFree(KxMdl* mdl);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
// NT status values the driver produces or tests for (the driver's units include no system header
// that defines them as macros).
constexpr KxStatus STATUS_SUCCESS = 0;
constexpr KxStatus STATUS_PENDING = 0x00000103;
constexpr KxStatus STATUS_BUFFER_OVERFLOW = (KxStatus)0x80000005u;
constexpr KxStatus STATUS_UNSUCCESSFUL = (KxStatus)0xC0000001u;
constexpr KxStatus STATUS_INVALID_DEVICE_REQUEST = (KxStatus)0xC0000010u;
constexpr KxStatus STATUS_ACCESS_VIOLATION = (KxStatus)0xC0000005u;
constexpr KxStatus STATUS_INSUFFICIENT_RESOURCES = (KxStatus)0xC000009Au;
constexpr KxStatus STATUS_BUFFER_TOO_SMALL = (KxStatus)0xC0000023u;
constexpr KxStatus STATUS_REVISION_MISMATCH = (KxStatus)0xC0000059u;
constexpr KxStatus STATUS_OBJECT_NAME_NOT_FOUND = (KxStatus)0xC0000034u;
constexpr KxStatus STATUS_CONTINUE_COMPLETION = 0;
#endif

#endif
