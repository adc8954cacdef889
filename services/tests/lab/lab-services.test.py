#!/usr/bin/env python3
"""The lab's stand-ins for the maker's servers (scripts/lab-services) serve what the program asks:
the speed test's largest download exactly and nothing beyond it, its largest upload without
keeping it, the IP-to-country database the download fetches (read back with the format's
reference reader, mmdblookup), and answers to the speed test's pings. Runs inside scripts/netns
as root, with a test pair of its own; skips with 77 elsewhere."""
import os
import re
import socket
import ssl
import struct
import subprocess
import sys
import tempfile
import time

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", ".."))
if not os.environ.get("TALLYRA_NETNS") or os.getuid() != 0:
    print("SKIP: needs the test namespace (run inside scripts/netns as root)")
    sys.exit(77)

source = lambda name: open(os.path.join(TOP, "services", name), encoding="utf-8").read()
LARGEST = int(re.search(r"LargestPass\s*=\s*(\d+);", source("Core.SpeedTest.h")).group(1))
PING = ".".join(re.search(r"SpeedTestPingAddress\[4\]\s*=\s*\{(\d+), (\d+), (\d+), (\d+)\}",
                          source("Online.Endpoints.h")).groups())
failures = []


def check(ok, what):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        failures.append(what)


def request(far, ca, method, path, upload=0):
    """Status and body length of a request to the speed-test host; the body is counted, not kept."""
    ctx = ssl.create_default_context(cafile=ca)
    with socket.create_connection((far, 443), timeout=30) as raw, \
            ctx.wrap_socket(raw, server_hostname="speed.brindlecomb.com") as s:
        s.sendall(("%s %s HTTP/1.1\r\nHost: speed.brindlecomb.com\r\nContent-Length: %d\r\n"
                   "Connection: close\r\n\r\n" % (method, path, upload)).encode())
        chunk = b"u" * 65536
        while upload > 0:
            s.sendall(chunk[:upload])
            upload -= len(chunk)
        head = b""
        while b"\r\n\r\n" not in head:
            got = s.recv(4096)
            if not got:
                return 0, 0
            head += got
        head, rest = head.split(b"\r\n\r\n", 1)
        status, length = int(head.split()[1]), len(rest)
        while True:
            got = s.recv(1 << 20)
            if not got:
                return status, length
            length += len(got)


def ping(address):
    s = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_ICMP)
    s.settimeout(2)
    body = struct.pack("!BBHHH", 8, 0, 0, 0x7461, 1) + b"tallyra"
    padded = body + b"\0" * (len(body) & 1)
    total = sum(struct.unpack("!%dH" % (len(padded) // 2), padded))
    total = (total >> 16) + (total & 0xFFFF)
    body = body[:2] + struct.pack("!H", ~(total + (total >> 16)) & 0xFFFF) + body[4:]
    s.sendto(body, (address, 0))
    try:
        reply, peer = s.recvfrom(1500)
        return peer[0] == address and reply[20] == 0
    except socket.timeout:
        return False


testnet = os.path.join(TOP, "scripts", "testnet")
settings = subprocess.run([testnet, "up", "labsvc", "--no-route"], check=True, capture_output=True, text=True).stdout
net = dict(line.split("=", 1) for line in settings.split())
work = tempfile.mkdtemp(prefix="tallyra-lab-services.")
try:
    server = subprocess.Popen(["ip", "netns", "exec", net["TESTNET_NS"], os.path.join(TOP, "scripts", "lab-services"),
                               work], stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log"), "w"))
    for _ in range(300):
        if os.path.exists(os.path.join(work, "ready")) or server.poll() is not None:
            break
        time.sleep(0.1)
    if not os.path.exists(os.path.join(work, "ready")):
        sys.exit("FAIL: lab-services did not start: " + open(os.path.join(work, "log")).read())
    far, ca = net["TESTNET_FAR"], os.path.join(work, "ca.pem")
    # The pair's near end routes only its /24; the ping address is reached through the far end.
    subprocess.run(["ip", "route", "add", PING + "/32", "via", far], check=True)

    check(request(far, ca, "GET", "/__down?measId=1&bytes=%d" % LARGEST) == (200, LARGEST),
          "a download of the largest pass (%d bytes) arrives whole" % LARGEST)
    check(request(far, ca, "GET", "/__down?measId=2&bytes=%d" % (LARGEST + 1))[0] == 400,
          "a download above the largest pass is refused")
    check(request(far, ca, "POST", "/__up?measId=3", LARGEST)[0] == 200, "an upload of the largest pass is taken")
    rss = max(int(re.search(r"VmHWM:\s*(\d+)", open("/proc/%d/status" % int(pid)).read()).group(1))
              for pid in subprocess.run(["ip", "netns", "pids", net["TESTNET_NS"]], capture_output=True,
                                        text=True).stdout.split())
    check(rss < 200 * 1024, "the stand-in keeps no transfer (its peak resident set %d KiB)" % rss)

    ctx = ssl.create_default_context(cafile=ca)
    with socket.create_connection((far, 443), timeout=30) as raw, \
            ctx.wrap_socket(raw, server_hostname="geo.brindlecomb.com") as s:
        s.sendall(b"GET /download/support/geolite2.mmdb HTTP/1.1\r\nHost: geo.brindlecomb.com\r\n"
                  b"Connection: close\r\n\r\n")
        answer = b""
        while True:
            got = s.recv(65536)
            if not got:
                break
            answer += got
    head, db = answer.split(b"\r\n\r\n", 1)
    check(head.split()[1] == b"200" and len(db) > 0, "the geolocation download answers with a database")
    with open(os.path.join(work, "got.mmdb"), "wb") as f:
        f.write(db)
    lookup = subprocess.run(["mmdblookup", "--file", os.path.join(work, "got.mmdb"), "--ip", far, "country", "iso_code"],
                            capture_output=True, text=True)
    check('"DE"' in lookup.stdout, "the reference reader finds the lab's country in it: " + lookup.stdout.strip())
    check(ping(PING), "the speed test's ping address %s answers" % PING)
finally:
    subprocess.run([testnet, "down", "labsvc"], capture_output=True)
    subprocess.run(["rm", "-rf", work])
print("FAIL" if failures else "PASS")
sys.exit(1 if failures else 0)
