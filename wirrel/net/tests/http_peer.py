#!/usr/bin/env python3
"""A real HTTP/1.1 peer for the client tests: Python's http.server on 127.0.0.1, a port of the
system's choosing written to the file named by the first argument. GET /quit ends it; it also
ends by itself after a minute so that a failed test leaves nothing behind."""
import http.server
import os
import sys
import time

# The shared helper is imported from the tree, which gets no compiled files.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "../../../testkit/python"))
from testkit_http import QuietHandler, serve  # noqa: E402


class Handler(QuietHandler):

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
            self.quit()
        else:
            self.reply(b"no such page", status=404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        self.reply(b"got " + body, extra=[("Content-Type", self.headers.get("Content-Type", ""))])


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    serve(server, sys.argv[1], 60)


if __name__ == "__main__":
    main()
