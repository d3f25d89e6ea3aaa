#!/usr/bin/env python3
"""Recomputes every receivable balance from the movements alone, on the DBF files of FOLDER.

For each receivable document: its movements in date order (ties in record order), in the document's
currency (a dollar movement on a peso document at its own rate, rounded to the centavo); each
movement's SALDO is the running balance, the document's SALDO the final one, and so is its invoice's.
A customer with credit owes the sum of its documents in pesos (a dollar document at the rate of its
first movement). Movements without their document are reported. Exit code 1 on any difference.
"""
import sys
from collections import defaultdict
from decimal import ROUND_HALF_UP, Decimal

from dbfread import DBF


def rows(folder, table):
    return list(DBF(f"{folder}/{table}.dbf", encoding="cp1252", char_decode_errors="strict"))


def num(v):
    return Decimal(str(v)) if v is not None else Decimal(0)


def r2(v):
    return v.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def strip(v):
    return (v or "").rstrip()


def main(folder):
    failures = []
    docs = rows(folder, "CxCDocs")
    by_doc = defaultdict(list)
    for i, m in enumerate(rows(folder, "CuenxCob")):
        by_doc[(m["SERIE"], m["FOLIO"])].append((i, m))
    invoices = {(f["SERIE"], f["FOLIO"]): f for f in rows(folder, "Facturas")}
    owed = defaultdict(Decimal)
    seen = set()
    for d in docs:
        key = (d["SERIE"], d["FOLIO"])
        label = f"{strip(d['SERIE'])}-{strip(d['FOLIO'])}"
        if key in seen:
            failures.append(f"{label}: two receivable documents")
        seen.add(key)
        ms = sorted(by_doc.get(key, []), key=lambda p: (p[1]["APLICA"] is not None, p[1]["APLICA"] or "", p[0]))
        dollars = strip(d["MONEDA"]) == "D"
        rate = num(ms[0][1]["TIPOCAMBIO"]) if dollars and ms and num(ms[0][1]["TIPOCAMBIO"]) > 0 else Decimal(1)
        balance = Decimal(0)
        for _, m in ms:
            amount = num(m["MONTO"])
            if (strip(m["MONEDA"]) == "D") != dollars:
                tc = num(m["TIPOCAMBIO"])
                if strip(m["MONEDA"]) == "D":
                    amount = r2(amount * tc)
                elif tc > 0:
                    amount = r2(amount / tc)
            if m["MOVTO"] == "C":
                balance += amount
            elif m["MOVTO"] == "A":
                balance -= amount
            if num(m["SALDO"]) != r2(balance):
                failures.append(f"{label} movement {strip(m['CONCEPTO'])} {m['APLICA']}: SALDO {m['SALDO']}, expected {r2(balance)}")
        if num(d["SALDO"]) != r2(balance):
            failures.append(f"{label}: CxCDocs.SALDO {d['SALDO']}, expected {r2(balance)}")
        if d["TIPO"] == "f" and key in invoices and num(invoices[key]["SALDO"]) != r2(balance):
            failures.append(f"{label}: Facturas.SALDO {invoices[key]['SALDO']}, expected {r2(balance)}")
        owed[d["CLIENTE"]] += r2(balance * rate) if dollars else balance
    for key in by_doc:
        if key not in seen:
            failures.append(f"{strip(key[0])}-{strip(key[1])}: movements without their document")
    customers = 0
    for c in rows(folder, "Clientes"):
        if not c["CREDITO"]:
            continue
        customers += 1
        if num(c["SALDO"]) != r2(owed[c["CLAVE"]]):
            failures.append(f"customer {c['CLAVE']}: SALDO {c['SALDO']}, expected {r2(owed[c['CLAVE']])}")
    for f in failures[:40]:
        print(f)
    print(f"{len(docs)} documents, {sum(len(v) for v in by_doc.values())} movements, {customers} customers with credit checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
