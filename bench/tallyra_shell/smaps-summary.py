#!/usr/bin/env python3
"""Where a process's resident memory goes, from /proc/PID/smaps: one line per mapped file (and
one for anonymous memory, the heap and the stacks), largest first, in kB.
  smaps-summary.py PID [LINES]"""
import collections
import re
import sys


def main():
    pid = sys.argv[1]
    lines = int(sys.argv[2]) if len(sys.argv) > 2 else 40
    totals = collections.defaultdict(lambda: collections.Counter())
    name = None
    header = re.compile(r"^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$")
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            m = header.match(line)
            if m:
                name = m.group(1).strip() or "[anonymous]"
                # Wine's own files (ntdll.so, the PE DLLs it maps from its library folder) by their
                # base name, so the table stays readable.
                if name.startswith("/"):
                    name = name.rsplit("/", 1)[1]
                continue
            key, _, value = line.partition(":")
            if key in ("Rss", "Private_Clean", "Private_Dirty", "Anonymous"):
                totals[name][key] += int(value.split()[0])
    rows = sorted(totals.items(), key=lambda kv: -kv[1]["Rss"])
    sum_rss = sum(c["Rss"] for _, c in rows)
    sum_private = sum(c["Private_Clean"] + c["Private_Dirty"] for _, c in rows)
    sum_anon = sum(c["Anonymous"] for _, c in rows)
    print(f"{'mapping':<40} {'RSS':>8} {'private':>8} {'anon':>8}")
    for mapping, c in rows[:lines]:
        print(f"{mapping[:40]:<40} {c['Rss']:>8} {c['Private_Clean'] + c['Private_Dirty']:>8} {c['Anonymous']:>8}")
    print(f"{'total (' + str(len(rows)) + ' mappings)':<40} {sum_rss:>8} {sum_private:>8} {sum_anon:>8}")


if __name__ == "__main__":
    main()
