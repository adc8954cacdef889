#!/usr/bin/env python3
"""Checks address parsing and printing against Python's ipaddress module.

Each input line is: tag <TAB> text <TAB> ours, where ours is "-" when our parser rejected the
text, else "<hex bytes>|<scope>|<printed>". The tag says how the two must relate:
  same         both reject, or both accept with the same bytes, scope and printed form
  ours-only    we accept, ipaddress rejects
  python-only  ipaddress accepts, we reject
  text         both accept the same bytes; the scope or printed form differs
Exit status 0 when every line holds; otherwise each broken line is printed.
"""
import ipaddress
import sys


def python_result(text):
    try:
        addr = ipaddress.ip_address(text)
    except ValueError:
        return None
    scope = getattr(addr, "scope_id", None) or ""
    return (addr.packed.hex(), scope, str(addr))


def our_result(field):
    if field == "-":
        return None
    hexbytes, scope, printed = field.split("|", 2)
    return (hexbytes, scope, printed)


def holds(tag, ours, py):
    if tag == "same":
        return ours == py
    if tag == "ours-only":
        return ours is not None and py is None
    if tag == "python-only":
        return ours is None and py is not None
    if tag == "text":
        return ours is not None and py is not None and ours[0] == py[0] and ours[1:] != py[1:]
    return False


def main(path):
    broken = 0
    count = 0
    with open(path, encoding="utf-8") as cases:
        for line in cases:
            line = line.rstrip("\n")
            if not line:
                continue
            tag, text, field = line.split("\t")
            count += 1
            ours, py = our_result(field), python_result(text)
            if not holds(tag, ours, py):
                broken += 1
                print(f"{tag}: {text!r}: ours {ours}, ipaddress {py}")
    print(f"{count} cases, {broken} broken")
    return 1 if broken or count == 0 else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
