"""What the tests' HTTP peers share: a quiet handler with a one-call reply, and serving on
127.0.0.1 with a port of the system's choosing reported through a file, for a limited time."""
import http.server
import os
import threading


class QuietHandler(http.server.BaseHTTPRequestHandler):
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

    def quit(self):
        """Answers and ends the server once the answer is out."""
        self.reply(b"bye", extra=[("Connection", "close")])
        self.close_connection = True
        threading.Thread(target=self.server.shutdown, daemon=True).start()


def serve(server, port_file, lifetime):
    """Writes the port, serves until shut down or for lifetime seconds, and ends the process."""
    threading.Timer(lifetime, server.shutdown).start()
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    # Renamed into place so that the test never reads a half-written port.
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()
    os._exit(0)
