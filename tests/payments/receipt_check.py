#!/usr/bin/env python3
"""Reads the payment-receipt tables of a company folder with dbfread, apart from the program.

  dump FOLDER SERIE FOLIO   prints the rows one receipt wrote (header, CFDI row, payments, paid
                            documents, their tax rows, movements) and each paid invoice, one line a row
  check FOLDER FIRST        every receipt whole, no row without its receipt, the receipts' folios
                            consecutive from FIRST and Params.FOLCFDPAGO the last of them; each paid
                            invoice's PAGONUM the count of its payments in force (a substitute of a
                            receipt still in force pays nothing yet), its installments distinct and
                            1..n while none was cancelled, its SALDO its TOTAL less what they paid, each receipt's
                            movements on it what the receipt paid, and nothing for a cancelled one

Exit code 1 with the problems listed when a check fails.
"""
import sys
from collections import defaultdict
from decimal import Decimal
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "invoices"))
sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "credit_notes"))
from credit_note_check import d  # noqa: E402
from invoice_save_check import key, n, rows, s  # noqa: E402


def dump(folder, serie, folio):
    k = (serie, folio)
    doc = serie + folio
    out = []
    for r in rows(folder, "FacPagos"):
        if key(r) == k:
            out.append(f"FacPagos {s(r['CFDVERSION'])} cli={s(r['CLIENTE'])} {s(r['MONEDA'])} "
                       f"total={n(r['TOTAL'])} {s(r['STATUS'])} cfd={s(r['COMPROBANT'])}{s(r['CFDDOCTO'])}")
    for r in rows(folder, "CFDDocs"):
        if key(r) == k and s(r["COMPROBANT"]) == "P":
            out.append(f"CFDDocs {s(r['CFDDOCTO'])} {s(r['USOCFDI'])}")
    for r in rows(folder, "CFDPagos"):
        if key(r) == k:
            out.append(f"CFDPagos [{r['PAGO']}] {s(r['FORMAPAGOP'])} {s(r['MONEDAP'])} tc={n(r['TIPCAMBIOP'])} "
                       f"monto={n(r['MONTO'])} op={s(r['NUMOPER'])} ben={s(r['RFCEMICBEN'])}:"
                       f"{s(r['CTABENEFIC'])} {s(r['STATUS'])}")
    for r in rows(folder, "CFDPgRel"):
        if key(r) == k:
            out.append(f"CFDPgRel [{r['PAGO']}] {s(r['RELSERIE'])}-{s(r['RELFOLIO'])} {s(r['MONEDA'])} "
                       f"tc={n(r['TIPOCAMBIO'])} {s(r['METODOPAGO'])} #{n(r['PARCIALIDD'])} "
                       f"ant={n(r['SALDOANT'])} pagado={n(r['PAGADO'])} insol={n(r['SALDOINSOL'])}")
    for r in rows(folder, "CFDPRImp"):
        if key(r) == k:
            out.append(f"CFDPRImp [{r['PAGO']}] #{n(r['PARCIALIDD'])} {s(r['FOLFISCAL'])[-6:]} "
                       f"{s(r['TRASLRETEN'])}{s(r['FEDLOC'])}{s(r['CLAVE'])}@{n(r['TASA'])}{s(r['FACTOR'])}:"
                       f"{n(r['BASE'])}={n(r['MONTO'])}")
    for r in rows(folder, "CuenxCob"):
        if s(r["DOCUMENTO"]) == doc:
            out.append(f"CuenxCob {s(r['SERIE'])}-{s(r['FOLIO'])} {s(r['TIPO'])} {s(r['CONCEPTO'])} "
                       f"{s(r['MOVTO'])} monto={n(r['MONTO'])} saldo={n(r['SALDO'])} {s(r['REFERENCIA'])} "
                       f"{s(r['COMENTARIO'])}")
    paid = {(s(r["RELSERIE"]), s(r["RELFOLIO"])) for r in rows(folder, "CFDPgRel") if key(r) == k}
    for f in rows(folder, "Facturas"):
        if key(f) in paid:
            out.append(f"Facturas {s(f['SERIE'])}-{s(f['FOLIO'])} saldo={n(f['SALDO'])} pagonum={n(f['PAGONUM'])}")
    print("\n".join(out))
    return 0


