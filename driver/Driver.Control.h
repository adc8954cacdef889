// The control device's two queries: changed socket records and new process records after a
// cursor, answered from the tables under the driver's lock.
#ifndef TALLYRA_DRIVER_CONTROL_H
#define TALLYRA_DRIVER_CONTROL_H

#include "Driver.Tables.h"

namespace tallyra {

// Both build the reply at output (outputLength at least one header and one record) and return
// the bytes written.
uint32_t CopyChangedSockets(uint64_t cursor, uint8_t* output, uint32_t outputLength);
uint32_t CopyNewProcesses(uint64_t cursor, uint8_t* output, uint32_t outputLength);

// Checks one request of the control device in order and answers it; code and lengths are those
// of a device-control request (0 otherwise).
KxStatus AnswerControlRequest(uint8_t major, uint32_t code, void* systemBuffer, uint32_t inputLength,
                              uint32_t outputLength, uintptr_t* information);
// Completes a request of the control device.
KxStatus DispatchControlIrp(KxIrp* irp);

} // namespace tallyra

#endif
