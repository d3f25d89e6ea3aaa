#!/usr/bin/env python3
"""Reads and writes user files by their documented layout, independently of the program.

read PATH                                  prints the file's fields as JSON
write31 PATH PASSWORD LEVEL RIGHTS SELLER CASHIER [VERSION]
                                           writes an old-version file (plain password; RIGHTS is a
                                           comma-separated list of granted ids)
"""
import json
import struct
import sys

BANNER = b"Archivo de Control de Acceso de Usuarios "


def read(path):
    data = open(path, "rb").read()
    assert data[31:33] == b"\r\n" and data[33:74] == BANNER and data[77] == 0x1A, "header"
    version = data[74:77].decode("ascii")
    pos = 78

    def word():
        nonlocal pos
        (value,) = struct.unpack_from("<H", data, pos)
        pos += 2
        return value

    def take(n):
        nonlocal pos
        chunk = data[pos:pos + n]
        assert len(chunk) == n, "truncated"
        pos += n
        return chunk

    password = take(word()).decode("cp1252")
    level = word()
    count = word()
    flags = take(300)
    rights = [i + 1 for i in range(min(count, 300)) if flags[i] == 1]
    texts = [take(word()).decode("cp1252").replace(",", "") for _ in range(3)]
    signature = take(word()).hex() if pos < len(data) else ""
    return {"version": version, "password": password, "level": level, "count": count, "rights": rights,
            "warehouse": texts[0], "seller": texts[1], "cashier": texts[2], "signature": signature,
            "size": len(data), "end": pos}


def write_old(path, password, level, rights, seller, cashier, version="3.1"):
    granted = {int(r) for r in rights.split(",") if r}
    out = b"Otro programa - control      ".ljust(31) + b"\r\n" + BANNER + version.encode("ascii") + b"\x1a"
    pw = password.encode("cp1252")
    out += struct.pack("<H", len(pw)) + pw
    out += struct.pack("<HH", int(level), 300)
    out += bytes(1 if i in granted else 0 for i in range(1, 301))
    for text in ("", seller, cashier):
        t = (text + ",").encode("cp1252")
        out += struct.pack("<H", len(t)) + t
    open(path, "wb").write(out)


if __name__ == "__main__":
    if sys.argv[1] == "read":
        print(json.dumps(read(sys.argv[2])))
    elif sys.argv[1] == "write31":
        write_old(*sys.argv[2:])
    else:
        sys.exit("unknown command")
