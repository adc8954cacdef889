#!/usr/bin/env python3
"""The icons of a screenshot of Wine's system tray window (binary PPM): prints "COLOURED GREY",
the number of icons with colour in them and of icons drawn in grey only. Icons are the runs of
columns below the title bar that hold pixels other than the window's background."""
import sys
from collections import Counter

def read_ppm(path):
    data = open(path, 'rb').read()
    fields, pos = [], 0
    while len(fields) < 4:
        while data[pos:pos + 1].isspace():
            pos += 1
        if data[pos:pos + 1] == b'#':
            pos = data.index(b'\n', pos)
            continue
        end = pos
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[pos:end])
        pos = end
    if fields[0] != b'P6':
        sys.exit('not a binary PPM: ' + path)
    width, height = int(fields[1]), int(fields[2])
    size = 1 if int(fields[3]) < 256 else 2  # 16-bit samples are big-endian: the first byte leads
    pixels = data[pos + 1:pos + 1 + width * height * 3 * size]
    return width, height, lambda x, y: tuple(pixels[((y * width + x) * 3 + c) * size] for c in range(3))

width, height, pixel = read_ppm(sys.argv[1])
top = 22  # below the title bar; the frame is 3 pixels wide
area = [(x, y) for y in range(top, height - 3) for x in range(3, width - 3)]
background = Counter(pixel(x, y) for x, y in area).most_common(1)[0][0]
ink_columns, coloured_columns = set(), set()
for x, y in area:
    p = pixel(x, y)
    if p != background:
        ink_columns.add(x)
        if max(p) - min(p) > 24:
            coloured_columns.add(x)
icons, run = [], []
for x in range(width):
    if x in ink_columns:
        run.append(x)
    elif run:
        icons.append(run)
        run = []
if run:
    icons.append(run)
coloured = sum(1 for icon in icons if sum(1 for x in icon if x in coloured_columns) >= 3)
print(coloured, len(icons) - coloured)
