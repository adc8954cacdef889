/*
 * Checks the host kernel itself: the order of completion and the passing of pending marks, refused
 * and faulting caller memory, and allocation limits with the lock's interrupt level. The fixture
 * resets the shared host before each test, so limits, ranges and counts do not carry over. Small
 * dispatch routines play the lower driver, finishing a request at once or leaving it for the test
 * to complete.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "Kernel.Host.h"

namespace {

struct TStack : ::testing::Test {
    void SetUp() override { platform::ResetKernelHost(); }
};

KxStatus Completer(KxDevice*, KxIrp* irp)
{
    // Completes inside the dispatch call, so the request is already finished when the sender gets
    // control back.
    KxCompleteIrp(irp, 0, 3);
    return 0;
}

KxStatus Pender(KxDevice*, KxIrp* irp)
{
    // Leaves the request open; the test body completes it afterwards.
    platform::MarkPending(irp);
    return STATUS_PENDING;
}

// Not part of the reset host, so a test that counts must zero it first.
int Calls = 0;
KxStatus Routine(KxDevice*, KxIrp* irp, void* context)
{
    ++Calls;
    *static_cast<bool*>(context) = irp->PendingReturned != 0;
    // KxCompleteIrp passes the mark on by itself only where no routine is set, so this one must do
    // it or pending never reaches the top.
    if (irp->PendingReturned) KxMarkIrpPending(irp);
    return STATUS_CONTINUE_COMPLETION;
}

TEST_F(TStack, CompletionRoutinesRunUpwardAndSeePendingBelow)
{
    KxDriver lowerDriver, upperDriver;
    KxDevice lower, upper;
    lower.Driver = &lowerDriver;
    upper.Driver = &upperDriver;
    for (auto& entry : lowerDriver.Dispatch) entry = Pender;

    KxIrp irp;
    platform::CurrentLocation(&irp).Major = KX_IRP_MJ_READ;
    bool sawPending = false;
    Calls = 0;
    // Current is 3, so this fills location 2. KxCallDriver moves there and Pender marks it;
    // completion then climbs to 3, where Routine sees the mark.
    ASSERT_EQ(KxSetCompletion(&upper, &irp, Routine, &sawPending), 0);
    EXPECT_EQ(KxCallDriver(&lower, &irp), STATUS_PENDING);
    EXPECT_FALSE(irp.Completed);
    KxCompleteIrp(&irp, 0, 9);
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(sawPending);
    EXPECT_TRUE(irp.Completed);
    EXPECT_TRUE(platform::TopPendingMark(&irp));
    EXPECT_EQ(irp.Information, 9u);

    // Skipping our location hands the lower driver the same one; nothing runs on the way up.
    KxIrp direct;
    platform::CurrentLocation(&direct).Major = KX_IRP_MJ_WRITE;
    for (auto& entry : lowerDriver.Dispatch) entry = Completer;
    EXPECT_EQ(KxSkipAndCall(&lower, &direct), 0);
    // Skipping raised the index to 4 and the call lowered it to 3 again.
    EXPECT_EQ(direct.Current, KxStackDepth - 1);
    EXPECT_EQ(Calls, 1);
    EXPECT_TRUE(direct.Completed);
    EXPECT_FALSE(platform::TopPendingMark(&direct));
}

TEST_F(TStack, CallerMemoryFaultsAndKernelRangesAreRefused)
{
    char source[32];
    std::memset(source, 7, sizeof(source));
    char target[32] = {};
    size_t copied = 0;
    auto& host = platform::KernelHost();
    EXPECT_EQ(KxProbeAndCopy(target, source, 32, KX_USER_MODE, &copied), 0);
    EXPECT_EQ(copied, 32u);

    // The fault starts 10 bytes in, so 10 of the 32 bytes arrive before the error.
    host.Faulting.push_back({reinterpret_cast<uintptr_t>(source) + 10, 100});
    EXPECT_EQ(KxProbeAndCopy(target, source, 32, KX_KERNEL_MODE, &copied), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(copied, 10u);
    const uint8_t* mapping = nullptr;
    EXPECT_EQ(KxLockAndMap(source, 32, KX_USER_MODE, &mapping), nullptr);
    host.Faulting.clear();

    // One kernel byte at the start is enough to refuse the user-mode probe, while the kernel-mode
    // copy below ignores it.
    host.KernelSpace.push_back({reinterpret_cast<uintptr_t>(source), 1});
    EXPECT_EQ(KxProbeAndCopy(target, source, 32, KX_USER_MODE, &copied), STATUS_ACCESS_VIOLATION);
    EXPECT_EQ(copied, 0u);
    EXPECT_EQ(KxProbeAndCopy(target, source, 32, KX_KERNEL_MODE, &copied), 0);
    host.KernelSpace.clear();

    KxMdl* mdl = KxLockAndMap(source, 32, KX_USER_MODE, &mapping);
    ASSERT_NE(mdl, nullptr);
    EXPECT_EQ(mapping, reinterpret_cast<const uint8_t*>(source));
    EXPECT_EQ(host.LockedMdls, 1);
    KxUnlockAndFree(mdl);
    EXPECT_EQ(host.LockedMdls, 0);
    // The descriptor came from the counted pool, so unlocking must return this to zero too.
    EXPECT_EQ(host.LiveAllocations, 0);
}

TEST_F(TStack, PoolFailuresAndLockRaiseTheLevel)
{
    auto& host = platform::KernelHost();
    // Allows exactly one allocation; the second must fail.
    host.AllocationsLeft = 1;
    void* first = KxAllocate(16);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(KxAllocate(16), nullptr);
    // Checks the last byte, since the whole block must be zeroed.
    EXPECT_EQ(static_cast<const char*>(first)[15], 0);
    KxFree(first);
    EXPECT_EQ(host.LiveAllocations, 0);

    KxLock lock;
    KxInitializeLock(&lock);
    EXPECT_EQ(KxCurrentIrql(), KX_PASSIVE_LEVEL);
    const KxIrql old = KxAcquireLock(&lock);
    EXPECT_EQ(KxCurrentIrql(), KX_DISPATCH_LEVEL);
    KxReleaseLock(&lock, old);
    EXPECT_EQ(KxCurrentIrql(), KX_PASSIVE_LEVEL);
}

} // namespace
