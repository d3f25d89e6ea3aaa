#!/usr/bin/env python3
"""Independent check of sales-document amounts.

Reads the cases a test wrote (inputs, the engine's results and the expected figures), recomputes every
line and total with Python's decimal module (halves rounded away from zero), and checks:
  * the engine's results equal the recomputed ones, field by field;
  * the expected figures of each case equal the recomputed ones;
  * the SAT rules for CFDI amounts: each transferred or withheld amount lies within the bounds of
    Base x Tasa, and Total = SubTotal - Descuento + transferred - withheld.
Prints one line per failure and exits 1 when there is any.

With --cfdi, reads built CFDI vouchers (4.0 or 3.3, files named on the command line) instead and checks
the amount rules of the SAT's Anexo 20 on each: every concept's Importe within the bounds of Cantidad x
ValorUnitario and each tax amount within those of Base x TasaOCuota (the bounds the precision of each
text allows); the document's SubTotal, Descuento, tax totals and tax summaries equal to the sums of the
concepts; Total = SubTotal - Descuento + transferred - withheld (+ local taxes); amounts with no more
decimals than the currency has; and, for payments 2.0, each payment's balances and totals.
"""
import json
import sys
import xml.etree.ElementTree as ET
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
        line_taxes = [(k, c, f, t, r(n, 6), r(r(n, 6) * t, 6)) for (k, c, f, t) in rates]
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
    # SAT rules (amounts in pesos; bases and amounts at six decimals, as the voucher writes them)
    cent = D("0.0000005")
    for i, lm in enumerate(mine["lines"]):
        if lm is None:
            continue
        for kind, clave, factor, tasa, base, monto in lm["taxes"]:
            if factor != "T":
                continue
            low = ((base - cent) * tasa).quantize(D("0.000001"), rounding=ROUND_FLOOR)
            high = ((base + cent) * tasa).quantize(D("0.000001"), rounding=ROUND_CEILING)
            if not (low <= monto <= high):
                fail(f"{name}: line {i + 1} {kind}{clave} {monto} outside [{low}, {high}] of {base} x {tasa}")
    if not case["doc"]["inc"] and case["settings"]["multi"]:
        tras = sum((r(t[5], 2) for t in mine["taxes"] if t[0] == "T"), D(0))
        ret = sum((r(t[5], 2) for t in mine["taxes"] if t[0] == "R"), D(0))
        if mine["total"] != mine["subtotal"] - mine["descuentos"] + tras - ret:
            fail(f"{name}: Total {mine['total']} != SubTotal - Descuento + {tras} - {ret}")


CURRENCY_DECIMALS = {"MXN": 2, "USD": 2, "EUR": 2, "XXX": 0}


def places(text):
    return len(text.split(".")[1]) if "." in text else 0


def half_unit(text):
    return D(1).scaleb(-places(text)) / 2


def within_product(name, fail, result, *factors):
    """result (a text) must lie within the product of the factors (texts or exact numbers) when each
    factor moves by half a unit of its last written place, as Anexo 20 bounds it."""
    low, high = D(1), D(1)
    for f in factors:
        v, h = (D(f), half_unit(f)) if isinstance(f, str) else (f, D(0))
        low *= v - h
        high *= v + h - (D("1e-12") if h else 0)
    q = D(1).scaleb(-places(result))
    low, high = low.quantize(q, rounding=ROUND_FLOOR), high.quantize(q, rounding=ROUND_CEILING)
    if not (low <= D(result) <= high):
        fail(f"{name} {result} outside [{low}, {high}]")


def local(tag):
    return tag.rsplit("}", 1)[-1]


def children(e, name):
    return [c for c in e if local(c.tag) == name]


def child(e, name):
    found = children(e, name)
    return found[0] if found else None


