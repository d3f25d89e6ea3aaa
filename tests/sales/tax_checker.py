#!/usr/bin/env python3
"""Independent check of sales-document amounts.

Reads the cases a test wrote (inputs, the engine's results and the expected figures), recomputes every
line and total with Python's decimal module (halves rounded away from zero), and checks:
  * the engine's results equal the recomputed ones, field by field;
  * the expected figures of each case equal the recomputed ones;
  * the SAT rules for CFDI amounts: each transferred or withheld amount lies within the bounds of
    Base x Tasa, and Total = SubTotal - Descuento + transferred - withheld.
Prints one line per failure and exits 1 when there is any.
"""
import json
import sys
from decimal import Decimal as D, ROUND_HALF_UP, ROUND_FLOOR, ROUND_CEILING, getcontext

getcontext().prec = 60


def r(x, n):
    return x.quantize(D(1).scaleb(-n), rounding=ROUND_HALF_UP)


def compute(case):
    s = case["settings"]
    doc = case["doc"]
    inc = doc["inc"]
    mode = doc["tipoDescuento"]
    cfdi = s["version"] in ("CFDV4.0", "CFDV3.3", "CFDV3", "CFDV3.2")
    lines, taxes = [], []  # taxes: [kind, clave, factor, tasa, base, monto] in order of first use
    exenta = D(0)

    def merge(kind, clave, factor, tasa, base, monto):
        for t in taxes:
            if t[0] == kind and t[1] == clave and t[2] == factor and r(t[3], 6) == r(tasa, 6):
                t[4] += base
                t[5] += monto
                return
        taxes.append([kind, clave, factor, tasa, base, monto])

    subtotal = cost = discounts = ish_sum = iva_sum = ieps_sum = isr_ret = iva_ret = D(0)
    for ln in case["lines"]:
        if not ln["codigo"].strip():
            lines.append(None)
            continue
        q, p = D(ln["cantidad"]), r(D(ln["precio"]), 6)
        iva, ieps, ish = D(ln["iva"]), D(ln["ieps"]), D(ln["ish"])
        ret_iva, ret_isr, cuota = D(ln["retIva"]), D(ln["retIsr"]), D(ln["cuota"])
        g = r(q * p, 6)
        e24 = r(q * cuota, 6)
        e26 = r(q * D(ln["descuento"]), 2) if mode == 2 else r(g * D(ln["descuento"]) / 100, 2)
        n = r(g - e26 - e24, 6)
        e23 = D(0) if ln["exento"] else r(n * iva / 100, 6)
        if ln["exento"]:
            exenta += g
        e27, e28 = r(n * ish / 100, 6), r(n * ret_isr / 100, 6)
        e29, e30 = r(n * ret_iva / 100, 6), r(n * ieps, 6)
        # the line's taxes, in the order the engine builds them
        rates = []
        if ish:
            rates.append(("T", "ISH", "T", ish / 100))
        if ret_isr:
            rates.append(("R", "001", "T", ret_isr / 100))
        if ret_iva:
            rates.append(("R", "002", "T", ret_iva / 100))
        if ieps:
            rates.append(("T", "003", "T", ieps))
        rates.append(("T", "002", "E", D(0)) if ln["exento"] else ("T", "002", "T", iva / 100))
        line_taxes = [(k, c, f, t, r(n, 2), r(n * t, 6)) for (k, c, f, t) in rates]
        np = p
        if inc:
            if not ln["exento"]:
                np = p + p * iva / 100 + p * ish / 100 - p * ret_isr / 100 - p * ret_iva / 100 + p * ieps
            g = g + e23 + e27 - e28 - e29 + e30
        e15 = r(g, 6)
        lines.append({"e14": np, "e15": e15, "e23": e23, "e24": e24, "e26": e26, "e27": e27, "e28": e28,
                      "e29": e29, "e30": e30, "taxes": line_taxes})
        c = r(D(ln.get("costo", "0")) * q, 2)
        if c > 0:
            cost += c
        subtotal += e15
        for t in line_taxes:
            merge(*t)
        ieps_sum += e30
        discounts += e26
        ish_sum += e27
        iva_sum += e23
        isr_ret += r(e28, 2)
        iva_ret += r(e29, 2)
    d1 = discounts if cfdi else D(0)
    ns = r(subtotal - r(d1, 2), 2)
    total = ns
    iva_field, ieps_field, ish_field = r(iva_sum, 2), r(ieps_sum, 2), r(ish_sum, 2)
    if not inc:
        if s["multi"]:
            tras = sum((r(t[5], 2) for t in taxes if t[0] == "T"), D(0))
            ret = sum((r(t[5], 2) for t in taxes if t[0] == "R"), D(0))
            total = total + tras - ret
        else:
            total = total + iva_field + ieps_field + ish_field - isr_ret - iva_ret
    return {
        "subtotal": r(subtotal, 2), "descuentos": d1, "subtotalNeto": ns, "iva": iva_field,
        "ieps": ieps_field, "ish": ish_field, "isrRetenido": isr_ret, "ivaRetenido": iva_ret,
        "total": total, "ventaExenta": exenta, "lines": lines, "taxes": taxes,
    }


