#!/usr/bin/env python3
"""HTTP peer of the services tests on 127.0.0.1 (the relay, report POST targets, version texts).

  http_peer.py DIR

Writes its port to DIR/port and ends when DIR/stop appears or after 120 s. Every request is kept
as DIR/req-<name>.head (method, path, then the header lines) and DIR/req-<name>.body, <name> being
the path's first segment (the latest request of that name wins, written whole before it counts).
Paths:
  /status/<code>[/<anything>]  that status; a body "error page <code>" unless 204 or 304
  /file/<name>                 200 with the content of DIR/<name> (404 when missing)
  /redirect/<n>/<path>         302 to /<path> after n more hops
  /short                       Content-Length 100, 10 bytes, then the connection closes
  /endless                     200 without a length, bytes until the client gives up
  /garbage                     bytes that are not HTTP, then the connection closes
  /silent                      reads the request and says nothing for 30 s
"""
import http.server
import os
import socketserver
import sys
import threading
import time

D = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, body):
        name = self.path.split("?")[0].strip("/").split("/")[0] or "root"
        head = "%s %s\n" % (self.command, self.path) + "".join("%s: %s\n" % kv for kv in self.headers.items())
        for ext, data in ((".body", body), (".head", head.encode())):
            p = os.path.join(D, "req-" + name + ext)
            with open(p + ".tmp", "wb") as f:
                f.write(data)
            os.replace(p + ".tmp", p)

    def reply(self, code, body=b"", ctype="text/plain"):
        self.send_response(code)
        if code not in (204, 304):
            self.send_header("Content-Type", ctype)
            self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if code not in (204, 304):
            self.wfile.write(body)

    def handle_any(self):
        n = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(n) if n else b""
        self.record(body)
        parts = self.path.split("?")[0].strip("/").split("/")
        kind = parts[0]
        if kind == "status":
            code = int(parts[1])
            self.reply(code, b"" if code in (204, 304) else b"error page %d" % code)
        elif kind == "file":
            p = os.path.join(D, parts[1])
            if os.path.exists(p):
                with open(p, "rb") as f:
                    self.reply(200, f.read())
            else:
                self.reply(404, b"no such file")
        elif kind == "redirect":
            hops = int(parts[1])
            rest = "/".join(parts[2:])
            target = "/redirect/%d/%s" % (hops - 1, rest) if hops > 1 else "/" + rest
            self.send_response(302)
            self.send_header("Location", target)
            self.send_header("Content-Length", "0")
            self.end_headers()
        elif kind == "short":
            self.send_response(200)
            self.send_header("Content-Length", "100")
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(b"0123456789")
            self.wfile.flush()
            self.close_connection = True
        elif kind == "endless":
            self.send_response(200)
            self.send_header("Connection", "close")
            self.end_headers()
            chunk = b"9" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass
            self.close_connection = True
        elif kind == "garbage":
            self.wfile.write(b"\x00\x01garbage, not a status line\r\n\r\n")
            self.close_connection = True
        elif kind == "silent":
            time.sleep(30)
            self.close_connection = True
        else:
            self.reply(404, b"unknown path")

    do_GET = do_POST = do_HEAD = do_PUT = handle_any


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


def main():
    srv = Server(("127.0.0.1", 0), Handler)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    with open(os.path.join(D, "port.tmp"), "w") as f:
        f.write(str(srv.server_address[1]))
    os.replace(os.path.join(D, "port.tmp"), os.path.join(D, "port"))
    deadline = time.time() + 120
    while time.time() < deadline and not os.path.exists(os.path.join(D, "stop")):
        time.sleep(0.05)
    srv.shutdown()


if __name__ == "__main__":
    main()
