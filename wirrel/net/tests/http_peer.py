#!/usr/bin/env python3
"""A real HTTP/1.1 peer for the client tests: Python's http.server on 127.0.0.1, a port of the
system's choosing written to the file named by the first argument. GET /quit ends it; it also
ends by itself after a minute so that a failed test leaves nothing behind."""
import http.server
import os
import sys
import threading
import time


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, body, status=200, extra=()):
        self.send_response(status)
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path
        if path == "/hello":
            # The client's port shows whether a kept connection was reused.
            self.reply(b"hello from port %d" % self.client_address[1])
        elif path == "/chunked":
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            for part in (b"chunked ", b"from ", b"python"):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(part), part))
                self.wfile.flush()
            self.wfile.write(b"0\r\n\r\n")
        elif path == "/close":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"until the end")
            self.close_connection = True
        elif path == "/stall":
            time.sleep(3)
            self.reply(b"too late")
        elif path == "/midbody":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.end_headers()
            self.wfile.write(b"only ten b")
            self.close_connection = True
        elif path == "/bighead":
            self.send_response(200)
            for i in range(80):
                self.send_header("X-Filler-%d" % i, "f" * 900)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif path == "/quit":
            self.reply(b"bye", extra=[("Connection", "close")])
            self.close_connection = True
            threading.Thread(target=self.server.shutdown, daemon=True).start()
        else:
            self.reply(b"no such page", status=404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.reply(b"got " + body, extra=[("Content-Type", self.headers.get("Content-Type", ""))])


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    threading.Timer(60, server.shutdown).start()
    with open(sys.argv[1] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    # Renamed into place so that the test never reads a half-written port.
    os.replace(sys.argv[1] + ".tmp", sys.argv[1])
    server.serve_forever()
    os._exit(0)


if __name__ == "__main__":
    main()
