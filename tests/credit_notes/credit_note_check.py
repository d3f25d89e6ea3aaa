#!/usr/bin/env python3
"""Reads the credit-note tables of a company folder with dbfread, apart from the program.

  dump FOLDER SERIE FOLIO   prints the rows one note wrote (its header, CFDI row, cash row, lines with
                            their taxes, document taxes, movement) and its invoice, one line a row
  check FOLDER FIRST        every note whole, no row without its note, the notes' folios consecutive
                            from FIRST and Params.FOLNOTACRD the last of them, and each invoice's credit
                            totals the sums of its notes in force

Exit code 1 with the problems listed when a check fails.
"""
import sys
from collections import defaultdict
from decimal import Decimal
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "invoices"))
from invoice_save_check import key, n, rows, s  # noqa: E402


def d(v):
    return Decimal(str(v)) if v is not None else Decimal(0)


def dump(folder, serie, folio):
    k = (serie, folio)
    out = []
    note = None
    for r in rows(folder, "NotaCred"):
        if key(r) == k:
            note = r
            out.append(
                f"NotaCred {s(r['TIPO'])} {n(r['DESCUENTO'])} {s(r['STATUS'])} cli={s(r['CLIENTE'])} "
                f"{s(r['MONEDA'])} tc={n(r['TIPOCAMBIO'])} docto={s(r['DOCTOSERIE'])}-{s(r['DOCTOFOLIO'])} "
                f"{s(r['DOCTOTIPO'])}{s(r['DOCTOCONDI'])} costo={n(r['SUBTCOST'])} subtotal={n(r['SUBTOTAL'])} "
                f"ivatasa={n(r['IVATASA'])} iva={n(r['IVA'])} total={n(r['TOTAL'])} cfd={s(r['CFDTIPO'])}"
                f"{s(r['COMPROBANT'])}{s(r['CFDDOCTO'])} apl={n(r['APLFACTURA'])}/{n(r['APLCLIENTE'])}/"
                f"{'mov' if d(r['APLMOVTO']) > 0 else '-'} canc={s(r['USUACANCEL'])}:{s(r['COMCANCELA'])}")
    for r in rows(folder, "CFDDocs"):
        if key(r) == k and s(r["COMPROBANT"]) == "E":
            out.append(f"CFDDocs {s(r['MONEDA'])} {s(r['METODOPAGO'])} {s(r['USOCFDI'])} "
                       f"rel={s(r['FOLFISTREL'])}:{s(r['FOLFISREL'])}")
    for r in rows(folder, "CajaPago"):
        if key(r) == k and s(r["TIPODOC"]) == "R":
            out.append(f"CajaPago {s(r['CONCEPTO'])} monto={n(r['MONTO'])} total={n(r['TOTAL'])} "
                       f"{s(r['STATUS'])}")
    taxes = defaultdict(list)
    for r in rows(folder, "ImpParts"):
        if key(r) == k and s(r["DOCUMENTO"]) == "N":
            taxes[s(r["PARTIDA"])].append(f"{s(r['TRASLRETEN'])}{s(r['CLAVE'])}@{n(r['TASA'])}:"
                                          f"{n(r['BASE'])}={n(r['MONTO'])}")
    for r in rows(folder, "NCredPar"):
        if key(r) == k:
            out.append(f"NCredPar {s(r['PARTIDA'])} {s(r['CVEPROSER'])} {s(r['UNIMEDCVE'])} "
                       f"{n(r['CANTIDAD'])} x {n(r['PRECIO'])} iva={n(r['IVA'])} costo={n(r['COSTO'])} "
                       f"{s(r['DESCRIP'])} [{' '.join(taxes[s(r['PARTIDA'])])}]")
    for r in rows(folder, "ImpDoctos"):
        if key(r) == k and s(r["DOCUMENTO"]) == "N":
            out.append(f"ImpDoctos {s(r['TRASLRETEN'])}{s(r['CLAVE'])}@{n(r['TASA'])}:"
                       f"{n(r['BASE'])}={n(r['MONTO'])}")
    if note is not None:
        inv = (s(note["DOCTOSERIE"]), s(note["DOCTOFOLIO"]))
        for r in rows(folder, "Facturas"):
            if key(r) == inv:
                out.append(f"Facturas nc={s(r['NOTACREDIT'])} ncred={n(r['NCRED_COST'])}/{n(r['NCRED_SUBT'])}/"
                           f"{n(r['NCRED_IVA'])}/{n(r['NCRED_TOT'])} util={n(r['UTILIDAD_M'])} "
                           f"saldo={n(r['SALDO'])}")
        for r in rows(folder, "CuenxCob"):
            if key(r) == inv and s(r["DOCUMENTO"]) == serie + folio:
                out.append(f"CuenxCob {s(r['CONCEPTO'])} {s(r['MOVTO'])} monto={n(r['MONTO'])} "
                           f"saldo={n(r['SALDO'])} ref={s(r['REFERENCIA'])}")
    print("\n".join(out))
    return 0