def check(folder, first):
    problems = []
    receipts = {key(r): r for r in rows(folder, "FacPagos")}
    cfd = {key(r) for r in rows(folder, "CFDDocs") if s(r["COMPROBANT"]) == "P"}
    payments = defaultdict(dict)
    for r in rows(folder, "CFDPagos"):
        payments[key(r)][r["PAGO"]] = r
    related = defaultdict(list)
    for r in rows(folder, "CFDPgRel"):
        related[(key(r), r["PAGO"])].append(r)
    taxes = defaultdict(int)
    for r in rows(folder, "CFDPRImp"):
        taxes[(key(r), r["PAGO"], s(r["FOLFISCAL"]))] += 1

    for k, r in receipts.items():
        if k not in cfd:
            problems.append(f"receipt {k} without its CFDI row")
        if not payments[k]:
            problems.append(f"receipt {k} without payments")
        for pago, p in payments[k].items():
            rel = related[(k, pago)]
            if not rel:
                problems.append(f"receipt {k} payment [{pago}] pays nothing")
            if all(s(x["MONEDA"]) == s(p["MONEDAP"]) for x in rel):
                if sum(d(x["PAGADO"]) for x in rel) != d(p["MONTO"]):
                    problems.append(f"receipt {k} payment [{pago}]: MONTO {p['MONTO']} is not its documents' sum")
            for x in rel:
                if d(x["SALDOANT"]) - d(x["PAGADO"]) != d(x["SALDOINSOL"]):
                    problems.append(f"receipt {k} [{pago}] {s(x['RELFOLIO'])}: balances do not add up")
                if taxes[(k, pago, s(x["FOLFISCAL"]))] == 0:
                    problems.append(f"receipt {k} [{pago}] {s(x['RELFOLIO'])}: no tax rows")
    for k in cfd:
        if k not in receipts:
            problems.append(f"CFDI row {k} without its receipt")
    for k in payments:
        if payments[k] and k not in receipts:
            problems.append(f"payment rows {k} without their receipt")
    for (k, _pago) in related:
        if k not in receipts:
            problems.append(f"paid documents {k} without their receipt")

    folios = sorted(int(f) for (_serie, f) in receipts)
    if folios and folios != list(range(first, first + len(folios))):
        problems.append(f"receipt folios {folios} are not consecutive from {first}")
    params = rows(folder, "Params")[0]
    last = int(s(params["FOLCFDPAGO"]) or 0)
    if last != (folios[-1] if folios else first - 1):
        problems.append(f"FOLCFDPAGO is {last}, the last receipt {folios[-1] if folios else None}")

    # A substitute (related 04) of a receipt still in force applies nothing until that receipt is
    # cancelled.
    stamped = {}
    relation = {}
    for r in rows(folder, "CFDDocs"):
        if s(r["COMPROBANT"]) == "P":
            if s(r["FOLFISCAL"]):
                stamped[s(r["FOLFISCAL"])] = key(r)
            relation[key(r)] = (s(r["FOLFISTREL"]), s(r["FOLFISREL"]))

    def waits(k):
        kind, uuid = relation.get(k, ("", ""))
        old = stamped.get(uuid)
        return kind == "04" and old in receipts and s(receipts[old]["STATUS"]) == "A"

    # The payments in force of every invoice, in receipt and payment order.
    paid = defaultdict(list)
    for k in sorted(receipts):
        if s(receipts[k]["STATUS"]) != "A" or waits(k):
            continue
        for pago in sorted(payments[k]):
            for x in related[(k, pago)]:
                paid[(s(x["RELSERIE"]), s(x["RELFOLIO"]))].append((k, x))
    ever = defaultdict(int)
    for (k, _pago), rel in related.items():
        if k in receipts:
            for x in rel:
                ever[(s(x["RELSERIE"]), s(x["RELFOLIO"]))] += 1
    movements = defaultdict(Decimal)
    for m in rows(folder, "CuenxCob"):
        sign = -1 if s(m["MOVTO"]) == "A" else 1 if s(m["MOVTO"]) == "C" else 0
        movements[(s(m["SERIE"]), s(m["FOLIO"]), s(m["DOCUMENTO"]))] += sign * d(m["MONTO"])
    docs = {key(r) for r in rows(folder, "CxCDocs")}
    for f in rows(folder, "Facturas"):
        fk = key(f)
        mine = paid.get(fk, [])
        if int(d(f["PAGONUM"])) != len(mine):
            problems.append(f"invoice {fk}: PAGONUM {f['PAGONUM']}, {len(mine)} payments in force")
        numbers = [int(d(x["PARCIALIDD"])) for _k, x in mine]
        # Installments in force are distinct (a substitute keeps the one of the receipt it replaced, so
        # they need not follow the receipts' order); 1..n exactly while no receipt that paid the
        # invoice was cancelled.
        if sorted(numbers) != sorted(set(numbers)) or (
            ever[fk] == len(mine) and sorted(numbers) != list(range(1, len(mine) + 1))
        ):
            problems.append(f"invoice {fk}: installments {numbers}")
        if (mine or ever[fk]) and d(f["SALDO"]) != d(f["TOTAL"]) - sum(d(x["PAGADO"]) for _k, x in mine):
            problems.append(f"invoice {fk}: SALDO {f['SALDO']} is not TOTAL less its payments")
        if fk in docs:
            by_receipt = defaultdict(Decimal)
            for k, x in mine:
                by_receipt[k[0] + k[1]] += d(x["PAGADO"])
            for doc, amount in by_receipt.items():
                if movements[(fk[0], fk[1], doc)] != -amount:
                    problems.append(f"invoice {fk}: the movements of receipt {doc} are not its payments")
            for k, r in receipts.items():
                if (s(r["STATUS"]) != "A" or waits(k)) and movements[(fk[0], fk[1], k[0] + k[1])] != 0:
                    problems.append(f"invoice {fk}: cancelled receipt {k} still moves its balance")
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        sys.exit(dump(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(check(sys.argv[2], int(sys.argv[3])))
