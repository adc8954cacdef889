// The control device's security descriptor, in self-relative form:
// "D:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;FR;;;IU)". Local system and administrators get all access,
// interactive users read access, which is all both queries need; nothing is inherited.
//
// The replies name every process of the machine with its program path and every connection with
// its addresses, so the device is not open to every authenticated user: services, batch jobs and
// network logons have no business with it. The program itself runs in an interactive logon
// (the tray instance of whichever user collects), so it keeps its read access.
#ifndef TALLYRA_DRIVER_SECURITY_H
#define TALLYRA_DRIVER_SECURITY_H

#include <stdint.h>

namespace tallyra {

// Bytes in memory order; all integers little-endian.
alignas(4) inline constexpr uint8_t ControlDeviceSecurity[] = {
    // Revision 1; control: self-relative, DACL protected, DACL present; no owner, group or
    // system ACL; the DACL follows at offset 20.
    1,
    0,
    0x04,
    0x90,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    0,
    20,
    0,
    0,
    0,
    // ACL revision 2, 72 bytes, 3 entries.
    2,
    0,
    72,
    0,
    3,
    0,
    0,
    0,
    // Allow all access (0x001F01FF) to S-1-5-18, local system.
    0,
    0,
    20,
    0,
    0xFF,
    0x01,
    0x1F,
    0x00,
    1,
    1,
    0,
    0,
    0,
    0,
    0,
    5,
    18,
    0,
    0,
    0,
    // Allow all access to S-1-5-32-544, administrators.
    0,
    0,
    24,
    0,
    0xFF,
    0x01,
    0x1F,
    0x00,
    1,
    2,
    0,
    0,
    0,
    0,
    0,
    5,
    32,
    0,
    0,
    0,
    0x20,
    0x02,
    0,
    0,
    // Allow generic file read (0x00120089) to S-1-5-4, interactive users.
    0,
    0,
    20,
    0,
    0x89,
    0x00,
    0x12,
    0x00,
    1,
    1,
    0,
    0,
    0,
    0,
    0,
    5,
    4,
    0,
    0,
    0,
};
static_assert(sizeof(ControlDeviceSecurity) == 92);

} // namespace tallyra

#endif
