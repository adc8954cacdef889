#!/usr/bin/env python3
# The far end of the connections window's churn test: listens on ADDRESS (a port of its own,
# written to PORTFILE), takes every connection and closes it when the other side has.
#   netstat_churn_peer.py ADDRESS PORTFILE
import os
import selectors
import socket
import sys

address, port_file = sys.argv[1], sys.argv[2]
listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind((address, 0))
listener.listen(1024)
listener.setblocking(False)
with open(port_file + ".tmp", "w") as f:
    f.write(f"{listener.getsockname()[1]}\n")
os.replace(port_file + ".tmp", port_file)

selector = selectors.DefaultSelector()
selector.register(listener, selectors.EVENT_READ)
while True:
    for key, _ in selector.select():
        if key.fileobj is listener:
            try:
                conn, _ = listener.accept()
            except BlockingIOError:
                continue
            conn.setblocking(False)
            selector.register(conn, selectors.EVENT_READ)
            continue
        try:
            data = key.fileobj.recv(4096)
        except BlockingIOError:
            continue
        except ConnectionError:
            data = b""
        if data == b"":
            selector.unregister(key.fileobj)
            key.fileobj.close()
