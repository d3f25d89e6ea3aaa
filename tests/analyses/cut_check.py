#!/usr/bin/env python3
"""Works out the cuts of a company folder apart from the program: the tables read with dbfread into
SQLite in memory (amounts as integers of millionths, so sums are exact), each section by SQL.

  global FOLDER START END [antes]    "Corte Global" with every section chosen
  general FOLDER START END           "Corte General" with every section chosen
  profit FOLDER START END            "Utilidades" of invoices, credit notes and collections, without
                                     the lines' taxes

END equal to START is a one-day cut. Prints one "section/label[#cell]=amount" line per figure.
"""
import csv
import sqlite3
import sys
from decimal import ROUND_HALF_UP, Decimal
from pathlib import Path

from dbfread import DBF

M = 10**6
IVA = Decimal("0.16")
COLLECTED = ("05", "10", "22", "71", "72")
OUT_OF_CASH = ("99", "29", "30", "17")
TABLES = ("Facturas", "FactPar", "NotaCred", "NCredPar", "CuenxCob", "CajaPago", "Concepto")


def load(folder):
    db = sqlite3.connect(":memory:")
    for table in TABLES:
        dbf = DBF(f"{folder}/{table}.dbf", encoding="cp1252", char_decode_errors="strict")
        names = [f.name for f in dbf.fields]
        types = {f.name: f.type for f in dbf.fields}
        db.execute(f"CREATE TABLE {table} (rid INTEGER, {', '.join(names)})")
        for i, r in enumerate(dbf):
            values = [i]
            for name in names:
                v, t = r[name], types[name]
                if t == "N":
                    values.append(int(Decimal(str(v or 0)) * M))
                elif t == "D":
                    values.append(v.strftime("%Y%m%d") if v else "")
                elif t == "L":
                    values.append(1 if v else 0)
                else:
                    values.append((v or "").rstrip())
            db.execute(f"INSERT INTO {table} VALUES ({', '.join('?' * len(values))})", values)
    return db


def money(v, scale=M):
    return Decimal(v or 0) / scale


def r2(d):
    return Decimal(d).quantize(Decimal("0.01"), rounding=ROUND_HALF_UP)


def forms(folder):
    path = Path(folder) / "catSAT" / "catFormaPago.txt"
    if not path.exists():
        return {}
    with open(path, encoding="cp1252", newline="") as f:
        return {row["clave"]: row["descripcion"] for row in csv.DictReader(f)}


def concept_names(db):
    return dict(db.execute("SELECT CLAVE, DESCRIP FROM Concepto WHERE TIPO = 'C' AND rid = "
                           "(SELECT MIN(rid) FROM Concepto c WHERE c.TIPO = 'C' AND c.CLAVE = Concepto.CLAVE)"))


def collections(db, start, end):
    """The collected credits of the cut in the order of the movements' date tag, with the paid invoice
    (its amounts, and the cost of its lines) when it is on file."""
    return db.execute(
        "SELECT m.CONCEPTO, m.MONTO, f.SERIE, f.FOLIO, f.SUBTOTAL, f.TOTAL, f.SUBTNETO, f.SUBTCOSTO, "
        "(SELECT SUM(l.COSTO * l.CANTIDAD) FROM FactPar l WHERE l.ALMACEN = f.ALMACEN AND l.SERIE = f.SERIE "
        " AND l.FOLIO = f.FOLIO) FROM CuenxCob m LEFT JOIN Facturas f ON f.SERIE = m.SERIE AND f.FOLIO = m.FOLIO "
        f"WHERE m.APLICA BETWEEN ? AND ? AND m.CONDICION <> 'C' AND m.MOVTO = 'A' AND m.CONCEPTO IN {COLLECTED} "
        "ORDER BY m.APLICA, m.SERIE, m.FOLIO, m.rid", (start, end)).fetchall()


class Out:
    def __init__(self):
        self.lines = []

    def put(self, key, value):
        self.lines.append(f"{key}={r2(value)}")


