#!/usr/bin/env python3
"""Reads the transfer tables of a company folder with dbfread, apart from the program.

  dump FOLDER SERIE FOLIO   prints the rows one transfer wrote (its header, CFDI row, shipping
                            address and lines), one line a row
  check FOLDER FIRST        every transfer whole (one CFDI row, its lines numbered from 1), no line,
                            CFDI row or address without its transfer, the folios consecutive from
                            FIRST and Params.FOLTRASLAD the last of them

Exit code 1 with the problems listed when a check fails.
"""
import sys
from collections import defaultdict
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "invoices"))
from invoice_save_check import key, n, rows, s  # noqa: E402


def dump(folder, serie, folio):
    k = (serie, folio)
    out = []
    for r in rows(folder, "Traslado"):
        if key(r) == k:
            out.append(
                f"Traslado {s(r['STATUS'])} cli={s(r['CLIENTE'])} {s(r['FECHA'])} {s(r['MONEDA'])} "
                f"v={s(r['CFDVERSION'])} docto={s(r['DOCTOTIPO'])}:{s(r['DOCTOSERIE'])}-{s(r['DOCTOFOLIO'])} "
                f"cfd={s(r['CFDTIPO'])}{s(r['COMPROBANT'])}{s(r['CFDDOCTO'])} uso={s(r['USOCFDI'])} "
                f"rel={s(r['FOLFISTREL'])}:{s(r['FOLFISREL'])} com={s(r['COMENTARIO'])} "
                f"canc={s(r['USUACANCEL'])}:{s(r['COMCANCELA'])}")
    for r in rows(folder, "CFDDocs"):
        if key(r) == k and s(r["COMPROBANT"]) == "T":
            out.append(f"CFDDocs {s(r['MONEDA'])} {s(r['USOCFDI'])} rel={s(r['FOLFISTREL'])}:{s(r['FOLFISREL'])}")
    for r in rows(folder, "Direccns"):
        if key(r) == k and s(r["TIPO"]) == "T":
            out.append(f"Direccns {s(r['CALLE'])} {s(r['CODPOSTAL'])}")
    for r in rows(folder, "TrasPar"):
        if key(r) == k:
            out.append(f"TrasPar {s(r['PARTIDA'])} {s(r['CODIGO'])} {n(r['CANTIDAD'])} {s(r['UNIMEDIDA'])} "
                       f"{s(r['CVEPROSER'])} {s(r['UNIMEDCVE'])} {s(r['DESCRIP'])}")
    print("\n".join(out))
    return 0


def check(folder, first):
    problems = []
    transfers = {}
    for r in rows(folder, "Traslado"):
        if key(r) in transfers:
            problems.append(f"{key(r)}: two transfer rows")
        transfers[key(r)] = r

    def owned(table, kind_field=None, kind=None):
        by = defaultdict(list)
        for r in rows(folder, table):
            if kind_field and s(r[kind_field]) != kind:
                continue
            by[key(r)].append(r)
            if key(r) not in transfers:
                problems.append(f"{table} {key(r)}: row without its transfer")
        return by

    cfd = owned("CFDDocs", "COMPROBANT", "T")
    lines = owned("TrasPar")
    owned("Direccns", "TIPO", "T")
    for k, r in transfers.items():
        label = "-".join(k)
        if len(cfd[k]) != 1:
            problems.append(f"{label}: {len(cfd[k])} CFDDocs rows")
        numbers = [s(p["PARTIDA"]) for p in lines[k]]
        if numbers != [f"{i:05d}" for i in range(1, len(numbers) + 1)] or not numbers:
            problems.append(f"{label}: lines {numbers}")
        if s(r["STATUS"]) not in ("A", "C"):
            problems.append(f"{label}: status {s(r['STATUS'])!r}")

    folios = sorted(int(k[1]) for k in transfers)
    if folios != list(range(first, first + len(folios))):
        problems.append(f"folios not consecutive from {first}: {folios}")
    last = int(s(rows(folder, "Params")[0]["FOLTRASLAD"]) or "0")
    if last != (folios[-1] if folios else first - 1):
        problems.append(f"FOLTRASLAD {last} for folios {folios}")
    for p in problems:
        print(p)
    print(f"{len(transfers)} transfers")
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        sys.exit(dump(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(check(sys.argv[2], int(sys.argv[3])))
