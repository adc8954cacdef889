/* Guarded calls for reading caller memory in kernel mode (Driver.Guard.S, Driver.Guard.c). */
#ifndef TALLYRA_DRIVER_GUARD_H
#define TALLYRA_DRIVER_GUARD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*TlyGuardedRoutine)(void* argument);
typedef uint64_t (*TlyUnwoundRoutine)(void* argument);

int32_t TlyGuardedCall(TlyGuardedRoutine routine, void* argument);
uint64_t TlyCallWithUnwind(TlyUnwoundRoutine routine, void* argument, void (*unwind)(void*), void* unwindArgument);

/* The head of the system's exception record and pointers, as far as the filter reads them. */
typedef struct TlyExceptionRecord {
    uint32_t ExceptionCode;
} TlyExceptionRecord;

typedef struct TlyExceptionPointers {
    TlyExceptionRecord* ExceptionRecord;
    void* ContextRecord;
} TlyExceptionPointers;

/* Accepts access violations, guard-page violations, misalignment and every status the file-system
   runtime calls expected; 1 handles the exception, 0 lets it go on. */
int32_t CaptureExceptionFilter(TlyExceptionPointers* pointers, void* establisherFrame);
void TlyUnwindThunk(uint8_t abnormal, void* establisherFrame);

/* FsRtlIsNtstatusExpected in the kernel. */
uint8_t KxIsExpectedStatus(int32_t status);

#ifdef __cplusplus
}
#endif

#endif
