#!/usr/bin/env python3
"""SMTP peer of the SMTP client tests: aiosmtpd on 127.0.0.1 with certificates of a test CA.

  smtp_peer.py DIR

makes the test CA and certificates in DIR (tls_peer.py's), then listens on three ports, written as
"starttls implicit rogue" to DIR/ports once all listen:
  starttls  plain SMTP offering STARTTLS; AUTH (PLAIN, LOGIN, CRAM-MD5) only under TLS
  implicit  TLS from the first byte, same AUTH
  rogue     STARTTLS with a certificate no one trusts
Users: alice / s3cret. Every message received is written to DIR/mail-N.txt as the envelope
("from", "to" lines) and the DATA content after an empty line. The peer ends when DIR/stop
appears or after 60 s, so that a failed test leaves nothing behind (Wine cannot stop it).
"""
import hashlib
import logging
import hmac
import os
import socket
import ssl
import sys
import threading
import time
import warnings

from aiosmtpd.controller import Controller
from aiosmtpd.smtp import AuthResult, LoginPassword

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tls_peer  # noqa: E402

USER, PASSWORD = b"alice", b"s3cret"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def authenticator(server, session, envelope, mechanism, auth_data):
    ok = isinstance(auth_data, LoginPassword) and auth_data.login == USER and auth_data.password == PASSWORD
    return AuthResult(success=ok, handled=False)


class Handler:
    def __init__(self, directory):
        self.directory = directory
        self.count = 0
        self.lock = threading.Lock()

    # RFC 2195; aiosmtpd has no CRAM-MD5 of its own.
    async def auth_CRAM__MD5(self, server, args):
        challenge = b"<%d.%d@wirrel.test>" % (os.getpid(), int(time.time() * 1000))
        answer = await server.challenge_auth(challenge)
        if not isinstance(answer, bytes) or b" " not in answer:
            return AuthResult(success=False, handled=False)
        user, digest = answer.rsplit(b" ", 1)
        expected = hmac.new(PASSWORD, challenge, hashlib.md5).hexdigest().encode()
        return AuthResult(success=user == USER and hmac.compare_digest(digest, expected), handled=False)

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.count += 1
            n = self.count
        path = os.path.join(self.directory, "mail-%d.txt" % n)
        head = "from %s\n" % envelope.mail_from + "".join("to %s\n" % r for r in envelope.rcpt_tos) + "\n"
        with open(path + ".tmp", "wb") as f:
            f.write(head.encode() + envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 OK queued as %d" % n


def context(d, name):
    ctx = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
    ctx.load_cert_chain(os.path.join(d, name + ".pem"), os.path.join(d, name + ".key"))
    return ctx


def main(d):
    warnings.filterwarnings("ignore")
    logging.disable(logging.CRITICAL)
    tls_peer.make_certs(d)
    handler = Handler(d)
    common = dict(hostname="127.0.0.1", authenticator=authenticator, decode_data=False)
    ports = [free_port() for _ in range(3)]
    controllers = [
        Controller(handler, port=ports[0], tls_context=context(d, "rsa"), **common),
        # aiosmtpd takes only STARTTLS for TLS; this listener is TLS from the first byte.
        Controller(handler, port=ports[1], ssl_context=context(d, "rsa"), auth_require_tls=False, **common),
        Controller(handler, port=ports[2], tls_context=context(d, "rogue"), **common),
    ]
    for c in controllers:
        c.start()
    with open(os.path.join(d, "ports.tmp"), "w") as f:
        f.write(" ".join(map(str, ports)))
    os.rename(os.path.join(d, "ports.tmp"), os.path.join(d, "ports"))
    stop = os.path.join(d, "stop")
    deadline = time.time() + 60
    while time.time() < deadline and not os.path.exists(stop):
        time.sleep(0.05)
    for c in controllers:
        c.stop()


if __name__ == "__main__":
    main(sys.argv[1])