ACTIVE = "STATUS NOT IN ('C', 'S')"


def folio_rows(db, table, start, end):
    first = db.execute(f"SELECT SERIE || FOLIO FROM {table} WHERE FECHA BETWEEN ? AND ? "
                       "ORDER BY FECHA, SERIE, FOLIO, rid LIMIT 1", (start, end)).fetchone()
    top, count = db.execute(f"SELECT MAX(SERIE || FOLIO), COUNT(*) FROM {table} "
                            "WHERE FECHA BETWEEN ? AND ?", (start, end)).fetchone()
    return f"Folios: {first[0] if first else ''} - {top or ''}", count


def global_cut(db, folder, start, end, antes, general=False):
    out = Out()
    ranged = start != end
    amount = "TOTAL" if not antes else ("SUBTNETO" if general else "SUBTOTAL")
    cost = sale = Decimal(0)
    nets = []
    # Invoices.
    q = lambda where: money(db.execute(f"SELECT SUM({amount}) FROM Facturas WHERE FECHA BETWEEN ? AND ? "
                                       f"AND {where}", (start, end)).fetchone()[0])
    activas = q(ACTIVE)
    contado = q(f"{ACTIVE} AND CONDICION = 'C'")
    credito = q(f"{ACTIVE} AND CONDICION = 'R'")
    # A one-day global cut counts only the invoices cancelled on that day.
    cancelled = "STATUS IN ('C', 'S')" + ("" if general or ranged else f" AND FCANCELADA = '{start}'")
    canceladas = -q(cancelled)
    net = contado + credito
    out.put("Facturas/net", net)
    nets.append(("Facturas", net))
    for label, v in (("Activas", activas), ("Crédito", credito), ("Contado", contado), ("Canceladas", canceladas)):
        out.put(f"Facturas/{label}", v)
    if not general:
        label, count = folio_rows(db, "Facturas", start, end)
        out.put(f"Facturas/{label}", count)
        out.put("Facturas/Promedio Venta por Folio $", activas / count if count else 0)
    lines_of = ("FROM FactPar l JOIN Facturas f ON f.ALMACEN = l.ALMACEN AND f.SERIE = l.SERIE "
                f"AND f.FOLIO = l.FOLIO WHERE f.FECHA BETWEEN ? AND ? AND f.{ACTIVE}"
                + (" AND f.CONDICION = 'C'" if general else " AND f.CONDICION IN ('C', 'R')"))
    c, s, d = db.execute(f"SELECT SUM(l.COSTO * l.CANTIDAD), SUM(l.PRECIO * l.CANTIDAD), SUM(l.DESCUENTO) {lines_of}",
                         (start, end)).fetchone()
    cost += money(c, M * M)
    sale += money(s, M * M) - (0 if general else money(d))
    # Credit notes.
    amount_n = "SUBTOTAL" if antes else "TOTAL"
    qn = lambda where: money(db.execute(f"SELECT SUM({amount_n}) FROM NotaCred WHERE FECHA BETWEEN ? AND ? "
                                        f"AND {where}", (start, end)).fetchone()[0])
    n_act = qn(ACTIVE)
    n_cont = qn(f"{ACTIVE} AND DOCTOCONDI = 'C'")
    n_cred = qn(f"{ACTIVE} AND DOCTOCONDI <> 'C'")
    n_net = -n_act
    out.put("Notas de Credito/net", n_net)
    nets.append(("Notas de Credito", n_net))
    for label, v in (("Activas", n_act), ("Crédito", n_cred), ("Contado", n_cont), ("Canceladas", -qn("STATUS IN ('C', 'S')"))):
        out.put(f"Notas de Credito/{label}", v)
    label, count = folio_rows(db, "NotaCred", start, end)
    out.put(f"Notas de Credito/{label}", count)
    # Every credited condition is chosen here; the general cut's results are its cash sales.
    c, s = db.execute("SELECT SUM(CASE WHEN n.TIPO = 'D' THEN l.COSTO * l.CANTIDAD ELSE 0 END), "
                      "SUM(l.PRECIO * l.CANTIDAD) FROM NCredPar l JOIN NotaCred n ON n.SERIE = l.SERIE "
                      f"AND n.FOLIO = l.FOLIO WHERE n.FECHA BETWEEN ? AND ? AND n.{ACTIVE}"
                      + (" AND n.DOCTOCONDI = 'C'" if general else ""), (start, end)).fetchone()
    cost -= money(c, M * M)
    sale -= money(s, M * M)
    # Receivables.
    cargos = money(db.execute("SELECT SUM(MONTO) FROM CuenxCob WHERE APLICA BETWEEN ? AND ? AND CONDICION <> 'C' "
                              "AND MOVTO = 'C' AND CONCEPTO <> '01'", (start, end)).fetchone()[0])
    r_net = Decimal(0)
    concepts = {}
    for concepto, monto, _, _, subtotal, total, subtneto, subtcosto, lines_cost in collections(db, start, end):
        monto = money(monto)
        if antes:
            monto = r2(monto * money(subtotal) / money(total)) if total else r2(monto / (1 + IVA))
        r_net += monto
        concepts[concepto] = concepts.get(concepto, Decimal(0)) + monto
        if not general and subtneto:
            ratio = monto / money(subtneto)
            cost += ratio * (money(subtcosto) if subtcosto else money(lines_cost, M * M))
            sale += monto
    out.put("Cuentas por Cobrar/net", r_net)
    nets.append(("Cuentas por Cobrar", r_net))
    out.put("Cuentas por Cobrar/+Cargos", cargos)
    out.put("Cuentas por Cobrar/-Abonos", -r_net)
    names = concept_names(db)
    for k, v in concepts.items():
        out.put(f"Cuentas por Cobrar/{' ' * 20}{k} {names.get(k, '')}", v)
    # Cash.
    if not general:
        descriptions = forms(folder)
        caja = {}
        for forma, monto in db.execute(
                "SELECT c.CONCEPTO, c.MONTO - c.CAMBIO FROM CajaPago c JOIN Facturas f ON f.SERIE = c.SERIE "
                f"AND f.FOLIO = c.FOLIO WHERE c.FECHA BETWEEN ? AND ? AND c.TIPODOC IN ('f', 'F') AND f.{ACTIVE} "
                "ORDER BY c.FECHA, c.TIPODOC, c.rid", (start, end)):
            caja[forma] = caja.get(forma, Decimal(0)) + money(monto)
        for k, v in caja.items():
            out.put(f"Caja/{descriptions.get(k, k)}", v)
        out.put("Caja/Total Caja: ", sum((v for k, v in caja.items() if k not in OUT_OF_CASH), Decimal(0)))
    running = Decimal(0)
    for section, net in nets:
        running += r2(net)
        out.put(f"{section}/acc", running)
    out.put("Total", running)
    profit = r2(sale) - r2(cost)
    out.put("Resultados/Costo de lo Vendido", cost)
    out.put("Resultados/Venta sin IVA", sale)
    out.put("Resultados/Utilidad o Pérdida", sale - cost)
    out.put("Resultados/Utilidad o Pérdida#1", (1 - cost / sale) * 100 if profit > 0 and sale else 0)
    if not general:
        out.put("Resultados/Utilidad o Pérdida c/impuesto", (sale - cost) * (1 + IVA))
    return out.lines


