#!/usr/bin/env python3
"""Independent checks of the customers' balance rebuild, on the DBF files alone.

recompute BEFORE AFTER WALKIN: recomputes, from the tables as they were, what the rebuild must write
(missing documents and charges of open credit invoices, running balances, settling dates, due dates,
counter-sale names, the customers' balances) and compares it with the tables after it.
atomic BEFORE EXPECTED KILLED: every customer's rows in KILLED equal its rows BEFORE or EXPECTED;
prints how many are of each kind.
"""
import sys
from datetime import timedelta
from decimal import ROUND_HALF_UP, Decimal

from dbfread import DBF

SETTLING = {"10", "05", "22", "04"}


def rows(folder, table):
    return [dict(r) for r in DBF(f"{folder}/{table}.dbf", encoding="cp1252", char_decode_errors="strict")]


def num(v):
    return Decimal(str(v)) if v is not None else Decimal(0)


def r2(v):
    return v.quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def strip(v):
    return (v or "").rstrip()


def document_amount(m, document_in_dollars):
    """A movement in the document's currency; a conversion is rounded to the centavo."""
    dollars = m["MONEDA"] == "D"
    if dollars == document_in_dollars:
        return num(m["MONTO"])
    if dollars:
        return r2(num(m["MONTO"]) * num(m["TIPOCAMBIO"]))
    return r2(num(m["MONTO"]) / num(m["TIPOCAMBIO"])) if num(m["TIPOCAMBIO"]) > 0 else num(m["MONTO"])


def open_due(due, applies):
    return due is None or due == applies


