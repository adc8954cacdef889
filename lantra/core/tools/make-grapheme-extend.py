#!/usr/bin/env python3
"""Writes Lantra.GraphemeExtend.inc: the code points that never begin a grapheme cluster after a base
(Grapheme_Cluster_Break Extend, SpacingMark and ZWJ of UAX #29), as merged, sorted ranges, from
auxiliary/GraphemeBreakProperty.txt (Debian package unicode-data). The build uses the committed
file; run this only to move to a newer Unicode version:
    lantra/core/tools/make-grapheme-extend.py > lantra/core/Lantra.GraphemeExtend.inc"""
import re
import sys

SOURCE = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/unicode/auxiliary/GraphemeBreakProperty.txt"
ranges = []
version = ""
with open(SOURCE, encoding="utf-8") as f:
    for line in f:
        if not version:
            m = re.match(r"# GraphemeBreakProperty-(\S+)\.txt", line)
            if m:
                version = m.group(1)
        m = re.match(r"([0-9A-F]+)(?:\.\.([0-9A-F]+))?\s*;\s*(Extend|SpacingMark|ZWJ)\b", line)
        if m:
            lo = int(m.group(1), 16)
            ranges.append((lo, int(m.group(2), 16) if m.group(2) else lo))
ranges.sort()
merged = []
for lo, hi in ranges:
    if merged and lo <= merged[-1][1] + 1:
        merged[-1] = (merged[-1][0], max(hi, merged[-1][1]))
    else:
        merged.append((lo, hi))
print(f"// Grapheme_Cluster_Break Extend, SpacingMark and ZWJ of Unicode {version}, {len(merged)} ranges;"
      " made by tools/make-grapheme-extend.py.")
for lo, hi in merged:
    print(f"{{0x{lo:04X}, 0x{hi:04X}}},")
