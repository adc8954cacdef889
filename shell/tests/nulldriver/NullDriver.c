/* A kernel driver that loads and unloads and does nothing else: the service installer's tests
   start it under the name of the real one, which cannot run without the socket driver. */
#include <ntddk.h>

static void NullUnload(PDRIVER_OBJECT Driver) { (void)Driver; }

NTSTATUS DriverEntry(PDRIVER_OBJECT Driver, PUNICODE_STRING Registry)
{
    (void)Registry;
    Driver->DriverUnload = NullUnload;
    return STATUS_SUCCESS;
}