def check(case, fail):
    name = case["name"]
    mine = compute(case)
    eng = case["engine"]
    for k in ("subtotal", "descuentos", "subtotalNeto", "iva", "ieps", "ish", "isrRetenido", "ivaRetenido",
              "total", "ventaExenta"):
        if D(eng[k]) != mine[k]:
            fail(f"{name}: {k} engine {eng[k]} checker {mine[k]}")
    for i, (le, lm) in enumerate(zip(eng["lines"], mine["lines"])):
        if lm is None:
            continue
        for k in ("e14", "e15", "e23", "e24", "e26", "e27", "e28", "e29", "e30"):
            if D(le[k]) != lm[k]:
                fail(f"{name}: line {i + 1} {k} engine {le[k]} checker {lm[k]}")
    if len(eng["taxes"]) != len(mine["taxes"]):
        fail(f"{name}: {len(eng['taxes'])} tax entries, checker {len(mine['taxes'])}")
    for te, tm in zip(eng["taxes"], mine["taxes"]):
        got = (te["trasRet"], te["clave"], te["factor"], D(te["tasa"]), D(te["base"]), D(te["monto"]))
        want = (tm[0], tm[1], tm[2], tm[3], tm[4], tm[5])
        if got != want:
            fail(f"{name}: tax entry engine {got} checker {want}")
    for k, v in case["expect"].items():
        if k.startswith("line1."):
            got = mine["lines"][0][k[6:]]
        elif k.startswith("tax:"):
            kind, key, what = k[4:].split()
            match = [t for t in mine["taxes"]
                     if t[0] == kind and t[1] + t[2] + str(r(t[3], 6)) == key]
            if not match:
                fail(f"{name}: no tax entry {kind} {key}")
                continue
            got = match[0][5 if what == "monto" else 4]
        else:
            got = mine[k]
        if got != D(v):
            fail(f"{name}: {k} expected {v} checker {got}")
    # SAT rules (amounts in pesos, two decimals in the bases)
    cent = D("0.005")
    for i, lm in enumerate(mine["lines"]):
        if lm is None:
            continue
        for kind, clave, factor, tasa, base, monto in lm["taxes"]:
            if factor != "T":
                continue
            low = ((base - cent) * tasa).quantize(D("0.01"), rounding=ROUND_FLOOR)
            high = ((base + cent) * tasa).quantize(D("0.01"), rounding=ROUND_CEILING)
            if not (low <= monto <= high):
                fail(f"{name}: line {i + 1} {kind}{clave} {monto} outside [{low}, {high}] of {base} x {tasa}")
    if not case["doc"]["inc"] and case["settings"]["multi"]:
        tras = sum((r(t[5], 2) for t in mine["taxes"] if t[0] == "T"), D(0))
        ret = sum((r(t[5], 2) for t in mine["taxes"] if t[0] == "R"), D(0))
        if mine["total"] != mine["subtotal"] - mine["descuentos"] + tras - ret:
            fail(f"{name}: Total {mine['total']} != SubTotal - Descuento + {tras} - {ret}")


def main():
    cases = json.load(open(sys.argv[1], encoding="utf-8"))
    failures = []
    for case in cases:
        check(case, failures.append)
    for f in failures:
        print(f)
    print(f"{len(cases)} cases checked")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
