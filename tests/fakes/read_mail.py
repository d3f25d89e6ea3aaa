"""Reads a captured message with Python's email package and prints what the tests check, one
"key: value" line each: the headers To, Cc, Bcc and Subject (decoded), the HTML body's cid
references, every inline part's Content-ID and every attachment's name with the SHA-256 of its bytes.
"""
import hashlib
import re
import sys
from email import policy
from email.parser import BytesParser


def main():
    with open(sys.argv[1], "rb") as f:
        msg = BytesParser(policy=policy.default).parse(f)
    print("content-type: %s" % msg.get_content_type())
    for h in ("To", "Cc", "Bcc", "Subject", "From"):
        if msg[h] is not None:
            print("%s: %s" % (h.lower(), str(msg[h]).replace("\r", "").replace("\n", "")))
    for part in msg.walk():
        if part.is_multipart():
            continue
        ctype = part.get_content_type()
        disposition = part.get_content_disposition()
        if ctype == "text/html" and disposition is None:
            html = part.get_content()
            for cid in re.findall(r'cid:([^"\'>\s]+)', html):
                print("html-cid: %s" % cid)
            print("html: %s" % html.replace("\r", "").replace("\n", "\\n"))
        elif ctype == "text/plain" and disposition is None:
            print("text: %s" % part.get_content().replace("\r", "").replace("\n", "\\n"))
        elif disposition == "inline":
            print("inline: %s %s" % (part["Content-ID"], hashlib.sha256(part.get_payload(decode=True)).hexdigest()))
        else:
            print("attachment: %s %s" % (part.get_filename(), hashlib.sha256(part.get_payload(decode=True)).hexdigest()))
    print("defects: %d" % sum(len(p.defects) for p in msg.walk()))


if __name__ == "__main__":
    main()