def recompute(before, after, walkin):
    clientes = rows(before, "Clientes")
    facturas = rows(before, "Facturas")
    docs = rows(before, "CxCDocs")
    movs = rows(before, "CuenxCob")
    names = {(strip(m["ALMACEN"]), m["TIPO"], strip(m["SERIE"]), strip(m["FOLIO"])): strip(m["NOMBRE"])
             for m in rows(before, "Mostrado")}
    inv_by_folio = {(f["SERIE"], f["FOLIO"]): f for f in facturas}
    expected_docs = [dict(d) for d in docs]
    expected_movs = [dict(m) for m in movs]
    expected_inv = {id(f): dict(f) for f in facturas}
    expected_cli = {}
    failures = []

    for c in clientes:
        key = c["CLAVE"]
        if not c["CREDITO"]:
            expected_cli[key] = num(c["SALDO"])
            continue
        dias = int(num(c["DIASCREDIT"]))
        mine = [d for d in expected_docs if d["CLIENTE"] == key]
        # Open credit invoices without their receivable document or charge get them.
        for f in facturas:
            if f["CLIENTE"] != key or f["STATUS"] != "A" or f["CONDICION"] != "R" or num(f["SALDO"]) <= 0:
                continue
            doc = next((d for d in mine if d["SERIE"] == f["SERIE"] and d["FOLIO"] == f["FOLIO"]), None)
            if doc is None:
                doc = {"TIPO": "f", "SERIE": f["SERIE"], "FOLIO": f["FOLIO"], "CLIENTE": key, "MONTO": f["TOTAL"],
                       "SALDO": f["SALDO"], "APLICA": f["FECHA"], "VENCE": None, "CONDICION": "R", "new": True}
                expected_docs.append(doc)
                mine.append(doc)
            else:
                doc["TIPO"] = "f"
                doc["CONDICION"] = doc["CONDICION"] or f["CONDICION"]
            first = next((m for m in expected_movs if (m["CLIENTE"], m["SERIE"], m["FOLIO"]) == (key, f["SERIE"], f["FOLIO"])), None)
            if first is None:
                expected_movs.append({"TIPO": "f", "SERIE": f["SERIE"], "FOLIO": f["FOLIO"], "CLIENTE": key,
                                      "CONCEPTO": "01", "MOVTO": "C", "APLICA": f["FECHA"], "VENCE": None,
                                      "MONTO": f["TOTAL"], "MONEDA": "", "TIPOCAMBIO": 0, "DOCUMENTO": "",
                                      "ALMACEN": "", "SALDO": f["TOTAL"], "new": True})
            else:
                first["TIPO"] = "f"
        total = Decimal(0)
        for d in mine:
            ms = [m for m in expected_movs if (m["CLIENTE"], m["SERIE"], m["FOLIO"]) == (key, d["SERIE"], d["FOLIO"])]
            ms.sort(key=lambda m: m["APLICA"])  # stable: equal dates stay in record order
            balance, last_date, last_concept = Decimal(0), None, ""
            dollars = strip(d.get("MONEDA")) == "D"
            rate = num(ms[0]["TIPOCAMBIO"]) if dollars and ms and num(ms[0]["TIPOCAMBIO"]) > 0 else Decimal(1)
            for m in ms:
                amount = document_amount(m, dollars)
                if m["MOVTO"] == "C":
                    balance += amount
                elif m["MOVTO"] == "A":
                    balance -= amount
                last_date, last_concept = m["APLICA"], strip(m["CONCEPTO"])
                if open_due(m["VENCE"], m["APLICA"]) and dias > 0:
                    m["VENCE"] = m["APLICA"] + timedelta(days=dias)
                if strip(m["CLIENTE"]) == walkin and not strip(m["DOCUMENTO"]):
                    m["DOCUMENTO"] = names.get((strip(m["ALMACEN"]), m["TIPO"].upper(), strip(m["SERIE"]), strip(m["FOLIO"])), "")
                m["SALDO"] = r2(balance)
            source = inv_by_folio.get((d["SERIE"], d["FOLIO"])) if d["TIPO"] == "f" else None
            if source is not None:
                e = expected_inv[id(source)]
                e["SALDO"] = r2(balance)
                e["FSALDO"] = last_date if balance == 0 and last_concept in SETTLING else None
                if e["CONDICION"] == "R" and open_due(e["FVENCE"], e["FECHA"]) and dias > 0:
                    e["FVENCE"] = e["FECHA"] + timedelta(days=dias)
                if open_due(d["VENCE"], d["APLICA"]) and dias > 0:
                    d["VENCE"] = e["FVENCE"]
            elif open_due(d["VENCE"], d["APLICA"]) and dias > 0:
                d["VENCE"] = d["APLICA"] + timedelta(days=dias)
            d["SALDO"] = r2(balance)
            total += r2(balance * rate) if dollars else balance
        expected_cli[key] = r2(total)

    def compare(table, expected, actual, fields, label):
        if len(expected) != len(actual):
            failures.append(f"{table}: {len(actual)} rows, expected {len(expected)}")
            return
        # Rows that were there keep their place; added ones are matched by their document.
        kept = [e for e in expected if not e.get("new")]
        added = sorted((e for e in expected if e.get("new")), key=label)
        pairs = list(zip(kept, actual)) + list(zip(added, sorted(actual[len(kept):], key=label)))
        for i, (e, a) in enumerate(pairs):
            for f in fields:
                ev, av = e[f], a[f]
                if f in ("SALDO", "MONTO"):
                    ev, av = num(ev), num(av)
                elif isinstance(ev, str) or isinstance(av, str):
                    ev, av = strip(ev), strip(av)
                if ev != av:
                    failures.append(f"{table} row {i + 1} ({label(a)}) {f}: {av!r}, expected {ev!r}")

    key_of = lambda r: f"{r['CLIENTE']} {strip(r['SERIE'])} {r['FOLIO']}"
    compare("CxCDocs", expected_docs, rows(after, "CxCDocs"), ["TIPO", "SERIE", "FOLIO", "CLIENTE", "SALDO", "VENCE", "MONTO"], key_of)
    compare("CuenxCob", expected_movs, rows(after, "CuenxCob"),
            ["TIPO", "SERIE", "FOLIO", "CLIENTE", "CONCEPTO", "MOVTO", "SALDO", "VENCE", "DOCUMENTO"], key_of)
    compare("Facturas", [expected_inv[id(f)] for f in facturas], rows(after, "Facturas"), ["SALDO", "FSALDO", "FVENCE"], key_of)
    for a in rows(after, "Clientes"):
        if num(a["SALDO"]) != expected_cli[a["CLAVE"]]:
            failures.append(f"Clientes {a['CLAVE']} SALDO: {a['SALDO']}, expected {expected_cli[a['CLAVE']]}")
    for f in failures[:40]:
        print(f)
    print(f"{len(clientes)} customers, {len(expected_docs)} documents, {len(expected_movs)} movements checked")
    return 1 if failures else 0


def by_customer(folder):
    """Every customer's rows of the four tables, as comparable tuples."""
    out = {}
    for c in rows(folder, "Clientes"):
        out.setdefault(c["CLAVE"], []).append(("Clientes", tuple(sorted(c.items()))))
    for table in ("CxCDocs", "CuenxCob", "Facturas"):
        for r in rows(folder, table):
            out.setdefault(r["CLIENTE"], []).append((table, tuple(sorted((k, str(v)) for k, v in r.items()))))
    return {k: sorted(v, key=str) for k, v in out.items()}


def atomic(before, expected, killed):
    b, e, k = by_customer(before), by_customer(expected), by_customer(killed)
    old = new = 0
    bad = []
    for key, got in k.items():
        if got == e.get(key):
            new += 1
        elif got == b.get(key):
            old += 1
        else:
            bad.append(key)
    print(f"new {new} old {old} torn {len(bad)} {' '.join(bad)}")
    return 1 if bad or new == 0 else 0


if __name__ == "__main__":
    if sys.argv[1] == "recompute":
        sys.exit(recompute(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(atomic(sys.argv[2], sys.argv[3], sys.argv[4]))
