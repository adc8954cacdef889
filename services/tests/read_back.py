#!/usr/bin/env python3
"""Reads a delivered document or message back with a real reader and prints what it found.

  read_back.py KIND FILE

KIND: csv, json, xml (xmllint), html (html5lib), txt, mail (Python's email package on a message
as the SMTP peer keeps it: envelope lines, an empty line, the content), relay (the relay's JSON).
Prints one line per finding; a reader's refusal ends with status 1 and its reason.
"""
import csv
import email
import email.policy
import io
import json
import subprocess
import sys

kind, path = sys.argv[1], sys.argv[2]
data = open(path, "rb").read()


def out(*a):
    print(*a)


if kind == "csv":
    assert data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark"
    for row in csv.reader(io.StringIO(data[3:].decode("utf-8"), newline="")):
        out("|".join(row))
elif kind == "txt":
    assert data.startswith(b"\xef\xbb\xbf"), "no UTF-8 byte-order mark"
    text = data[3:].decode("utf-8")
    assert "\n" not in text.replace("\r\n", ""), "a line not ended by CR LF"
    for line in text.split("\r\n"):
        if line.strip():
            out(" ".join(line.split()))
elif kind == "json":
    doc = json.loads(data.decode("utf-8"))
    out(json.dumps(doc, sort_keys=True))
elif kind == "xml":
    r = subprocess.run(["xmllint", "--noout", "-"], input=data, capture_output=True)
    if r.returncode:
        out("xmllint:", r.stderr.decode())
        sys.exit(1)
    import xml.etree.ElementTree as ET
    for e in ET.fromstring(data).iter():
        kids = list(e)
        if kids and all(len(k) == 0 for k in kids):
            out(e.tag + ": " + "|".join("%s=%s" % (k.tag, k.text or "") for k in kids))
elif kind == "html":
    import html5lib
    parser = html5lib.HTMLParser(strict=True, namespaceHTMLElements=False)
    doc = parser.parse(data.decode("utf-8"))
    out("title", doc.find(".//title").text)
    for t in doc.iter("table"):
        for tr in t.iter("tr"):
            out("|".join("".join(c.itertext()).strip() for c in tr if c.tag in ("td", "th")))
elif kind == "mail":
    head, _, content = data.partition(b"\n\n")
    for line in head.decode().splitlines():
        out("envelope", line)
    msg = email.message_from_bytes(content, policy=email.policy.default)
    out("from", msg["From"])
    out("to", msg["To"])
    out("subject", msg["Subject"])
    for part in msg.walk():
        if part.is_multipart():
            out("multipart", part.get_content_type())
            continue
        payload = part.get_payload(decode=True)
        out("part", part.get_content_type(), part.get_content_charset(), part.get_filename(), len(payload))
        if part.get_content_maintype() == "text":
            out("text", part.get_content().replace("\r\n", "\\n").replace("\n", "\\n"))
        else:
            out("bytes", payload.hex())
elif kind == "relay":
    doc = json.loads(data.decode("utf-8"))
    out(json.dumps(doc, sort_keys=False, ensure_ascii=False))
else:
    sys.exit("unknown kind " + kind)
