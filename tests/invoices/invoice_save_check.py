#!/ usr / bin / env python3
"""Reads the invoice tables of a company folder with dbfread, apart from the program.

  dump FOLDER            prints the rows a save writes, one line a row, for a test to compare
  check FOLDER FIRST     every invoice whole, no row without its invoice, the folios of series "A"
                         consecutive from FIRST, and Params.FOLFACTURA the last of them

Exit code 1 with the problems listed when a check fails.
"""
import sys
from collections import defaultdict
from decimal import Decimal

from dbfread import DBF


def rows(folder, table):
    return [r for r in DBF(f"{folder}/{table}.dbf", encoding="cp1252", char_decode_errors="strict")]


def s(v):
    return (v or "").rstrip() if isinstance(v, str) or v is None else str(v)


def n(v):
    if v is None:
        return "0"
    t = format(Decimal(str(v)), "f")
    return t.rstrip("0").rstrip(".") if "." in t else t


def key(r):
    return (s(r["SERIE"]), s(r["FOLIO"]))


def dump(folder):
    out = []
    for f in rows(folder, "Facturas"):
        out.append(f"Facturas {s(f['SERIE'])}-{s(f['FOLIO'])} {s(f['CLIENTE'])} {s(f['CONDICION'])} "
                   f"{s(f['STATUS'])} {s(f['MONEDA'])} total={n(f['TOTAL'])} saldo={n(f['SALDO'])} "
                   f"caja={n(f['CAJAPAGO'])}")
    for p in rows(folder, "FactPar"):
        out.append(f"FactPar {s(p['SERIE'])}-{s(p['FOLIO'])} {s(p['PARTIDA'])} {s(p['CVEPROSER'])} "
                   f"{s(p['UNIMEDCVE'])} {n(p['CANTIDAD'])} x {n(p['PRECIO'])} iva={n(p['IVA'])} "
                   f"{s(p['DESCRIP'])}")
    for c in rows(folder, "CajaPago"):
        out.append(f"CajaPago {s(c['TIPODOC'])} {s(c['SERIE'])}-{s(c['FOLIO'])} {s(c['CONCEPTO'])} "
                   f"autoriza={s(c['AUTORIZA'])} monto={n(c['MONTO'])} total={n(c['TOTAL'])}")
    for d in rows(folder, "CxCDocs"):
        out.append(f"CxCDocs {s(d['TIPO'])} {s(d['SERIE'])}-{s(d['FOLIO'])} {s(d['CLIENTE'])} "
                   f"{s(d['MONEDA'])} monto={n(d['MONTO'])} saldo={n(d['SALDO'])}")
    for m in rows(folder, "CuenxCob"):
        out.append(f"CuenxCob {s(m['TIPO'])} {s(m['SERIE'])}-{s(m['FOLIO'])} {s(m['CLIENTE'])} "
                   f"{s(m['CONCEPTO'])} {s(m['MOVTO'])} monto={n(m['MONTO'])} saldo={n(m['SALDO'])}")
    for c in rows(folder, "Clientes"):
        out.append(f"Clientes {s(c['CLAVE'])} saldo={n(c['SALDO'])}")
    for t in rows(folder, "CFDRtLoc"):
        out.append(f"CFDRtLoc {s(t['SERIE'])}-{s(t['FOLIO'])} {s(t['TIPO'])} {s(t['DESCRIP'])} "
                   f"{n(t['PORCENT'])} {n(t['MONTO'])}")
    for m in rows(folder, "Mostrado"):
        out.append(f"Mostrado {s(m['TIPO'])} {s(m['SERIE'])}-{s(m['FOLIO'])} {s(m['NOMBRE'])}")
    print("\n".join(out))
    return 0


def check(folder, first):
    problems = []
    invoices = {}
    for f in rows(folder, "Facturas"):
        k = key(f)
        if k in invoices:
            problems.append(f"{k}: two invoice rows")
        invoices[k] = f
    customers = {s(c["CLAVE"]): c for c in rows(folder, "Clientes")}

    def owned(table, kind_field=None, kind=None):
        by = defaultdict(list)
        for r in rows(folder, table):
            if kind_field and s(r[kind_field]) != kind:
                continue
            by[key(r)].append(r)
            if key(r) not in invoices:
                problems.append(f"{table} {key(r)}: row without its invoice")
        return by

    cfd = owned("CFDDocs")
    cash = owned("CajaPago", "TIPODOC", "f")
    lines = owned("FactPar")
    line_taxes = owned("ImpParts", "DOCUMENTO", "F")
    doc_taxes = owned("ImpDoctos", "DOCUMENTO", "F")
    docs = owned("CxCDocs", "TIPO", "f")
    moves = owned("CuenxCob", "TIPO", "f")
    owned("CFDRtLoc")
    owned("CFDINE")
    owned("Mostrado", "TIPO", "F")

    for k, f in invoices.items():
        label = "-".join(k)
        if len(cfd[k]) != 1:
            problems.append(f"{label}: {len(cfd[k])} CFDDocs rows")
        if len(cash[k]) != 1:
            problems.append(f"{label}: {len(cash[k])} cash rows")
        if not lines[k]:
            problems.append(f"{label}: no lines")
        partidas = {s(p["PARTIDA"]) for p in lines[k]}
        taxed = {s(t["PARTIDA"]) for t in line_taxes[k]}
        if partidas != taxed:
            problems.append(f"{label}: lines {sorted(partidas)} but line taxes {sorted(taxed)}")
        if not doc_taxes[k]:
            problems.append(f"{label}: no document taxes")
        c = customers.get(s(f["CLIENTE"]))
        credit = s(f["CONDICION"]) == "R" and c is not None and bool(c["CREDITO"])
        if credit != (len(docs[k]) == 1) or (credit and not moves[k]):
            problems.append(f"{label}: receivable rows {len(docs[k])}/{len(moves[k])} for credit={credit}")

    folios = sorted(int(k[1]) for k in invoices if k[0] == "A")
    if folios != list(range(first, first + len(folios))):
        problems.append(f"folios not consecutive from {first}: {folios}")
    params = rows(folder, "Params")[0]
    last = int(s(params["FOLFACTURA"]) or "0")
    if folios and last != folios[-1]:
        problems.append(f"FOLFACTURA {last} but the last folio is {folios[-1]}")
    if not folios and last != first - 1:
        problems.append(f"FOLFACTURA {last} with no invoice")
    for p in problems:
        print(p)
    print(f"{len(invoices)} invoices")
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        sys.exit(dump(sys.argv[2]))
    sys.exit(check(sys.argv[2], int(sys.argv[3])))
