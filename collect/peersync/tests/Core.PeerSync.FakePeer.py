#!/usr/bin/env python3
"""A scripted peer of the usage synchronisation, written apart from the program's own code so
that the wire format is checked against a second reading of it. It runs in the network namespace
next to one instance of the program and, on port 8703 as every instance does:

1. waits for the instance's broadcast announcement and checks its 280 bytes;
2. sends malformed datagrams, none of which may start a fetch or stop the instance listening;
3. announces itself from an address outside the instance's networks and connects from there,
   neither of which may be answered;
4. announces itself properly and answers the fetches with malformed replies, then a good one,
   then, asked again from the newest stored day, with nothing;
5. asks the instance for its usage as a peer on the same network does.

The one argument is a JSON object: target (the instance's address), outsider (an address of
this namespace outside the instance's networks), name (the instance's computer name), latest (its
newest usage day, yyyy-mm-dd), usage (its hourly sums as [day, hour, in, out]), timeout (seconds).
Prints one line and exits 0 when every check held, 1 otherwise."""
import datetime
import json
import math
import select
import socket
import struct
import sys
import time

PORT = 8703
EPOCH = datetime.date(1899, 12, 30)
DAY1 = "2024-01-01"
DAY2 = "2024-01-02"


class Failure(Exception):
    pass


def check(condition, text):
    if not condition:
        raise Failure(text)


def day_value(text):
    return float((datetime.date.fromisoformat(text) - EPOCH).days)


def day_text(value):
    return (EPOCH + datetime.timedelta(days=int(value))).isoformat()


def announcement(name, latest, ident=b"\x5a" * 16):
    raw = name if isinstance(name, bytes) else name.encode()
    return struct.pack("<16sd256s", ident, latest, bytes([len(raw)]) + raw)


def record(day, hour, data_in, data_out):
    return struct.pack("<dIQQ", day, hour, data_in, data_out)


def reply(records, count=None):
    return struct.pack("<I", len(records) if count is None else count) + b"".join(records)


def recv_exact(conn, count):
    data = b""
    while len(data) < count:
        piece = conn.recv(count - len(data))
        check(piece, "the instance closed after %d of %d bytes" % (len(data), count))
        data += piece
    return data


class Peer:
    def __init__(self, args):
        self.args = args
        self.deadline = time.monotonic() + args["timeout"]
        self.target = (args["target"], PORT)
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
        self.udp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # the outsider shares the port
        self.udp.bind(("0.0.0.0", PORT))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind(("0.0.0.0", PORT))
        self.tcp.listen(8)

    def remaining(self):
        left = self.deadline - time.monotonic()
        check(left > 0, "out of time")
        return left

    def check_announcement(self):
        while True:
            self.udp.settimeout(self.remaining())
            data, sender = self.udp.recvfrom(65535)
            if sender[0] == self.args["target"]:
                break
        check(len(data) == 280, "announcement of %d bytes" % len(data))
        check(sender[1] == PORT, "announcement from port %d" % sender[1])
        _, latest, field = struct.unpack("<16sd256s", data)
        name = field[1 : 1 + field[0]]
        check(name == self.args["name"].encode(), "announced name %r" % name)
        check(field[1 + field[0] :] == bytes(255 - field[0]), "bytes after the name are not zero")
        check(latest == day_value(self.args["latest"]), "announced day %r" % latest)

    def no_connection(self, seconds):
        ready, _, _ = select.select([self.tcp], [], [], seconds)
        check(not ready, "the instance connected when it should not have")

    def send_malformed(self):
        good = announcement("junk", day_value(DAY2))
        for data in (b"", b"\xff" * 1000, good[:279], good + b"\0",
                     announcement(b"\xc3", day_value(DAY2)),          # not UTF-8
                     announcement("", day_value(DAY2)),               # no name
                     announcement("junk", math.nan), announcement("junk", math.inf),
                     announcement("junk", 1e300)):
            self.udp.sendto(data, self.target)

    def act_as_outsider(self):
        outside = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        outside.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        outside.bind((self.args["outsider"], PORT))
        outside.sendto(announcement("outsider", day_value(DAY2)), self.target)
        outside.close()
        self.no_connection(0.7)

        conn = socket.create_connection(self.target, timeout=5, source_address=(self.args["outsider"], 0))
        try:
            conn.sendall(struct.pack("<d", 0.0))
            answer = conn.recv(4)
        except ConnectionResetError:
            answer = b""
        conn.close()
        check(answer == b"", "the instance answered a host outside its networks")

    def fetch(self, data):
        """Announces until the instance connects (a fetch still ending refuses the next one),
        then answers it with data; returns the day it asked from."""
        while True:
            self.udp.sendto(announcement("scripted", day_value(DAY2)), self.target)
            ready, _, _ = select.select([self.tcp], [], [], min(0.3, self.remaining()))
            if ready:
                break
        conn, _ = self.tcp.accept()
        conn.settimeout(5)
        (from_day,) = struct.unpack("<d", recv_exact(conn, 8))
        try:
            conn.sendall(data)
        except (BrokenPipeError, ConnectionResetError):
            pass  # a refused count may be answered by closing before the rest is read
        conn.close()
        return from_day

    def serve_replies(self):
        d1, d2 = day_value(DAY1), day_value(DAY2)
        for what, data in (("over the record limit", reply([], 87841)),
                           ("hour 24", reply([record(d1, 1, 1, 1), record(d1, 24, 1, 1)])),
                           ("no day", reply([record(math.nan, 1, 1, 1)])),
                           ("cut short", reply([record(d1, 1, 1, 1)], count=2)),
                           ("good", reply([record(d1, 5, 10, 20), record(d2, 7, 30, 40)]))):
            from_day = self.fetch(data)
            check(from_day == 0.0, "fetch before the %s reply asked from %r" % (what, from_day))
        # Once stored, the next fetch starts at the newest stored day.
        from_day = self.fetch(reply([]))
        check(from_day == d2, "fetch after the good reply asked from %r" % from_day)

    def ask(self, from_day):
        conn = socket.create_connection(self.target, timeout=5)
        conn.sendall(struct.pack("<d", from_day))
        (count,) = struct.unpack("<I", recv_exact(conn, 4))
        rows = []
        for _ in range(count):
            day, hour, data_in, data_out = struct.unpack("<dIQQ", recv_exact(conn, 28))
            rows.append([day_text(day), hour, data_in, data_out])
        conn.close()
        return sorted(rows)

    def ask_usage(self):
        expected = sorted(self.args["usage"])
        latest = day_value(self.args["latest"])
        for from_day, wanted in ((0.0, expected), (latest, [r for r in expected if day_value(r[0]) >= latest])):
            # The instance serves one connection per address at a time and refuses the next while
            # the last is still ending on its side: ask again a little later.
            for _ in range(50):
                try:
                    rows = self.ask(from_day)
                    break
                except (Failure, OSError):
                    time.sleep(0.1)
            else:
                raise Failure("usage from %s never came" % day_text(from_day))
            check(rows == wanted, "usage from %s: %r" % (day_text(from_day), rows))

def main():
    peer = Peer(json.loads(sys.argv[1]))
    try:
        peer.check_announcement()
        peer.send_malformed()
        peer.act_as_outsider()
        peer.serve_replies()
        peer.ask_usage()
    except (Failure, OSError) as error:
        print("fake peer: %s" % error, flush=True)
        return 1
    print("fake peer: every check held", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