def four_rows(out, section, amounts, profit):
    """A profit section's net, "Contado" with its markup, "Costo Contado" with the cash profit,
    "Crédito" and "Costo Crédito"; answers that profit as shown."""
    contado, costo_contado, credito, costo_credito = amounts
    out.put(f"{section}/net", contado)
    out.put(f"{section}/Contado", contado)
    out.put(f"{section}/Contado#1", (contado / costo_contado - 1) * 100 if costo_contado else 0)
    out.put(f"{section}/Costo Contado", costo_contado)
    out.put(f"{section}/Costo Contado#2", profit)
    out.put(f"{section}/Crédito", credito)
    out.put(f"{section}/Costo Crédito", costo_credito)
    return r2(profit)


def profit_cut(db, start, end):
    out = Out()
    util = Decimal(0)
    per = {"C": [Decimal(0), Decimal(0)], "R": [Decimal(0), Decimal(0)]}
    for cond, venta, costo in db.execute(
            "SELECT f.CONDICION, SUM((l.PRECIO - l.DESCUENTO) * l.CANTIDAD), SUM(l.COSTO * l.CANTIDAD) "
            "FROM Facturas f JOIN FactPar l ON f.ALMACEN = l.ALMACEN AND f.SERIE = l.SERIE AND f.FOLIO = l.FOLIO "
            f"WHERE f.FECHA BETWEEN ? AND ? AND f.{ACTIVE} GROUP BY f.CONDICION", (start, end)):
        key = "C" if cond == "C" else "R"
        per[key][0] += money(venta, M * M)
        per[key][1] += money(costo, M * M)
    (cv, cc), (rv, rc) = per["C"], per["R"]
    util += four_rows(out, "Facturas", (cv, cc, rv, rc), cv - cc)
    qn = lambda expr, where: money(db.execute(f"SELECT SUM({expr}) FROM NotaCred WHERE FECHA BETWEEN ? AND ? "
                                              f"AND {ACTIVE} AND {where}", (start, end)).fetchone()[0])
    nc, nr = qn("SUBTOTAL", "DOCTOCONDI = 'C'"), qn("SUBTOTAL", "DOCTOCONDI <> 'C'")
    ncc, nrc = qn("SUBTCOST", "DOCTOCONDI = 'C' AND TIPO = 'D'"), qn("SUBTCOST", "DOCTOCONDI <> 'C' AND TIPO = 'D'")
    util += four_rows(out, "Notas de Credito", (nc, ncc, nr, nrc), ncc - nc)
    abonos = costos = Decimal(0)
    counted = {}
    concepts = {}
    for concepto, monto, serie, folio, subtotal, total, subtneto, subtcosto, lines_cost in collections(
            db, start, end):
        monto = money(monto)
        monto = r2(monto * money(subtotal) / money(total)) if total else r2(monto / (1 + IVA))
        abonos += monto
        concepts[concepto] = concepts.get(concepto, Decimal(0)) + monto
        if subtneto:
            whole = money(subtcosto) if subtcosto else money(lines_cost, M * M)
            cost = min(monto / money(subtneto) * whole, whole - counted.get((serie, folio), 0))
            counted[(serie, folio)] = counted.get((serie, folio), 0) + cost
            costos += cost
    out.put("Cuentas por Cobrar/net", abonos)
    out.put("Cuentas por Cobrar/-Abonos", abonos)
    out.put("Cuentas por Cobrar/-Abonos#1", (abonos / costos - 1) * 100 if costos else 0)
    out.put("Cuentas por Cobrar/Costos", costos)
    out.put("Cuentas por Cobrar/Costos#2", abonos - costos)
    util += r2(abonos - costos)
    names = concept_names(db)
    for k, v in concepts.items():
        out.put(f"Cuentas por Cobrar/{' ' * 20}{k} {names.get(k, '')}", v)
    out.put("Utilidad o Perdida:#2", util)
    return out.lines


def main(argv):
    kind, folder, start, end = argv[1:5]
    db = load(folder)
    if kind == "global":
        lines = global_cut(db, folder, start, end, len(argv) > 5 and argv[5] == "antes")
    elif kind == "general":
        lines = global_cut(db, folder, start, end, False, general=True)
    else:
        lines = profit_cut(db, start, end)
    print("\n".join(lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