def check_cfdi(path, fail):
    root = ET.parse(path).getroot()
    name = path.rsplit("/", 1)[-1]
    v40 = root.get("Version") == "4.0"
    tipo = root.get("TipoDeComprobante")
    moneda = root.get("Moneda")
    money = CURRENCY_DECIMALS.get(moneda, 2)

    def err(text):
        fail(f"{name}: {text}")

    def amount(attr, text):
        if text is not None and places(text) > money:
            err(f"{attr} {text} has more decimals than {moneda} ({money})")

    if moneda == "XXX" and root.get("TipoCambio") is not None:
        err("TipoCambio with Moneda XXX")
    if moneda == "MXN" and root.get("TipoCambio") not in (None, "1"):
        err(f"TipoCambio {root.get('TipoCambio')} with Moneda MXN")
    if moneda not in ("MXN", "XXX") and root.get("TipoCambio") is None:
        err(f"no TipoCambio with Moneda {moneda}")
    for attr in ("SubTotal", "Descuento", "Total"):
        amount(attr, root.get(attr))
    if tipo in ("T", "P") and (root.get("SubTotal") != "0" or root.get("Total") != "0"):
        err(f"type {tipo} with SubTotal {root.get('SubTotal')} and Total {root.get('Total')}")

    subtotal = descuento = D(0)
    trasl, ret = {}, {}  # (impuesto, factor, tasa) / impuesto -> [base, importe]
    for i, c in enumerate(children(child(root, "Conceptos"), "Concepto"), 1):
        what = f"concepto {i}"
        within_product(f"{name}: {what} Importe", fail, c.get("Importe"), c.get("Cantidad"), c.get("ValorUnitario"))
        importe = D(c.get("Importe"))
        desc = D(c.get("Descuento", "0"))
        if desc > importe:
            err(f"{what} Descuento {desc} above its Importe {importe}")
        subtotal += importe
        descuento += desc
        imp = child(c, "Impuestos")
        if v40 and (c.get("ObjetoImp") == "02") != (imp is not None):
            err(f"{what} ObjetoImp {c.get('ObjetoImp')} with{'' if imp is not None else 'out'} Impuestos")
        for group, kind in (("Traslados", "Traslado"), ("Retenciones", "Retencion")):
            for t in children(child(imp, group), kind) if imp is not None and child(imp, group) is not None else []:
                base = t.get("Base")
                if D(base) <= 0:
                    err(f"{what} {kind} {t.get('Impuesto')} Base {base} not above zero")
                if t.get("TipoFactor") == "Exento":
                    key = (t.get("Impuesto"), "Exento", None)
                else:
                    within_product(f"{name}: {what} {kind} {t.get('Impuesto')} Importe", fail, t.get("Importe"),
                                   base, D(t.get("TasaOCuota")))
                    key = (t.get("Impuesto"), t.get("TipoFactor"), D(t.get("TasaOCuota")))
                sums = trasl if kind == "Traslado" else ret
                acc = sums.setdefault(key if kind == "Traslado" else t.get("Impuesto"), [D(0), D(0)])
                acc[0] += D(base)
                acc[1] += D(t.get("Importe", "0"))

    if tipo not in ("T", "P"):
        if D(root.get("SubTotal")) != r(subtotal, money):
            err(f"SubTotal {root.get('SubTotal')} is not the sum of the concepts {r(subtotal, money)}")
        if D(root.get("Descuento", "0")) != r(descuento, money):
            err(f"Descuento {root.get('Descuento', '0')} is not the sum of the concepts {r(descuento, money)}")

    total_t = total_r = D(0)
    imp = child(root, "Impuestos")
    if imp is not None:
        for t in children(child(imp, "Traslados"), "Traslado") if child(imp, "Traslados") is not None else []:
            key = (t.get("Impuesto"), t.get("TipoFactor"),
                   None if t.get("TipoFactor") == "Exento" else D(t.get("TasaOCuota")))
            want = trasl.pop(key, [D(0), D(0)])
            if t.get("Base") is not None:
                amount("Traslado Base", t.get("Base"))
                if D(t.get("Base")) != r(want[0], money):
                    err(f"Traslado {key} Base {t.get('Base')} is not the concepts' {r(want[0], money)}")
            if t.get("Importe") is not None:
                amount("Traslado Importe", t.get("Importe"))
                if D(t.get("Importe")) != r(want[1], money):
                    err(f"Traslado {key} Importe {t.get('Importe')} is not the concepts' {r(want[1], money)}")
                total_t += D(t.get("Importe"))
        for t in children(child(imp, "Retenciones"), "Retencion") if child(imp, "Retenciones") is not None else []:
            want = ret.pop(t.get("Impuesto"), [D(0), D(0)])
            amount("Retencion Importe", t.get("Importe"))
            if D(t.get("Importe")) != r(want[1], money):
                err(f"Retencion {t.get('Impuesto')} Importe {t.get('Importe')} is not the concepts' {r(want[1], money)}")
            total_r += D(t.get("Importe"))
        for attr, want in (("TotalImpuestosTrasladados", total_t), ("TotalImpuestosRetenidos", total_r)):
            if imp.get(attr) is not None:
                amount(attr, imp.get(attr))
                if D(imp.get(attr)) != want:
                    err(f"{attr} {imp.get(attr)} is not the sum {want}")
    # 3.3 summaries leave exempt taxes out
    left = [k for k in trasl if v40 or k[1] != "Exento"] + list(ret)
    if left:
        err(f"concept taxes without their summary: {left}")

    complemento = child(root, "Complemento")
    locales = D(0)
    for c in complemento if complemento is not None else []:
        if local(c.tag) == "ImpuestosLocales":
            locales += D(c.get("TotaldeTraslados")) - D(c.get("TotaldeRetenciones"))
        if local(c.tag) == "Pagos" and c.get("Version") == "2.0":
            check_pagos20(c, err)
    if tipo not in ("T", "P"):
        want = D(root.get("SubTotal")) - D(root.get("Descuento", "0")) + total_t - total_r + locales
        if D(root.get("Total")) != want:
            err(f"Total {root.get('Total')} != SubTotal - Descuento + {total_t} - {total_r} + {locales} = {want}")


