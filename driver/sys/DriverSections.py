"""The driver image's INIT section made discardable, and a check of where the code landed.

  DriverSections.py mark IMAGE          sets IMAGE_SCN_MEM_DISCARDABLE on INIT, new checksum
  DriverSections.py check IMAGE NM      INIT discardable; entry code in INIT, control-device code
                                        in PAGE, request-path code resident (.text)

The linker has no way to flag a section discardable by name, so the flag is set after the link.
"""
import struct
import subprocess
import sys

DISCARDABLE = 0x02000000


def sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional = struct.unpack_from("<H", data, pe + 20)[0]
    table = pe + 24 + optional
    out = []
    for i in range(count):
        at = table + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode()
        size, rva = struct.unpack_from("<II", data, at + 8)
        flags = struct.unpack_from("<I", data, at + 36)[0]
        out.append((name, rva, size, flags, at + 36))
    return pe, out


def checksum(data, field):
    total = 0
    for i in range(0, len(data) - 1, 2):
        if i in (field, field + 2):
            continue
        total += data[i] | (data[i + 1] << 8)
        total = (total & 0xFFFF) + (total >> 16)
    if len(data) % 2:
        total += data[-1]
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def mark(path):
    data = bytearray(open(path, "rb").read())
    pe, table = sections(data)
    init = [s for s in table if s[0] == "INIT"]
    if not init:
        sys.exit(f"{path}: no INIT section")
    struct.pack_into("<I", data, init[0][4], init[0][3] | DISCARDABLE)
    field = pe + 24 + 64
    struct.pack_into("<I", data, field, checksum(data, field))
    open(path, "wb").write(data)


def check(path, nm):
    data = open(path, "rb").read()
    pe, table = sections(data)
    base = struct.unpack_from("<Q", data, pe + 24 + 24)[0]
    field = pe + 24 + 64
    failures = []
    if struct.unpack_from("<I", data, field)[0] != checksum(data, field):
        failures.append("the checksum does not match the image")
    by_name = {s[0]: s for s in table}
    if "INIT" not in by_name or not by_name["INIT"][3] & DISCARDABLE:
        failures.append("INIT is missing or not discardable")
    for name, s in by_name.items():
        if name != "INIT" and name != ".reloc" and s[3] & DISCARDABLE:
            failures.append(f"{name} is discardable")
    symbols = {}
    for line in subprocess.run([nm, path], capture_output=True, text=True, check=True).stdout.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "Tt":
            symbols[parts[2]] = int(parts[0], 16) - base

    def section_of(symbol):
        matches = [k for k in symbols if k == symbol or f"{len(symbol)}{symbol}E" in k]
        if not matches:
            return None
        rva = symbols[matches[0]]
        for name, start, size, _, _ in table:
            if start <= rva < start + size:
                return name
        return "?"

    expected = {
        "INIT": ["DriverEntry", "InitializeTables", "KxSetupDriver", "KxCreateControlDevice",
                 "KxOpenSocketDriver", "KxAttachFilter"],
        "PAGE": ["DispatchControlIrp", "AnswerControlRequest", "MakeProcessRecord", "KxProcessImageName",
                 "KxReferenceFileByHandle"],
        ".text": ["DispatchFilterIrp", "FilterCompletion", "FastIoReadFilter", "FastIoDeviceControlFilter",
                  "CopyChangedSockets", "EnsureProcessRecord", "KxAcquireLock", "KxCompleteIrp"],
    }
    for where, names in expected.items():
        for symbol in names:
            found = section_of(symbol)
            if found != where:
                failures.append(f"{symbol} is in {found}, not {where}")
    if failures:
        sys.exit(f"{path}:\n  " + "\n  ".join(failures))


if __name__ == "__main__":
    if sys.argv[1] == "mark":
        mark(sys.argv[2])
    else:
        check(sys.argv[2], sys.argv[3])
