#!/usr/bin/env python3
"""TLS peer of the TLS tests.

  tls_peer.py certs DIR            make a test CA and server certificates in DIR (then exit)
  tls_peer.py serve DIR PORTFILE [s_server options...]
                                   write a free port to PORTFILE and become openssl s_server on it;
                                   its diagnostics (alerts it received) go to PORTFILE.log,
                                   its status lines nowhere

Certificates, all for localhost, *.wild.test and 127.0.0.1 unless said otherwise:
  rsa, ec, ec384   RSA 2048, P-256 and P-384 leaves of the test CA
  expired          a P-256 leaf whose validity ended before it began
  chained          a leaf of the intermediate CA inter (send inter.pem as its chain)
  stale            a leaf of the intermediate CA inter-expired, which has expired
  rogue            self-signed, trusted by no one
"""
import os
import socket
import subprocess
import sys

EC256 = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256"]
EC384 = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-384"]
RSA = ["-newkey", "rsa:2048"]


def run(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certs(d):
    os.makedirs(d, exist_ok=True)
    p = lambda n: os.path.join(d, n)
    with open(p("ca.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n")
    with open(p("leaf.ext"), "w") as f:
        f.write("basicConstraints=CA:FALSE\nsubjectAltName=DNS:localhost,DNS:*.wild.test,IP:127.0.0.1\n"
                "extendedKeyUsage=serverAuth\n")
    run("req", "-x509", *RSA, "-nodes", "-keyout", p("ca.key"), "-out", p("ca.pem"),
        "-days", "30", "-subj", "/CN=Wirrel Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    run("x509", "-in", p("ca.pem"), "-outform", "DER", "-out", p("ca.der"))

    def issue(name, key, issuer, days="10", ext="leaf.ext"):
        run("req", *key, "-nodes", "-keyout", p(name + ".key"), "-out", p(name + ".csr"), "-subj", "/CN=" + name)
        run("x509", "-req", "-in", p(name + ".csr"), "-CA", p(issuer + ".pem"), "-CAkey", p(issuer + ".key"),
            "-CAcreateserial", "-days", days, "-extfile", p(ext), "-out", p(name + ".pem"))

    issue("rsa", RSA, "ca")
    issue("ec", EC256, "ca")
    issue("ec384", EC384, "ca")
    # -days -1 puts the end of the validity one day before its start, which is now.
    issue("expired", EC256, "ca", days="-1")
    issue("inter", EC256, "ca", ext="ca.ext")
    issue("chained", EC256, "inter")
    issue("inter-expired", EC256, "ca", days="-1", ext="ca.ext")
    issue("stale", EC256, "inter-expired")
    run("req", "-x509", *EC256, "-nodes", "-keyout", p("rogue.key"), "-out", p("rogue.pem"),
        "-days", "30", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1")
    with open(p("dh.pem"), "w") as f:
        # RFC 7919 ffdhe2048.
        f.write("-----BEGIN DH PARAMETERS-----\n"
                "MIIBCAKCAQEA//////////+t+FRYortKmq/cViAnPTzx2LnFg84tNpWp4TZBFGQz\n"
                "+8yTnc4kmz75fS/jY2MMddj2gbICrsRhetPfHtXV/WVhJDP1H18GbtCFY2VVPe0a\n"
                "87VXE15/V8k1mE8McODmi3fipona8+/och3xWKE2rec1MKzKT0g6eXq8CrGCsyT7\n"
                "YdEIqUuyyOP7uWrat2DX9GgdT0Kj3jlN9K5W7edjcrsZCwenyO4KbXCeAvzhzffi\n"
                "7MA0BM0oNC9hkXL+nOmFg/+OTxIy7vKBg8P+OxtMb61zO7X8vC7CIAXFjvGDfRaD\n"
                "ssbzSibBsu/6iGtCOGEoXJf//////////wIBAg==\n"
                "-----END DH PARAMETERS-----\n")
    # A file for s_server -WWW, larger than a few records.
    with open(p("big.bin"), "wb") as f:
        f.write(bytes((i * 7 + i // 251) & 0xFF for i in range(200000)))
    # Written last: under Wine the test cannot wait for this process, so it waits for the file.
    with open(p("done.tmp"), "w") as f:
        f.write("ok")
    os.rename(p("done.tmp"), p("done"))


def serve(d, port_file, options):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    log = os.open(port_file + ".log", os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    os.dup2(log, 2)
    os.dup2(os.open(os.devnull, os.O_WRONLY), 1)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(port_file + ".tmp", port_file)
    os.chdir(d)
    # Under Wine the test cannot stop a Unix process, so the server also ends by itself.
    os.execvp("timeout", ["timeout", "60", "openssl", "s_server", "-accept", "127.0.0.1:%d" % port, *options])


if __name__ == "__main__":
    if sys.argv[1] == "certs":
        make_certs(sys.argv[2])
    else:
        serve(sys.argv[2], sys.argv[3], sys.argv[4:])