def check_pagos20(pagos, err):
    monto_total = D(0)
    base16 = iva16 = D(0)
    for n, p in enumerate(children(pagos, "Pago"), 1):
        tc = D(p.get("TipoCambioP", "1"))
        if p.get("MonedaP") == "MXN" and p.get("TipoCambioP") != "1":
            err(f"pago {n} TipoCambioP {p.get('TipoCambioP')} in MXN")
        monto_total += D(p.get("Monto")) * tc
        paid = D(0)
        for d in children(p, "DoctoRelacionado"):
            ant, pag, ins = (D(d.get(a)) for a in ("ImpSaldoAnt", "ImpPagado", "ImpSaldoInsoluto"))
            if ins != ant - pag or ins < 0:
                err(f"pago {n} {d.get('IdDocumento')}: ImpSaldoInsoluto {ins} != {ant} - {pag}")
            if (d.get("MonedaDR") == p.get("MonedaP")) != (d.get("EquivalenciaDR") in (None, "1")):
                err(f"pago {n} {d.get('IdDocumento')}: EquivalenciaDR {d.get('EquivalenciaDR')} for "
                    f"{d.get('MonedaDR')} paid in {p.get('MonedaP')}")
            paid += pag / D(d.get("EquivalenciaDR", "1"))
        if D(p.get("Monto")) < r(paid, 2) - D("0.01"):
            err(f"pago {n} Monto {p.get('Monto')} below the documents it pays ({paid})")
        imps = child(p, "ImpuestosP")
        for t in children(child(imps, "TrasladosP"), "TrasladoP") if imps is not None and child(imps, "TrasladosP") is not None else []:
            if t.get("TipoFactorP") == "Tasa" and t.get("ImpuestoP") == "002" and D(t.get("TasaOCuotaP")) == D("0.16"):
                base16 += D(t.get("BaseP")) * tc
                iva16 += D(t.get("ImporteP")) * tc
            if t.get("TipoFactorP") != "Exento":
                within_product(f"pago {n} TrasladoP {t.get('ImpuestoP')} ImporteP", err, t.get("ImporteP"),
                               t.get("BaseP"), D(t.get("TasaOCuotaP")))
    totales = child(pagos, "Totales")
    if D(totales.get("MontoTotalPagos")) != r(monto_total, 2):
        err(f"MontoTotalPagos {totales.get('MontoTotalPagos')} != {r(monto_total, 2)}")
    if totales.get("TotalTrasladosBaseIVA16") is not None and abs(D(totales.get("TotalTrasladosBaseIVA16")) - base16) > D("0.01"):
        err(f"TotalTrasladosBaseIVA16 {totales.get('TotalTrasladosBaseIVA16')} != {base16}")
    if totales.get("TotalTrasladosImpuestoIVA16") is not None and abs(D(totales.get("TotalTrasladosImpuestoIVA16")) - iva16) > D("0.01"):
        err(f"TotalTrasladosImpuestoIVA16 {totales.get('TotalTrasladosImpuestoIVA16')} != {iva16}")


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--cfdi":
        failures = []
        for path in sys.argv[2:]:
            check_cfdi(path, failures.append)
        for f in failures:
            print(f)
        print(f"{len(sys.argv) - 2} vouchers checked")
        return 1 if failures else 0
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
