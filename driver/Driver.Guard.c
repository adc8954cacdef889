#include "Driver.Guard.h"

#define TLY_STATUS_GUARD_PAGE_VIOLATION ((int32_t)0x80000001u)
#define TLY_STATUS_DATATYPE_MISALIGNMENT ((int32_t)0x80000002u)
#define TLY_STATUS_ACCESS_VIOLATION ((int32_t)0xC0000005u)

/* The slots TlyGuardedCall and TlyCallWithUnwind keep above their callee's shadow space. */
#define TLY_FRAME_SLOT(frame, index) ((uint64_t*)((char*)(frame) + 32) + (index))

int32_t CaptureExceptionFilter(TlyExceptionPointers* pointers, void* establisherFrame) {
  const int32_t code = (int32_t)pointers->ExceptionRecord->ExceptionCode;
  if (code != TLY_STATUS_ACCESS_VIOLATION && code != TLY_STATUS_GUARD_PAGE_VIOLATION &&
      code != TLY_STATUS_DATATYPE_MISALIGNMENT && !KxIsExpectedStatus(code))
    return 0;
  /* Handed back as the guarded call's result; not every unwinder passes it in a register. */
  *(uint32_t*)TLY_FRAME_SLOT(establisherFrame, 0) = (uint32_t)code;
  return 1;
}

void TlyUnwindThunk(uint8_t abnormal, void* establisherFrame) {
  void (*unwind)(void*) = (void (*)(void*))(uintptr_t)*TLY_FRAME_SLOT(establisherFrame, 0);
  void* argument = (void*)(uintptr_t)*TLY_FRAME_SLOT(establisherFrame, 1);
  if (abnormal && unwind) unwind(argument);
}