def check(folder, first):
    problems = []
    notes = {}
    for r in rows(folder, "NotaCred"):
        if key(r) in notes:
            problems.append(f"{key(r)}: two note rows")
        notes[key(r)] = r

    def owned(table, kind_field=None, kind=None):
        by = defaultdict(list)
        for r in rows(folder, table):
            if kind_field and s(r[kind_field]) != kind:
                continue
            by[key(r)].append(r)
            if key(r) not in notes:
                problems.append(f"{table} {key(r)}: row without its note")
        return by

    cfd = defaultdict(list)
    for r in rows(folder, "CFDDocs"):
        if s(r["COMPROBANT"]) == "E":
            cfd[key(r)].append(r)
            if key(r) not in notes:
                problems.append(f"CFDDocs {key(r)}: row without its note")
    cash = owned("CajaPago", "TIPODOC", "R")
    lines = owned("NCredPar")
    line_taxes = owned("ImpParts", "DOCUMENTO", "N")
    doc_taxes = owned("ImpDoctos", "DOCUMENTO", "N")
    moves = defaultdict(list)
    for m in rows(folder, "CuenxCob"):
        if s(m["CONCEPTO"]) in ("52", "11"):
            moves[s(m["DOCUMENTO"])].append(m)

    credited = defaultdict(lambda: [Decimal(0)] * 4)
    for k, r in notes.items():
        label = "-".join(k)
        if len(cfd[k]) != 1:
            problems.append(f"{label}: {len(cfd[k])} CFDDocs rows")
        if len(cash[k]) != 1:
            problems.append(f"{label}: {len(cash[k])} cash rows")
        if not lines[k]:
            problems.append(f"{label}: no lines")
        if {s(p["PARTIDA"]) for p in lines[k]} != {s(t["PARTIDA"]) for t in line_taxes[k]}:
            problems.append(f"{label}: lines and line taxes differ")
        if not doc_taxes[k]:
            problems.append(f"{label}: no document taxes")
        amount = sum((d(p["CANTIDAD"]) * d(p["PRECIO"])).quantize(Decimal("0.01")) for p in lines[k])
        if abs(amount - d(r["SUBTOTAL"])) > Decimal("0.01") * len(lines[k]):
            problems.append(f"{label}: lines {amount} but SUBTOTAL {d(r['SUBTOTAL'])}")
        moved = len(moves[label.replace("-", "")])
        if (d(r["APLMOVTO"]) > 0) != (moved >= 1):
            problems.append(f"{label}: APLMOVTO {r['APLMOVTO']} but {moved} movements")
        if s(r["STATUS"]) == "A":
            c = credited[(s(r["DOCTOSERIE"]), s(r["DOCTOFOLIO"]))]
            for i, f in enumerate(("SUBTCOST", "SUBTOTAL", "IVA", "TOTAL")):
                c[i] += d(r[f])
    for f in rows(folder, "Facturas"):
        got = [d(f[x]) for x in ("NCRED_COST", "NCRED_SUBT", "NCRED_IVA", "NCRED_TOT")]
        want = credited.get(key(f), [Decimal(0)] * 4)
        if got != want:
            problems.append(f"invoice {key(f)}: credit totals {got} but its notes sum {want}")

    folios = sorted(int(k[1]) for k in notes)
    if folios != list(range(first, first + len(folios))):
        problems.append(f"folios not consecutive from {first}: {folios}")
    last = int(s(rows(folder, "Params")[0]["FOLNOTACRD"]) or "0")
    if last != (folios[-1] if folios else first - 1):
        problems.append(f"FOLNOTACRD {last} for folios {folios}")
    for p in problems:
        print(p)
    print(f"{len(notes)} notes")
    return 1 if problems else 0


if __name__ == "__main__":
    if sys.argv[1] == "dump":
        sys.exit(dump(sys.argv[2], sys.argv[3], sys.argv[4]))
    sys.exit(check(sys.argv[2], int(sys.argv[3])))
