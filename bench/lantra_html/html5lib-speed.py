#!/usr/bin/python3
"""Parse speed of html5lib (Debian python3-html5lib) on one file, the reference beside the HTML
parser's benchmark: prints "html5lib: <MB/s> MB/s over <runs> runs"."""
import sys
import time
import html5lib

data = open(sys.argv[1], "rb").read().decode("utf-8")
runs = 0
start = time.perf_counter()
while runs < 3 or time.perf_counter() - start < 2.0:
    html5lib.parse(data, treebuilder="dom")
    runs += 1
elapsed = time.perf_counter() - start
print(f"html5lib: {len(data.encode()) * runs / elapsed / 1e6:.2f} MB/s over {runs} runs")
