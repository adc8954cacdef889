#pragma once
/* Where the kernel build puts code. INIT holds what runs only while the driver loads; the system
   frees it once DriverEntry has returned. PAGE holds what runs only below dispatch level and never
   under the driver's spin lock (requests on the control device, the process image name), so it
   may be paged out. Everything else (dispatch, completion, fast I/O, the tables behind the lock)
   stays resident: socket requests arrive at dispatch level too. The host build ignores both. */

#if defined(TALLYRA_DDK)
#define TALLYRA_INIT_CODE __attribute__((section("INIT")))
#define TALLYRA_PAGED_CODE __attribute__((section("PAGE"), noinline))
#else
#define TALLYRA_INIT_CODE
#define TALLYRA_PAGED_CODE
#endif
