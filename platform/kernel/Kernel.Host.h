// User-mode stand-ins for the kernel objects behind Kernel.h, with the controls a test needs to
// play the I/O manager and the lower driver: build requests, send them down a device stack,
// complete them, inject failures and fake caller memory.
#ifndef TALLYRA_PLATFORM_KERNEL_HOST_H
#define TALLYRA_PLATFORM_KERNEL_HOST_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Kernel.h"

constexpr int KxStackDepth = 4;
constexpr uint32_t KxDriverFastIoTableSize = 224;
constexpr KxStatus KxStatusMoreProcessingRequired = static_cast<KxStatus>(0xC0000016u);
constexpr KxStatus KxStatusNoSuchDevice = static_cast<KxStatus>(0xC000000Eu);

struct KxDriver {
    KxDispatchRoutine Dispatch[KX_IRP_MJ_MAXIMUM_FUNCTION + 1] = {};
    // The fast-I/O table as the I/O manager sees it: declared size (0: no table) and routines.
    uint32_t FastIoSize = 0;
    KxFastIoReadWrite FastIoRead = nullptr;
    KxFastIoReadWrite FastIoWrite = nullptr;
    KxFastIoDeviceControl FastIoDeviceControl = nullptr;
};

struct KxDevice {
    KxDriver* Driver = nullptr;
    std::vector<uint8_t> Extension;
    std::string Name;
    uint32_t DeviceType = 0;
    uint32_t Characteristics = 0;
    uint32_t Flags = 0;
    KxDevice* AttachedAbove = nullptr;
    bool Initializing = true;
};

struct KxFile {
    KxDevice* Device = nullptr;
    int References = 1;
};

struct KxProcess {
    uint32_t Id = 0;
    uint64_t CreateTime = 0;
    bool Is32Bit = false;
    bool HasImage = true;
    std::u16string ImagePath;
};

struct KxStackLocation {
    uint8_t Major = 0;
    KxFile* File = nullptr;
    KxDevice* Device = nullptr;
    uint32_t IoctlCode = 0;
    uint32_t InputLength = 0;
    uint32_t OutputLength = 0;
    uint32_t EaLength = 0;
    void* Type3Input = nullptr;
    KxCompletionRoutine Completion = nullptr;
    void* CompletionContext = nullptr;
    bool PendingMark = false;
};

struct KxIrp {
    KxStackLocation Stack[KxStackDepth];
    int Current = KxStackDepth - 1;
    void* SystemBuffer = nullptr;
    void* UserBuffer = nullptr;
    uint8_t RequestorMode = KX_USER_MODE;
    KxProcess* Requestor = nullptr;
    KxStatus Status = 0;
    uintptr_t Information = 0;
    bool PendingReturned = false;
    bool Completed = false;
};

struct KxMdl {
    void* Address = nullptr;
    uint32_t Length = 0;
};

namespace platform {

struct TIoStatusBlock {
    KxStatus Status = 0;
    uintptr_t Information = 0;
};

// An address range a test declares as caller memory that faults, or as kernel memory that a
// user-mode probe must refuse.
struct TMemoryRange {
    uintptr_t Start;
    size_t Length;
    bool Contains(uintptr_t address, size_t length) const
    {
        return address < Start + Length && Start < address + length;
    }
};

// The state of the stand-in kernel; one per process, reset by each test.
struct TKernelHost {
    // Pool.
    std::atomic<int64_t> AllocationsLeft{-1}; // -1: no limit; 0: every allocation fails
    std::atomic<int64_t> LiveAllocations{0};
    // Clock and processor state.
    uint64_t SystemTime = 0x01DB000000000000ull;
    uint64_t TimeStep = 0; // added after every read
    uint8_t PreviousMode = KX_USER_MODE;
    KxProcess* CurrentProcess = nullptr;
    // Caller memory.
    std::vector<TMemoryRange> Faulting;
    std::vector<TMemoryRange> KernelSpace;
    int LockAndMapFailures = 0;
    int LockedMdls = 0;
    // Handles that name file objects.
    std::map<uint64_t, KxFile*> Handles;
    // Devices and their set-up.
    KxDevice* SocketDevice = nullptr; // what \Device\Afd resolves to
    KxFile SocketDeviceFile;
    KxStatus CreateControlStatus = 0;
    const void* ControlSecurity = nullptr; // the descriptor the control device was made with
    KxStatus CreateLinkStatus = 0;
    KxStatus DeleteLinkStatus = 0;
    KxStatus OpenSocketStatus = 0;
    KxStatus CreateFilterStatus = 0;
    KxStatus AttachStatus = 0;
    KxStatus CompletionRoutineStatus = 0;
    bool LinkExists = false;
    std::vector<std::unique_ptr<KxDevice>> Devices;
    std::vector<std::string> Log;
};

TKernelHost& KernelHost();
// Frees every device and starts a fresh stand-in kernel.
void ResetKernelHost();

void SetIrql(KxIrql irql);

// Sends a request to the top of a device stack, as the I/O manager does; the current location
// must be filled in first.
KxStatus SendIrp(KxDevice* device, KxIrp* irp);
// A lower driver's dispatch marks a request pending before it returns STATUS_PENDING and later
// completes it with CompleteIrp (KxCompleteIrp).
void MarkPending(KxIrp* irp);
KxStackLocation& CurrentLocation(KxIrp* irp);
// The top location after completion: whether pending reached the originator.
bool TopPendingMark(const KxIrp* irp);

KxDevice* FindDevice(const std::string& name);

} // namespace platform

#endif
