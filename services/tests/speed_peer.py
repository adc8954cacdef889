#!/usr/bin/env python3
"""A local stand-in for the speed-test service on 127.0.0.1: "meta", "__down" and "__up" below the
root, and below a few prefixes the ways a bad server fails ("garbage/", "lying/", "stall/",
"endless/", "redirect/", "broken/", "drip/": a byte every 0.2 s without end, "headers/": a header
line every 0.2 s without end). Transfers hold back for 1.2 s once they have begun, so that
even a small pass spans two rate samples. The port goes to the file named by the first argument;
GET /quit ends it, and it ends by itself after two minutes."""
import http.server
import os
import socket
import sys
import time
import urllib.parse

# The shared helper is imported from the tree, which gets no compiled files.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../testkit/python"))
from testkit_http import QuietHandler, serve  # noqa: E402

META = (b'{"clientIp":"198.51.100.7","asOrganization":"Example Net",'
        b'"colo":{"iata":"FRA","city":"Frankfurt","cca2":"DE"}}')
CHUNK = 262144
HOLD = 1.2


class Handler(QuietHandler):

    def drip(self):
        self.send_response(200)
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        try:
            for _ in range(300):
                self.wfile.write(b"\0")
                self.wfile.flush()
                time.sleep(0.2)
        except OSError:
            pass

    def endless_headers(self):
        self.close_connection = True
        try:
            self.wfile.write(b"HTTP/1.1 200 OK\r\n")
            for n in range(300):
                self.wfile.write(b"X-Pad-%d: a\r\n" % n)
                self.wfile.flush()
                time.sleep(0.2)
        except OSError:
            pass

    def split(self):
        url = urllib.parse.urlsplit(self.path)
        parts = url.path.lstrip("/").split("/")
        mode = parts[0] if len(parts) > 1 else ""
        return mode, parts[-1], urllib.parse.parse_qs(url.query)

    def do_GET(self):
        mode, name, query = self.split()
        if name == "quit":
            self.quit()
        elif mode == "drip":
            self.drip()
        elif mode == "headers":
            self.endless_headers()
        elif mode == "stall":
            time.sleep(5)
            self.reply(META)
        elif mode == "redirect":
            self.reply(b"", status=302, extra=[("Location", "http://127.0.0.1:1/" + name)])
        elif mode == "lying":
            self.send_response(200)
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(META[:10])
            self.close_connection = True
        elif mode == "endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.close_connection = True
            zeros = bytes(CHUNK)
            try:
                while True:
                    self.wfile.write(zeros)
            except OSError:
                pass
        elif name == "meta":
            self.reply(b"<html>busy</html>" if mode == "garbage" else META)
        elif name == "__down":
            size = int(query["bytes"][0])
            self.send_response(200)
            self.send_header("Content-Length", str(size))
            self.end_headers()
            first = min(size, CHUNK)
            self.wfile.write(bytes(first))
            self.wfile.flush()
            time.sleep(HOLD)
            self.wfile.write(bytes(size - first))
            self.wfile.flush()
        else:
            self.reply(b"no such page", status=404)

    def do_POST(self):
        mode, name, _ = self.split()
        length = int(self.headers.get("Content-Length", "0"))
        if name != "__up" or mode == "broken":
            self.rfile.read(length)
            self.reply(b"refused", status=500)
            return
        if mode == "drip":
            self.rfile.read(length)
            self.drip()
            return
        time.sleep(HOLD)
        left = length
        while left > 0:
            got = self.rfile.read(min(left, 65536))
            if not got:
                break
            left -= len(got)
        self.reply(b"received %d" % (length - left))


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        # Clients that give up mid-transfer are what several tests are about.
        if not isinstance(sys.exc_info()[1], (BrokenPipeError, ConnectionResetError)):
            super().handle_error(request, client_address)

    def server_bind(self):
        # A small receive buffer, so that an upload waits for the server's reading.
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 65536)
        super().server_bind()


def main():
    serve(Server(("127.0.0.1", 0), Handler), sys.argv[1], 120)


if __name__ == "__main__":
    main()
