#!/usr/bin/env python3
"""Recomputes the receivable and sales analyses from a company folder, apart from the program:
the tables read with dbfread into SQLite, each analysis one SQL query. Amounts in centavos.

  journal FOLDER FROM TO        "folio concept amount" of the journal's movements, by folio
  buckets FOLDER WORKING        "bucket branch amount balance" of the journal by due dates
  purchases FOLDER FROM TO      "customer total" of the purchases per customer

Dates are yyyymmdd.
"""
import sqlite3
import sys
from datetime import date
from decimal import Decimal

from dbfread import DBF


def cents(v):
    return int((Decimal(str(v or 0)) * 100).to_integral_value())


def text(v):
    return (v or "").rstrip() if isinstance(v, str) or v is None else str(v)


def day(v):
    return v.strftime("%Y%m%d") if isinstance(v, date) else ""


def load(db, folder, table, fields):
    db.execute(f"CREATE TABLE {table} ({', '.join(name for name, _ in fields)})")
    conv = {"c": text, "n": cents, "d": day}
    for r in DBF(f"{folder}/{table}.dbf", encoding="cp1252", char_decode_errors="strict"):
        db.execute(f"INSERT INTO {table} VALUES ({', '.join('?' for _ in fields)})",
                   [conv[kind](r[name]) for name, kind in fields])


def julian(yyyymmdd):
    return date(int(yyyymmdd[:4]), int(yyyymmdd[4:6]), int(yyyymmdd[6:])).toordinal()


def main(argv):
    what, folder = argv[1], argv[2]
    db = sqlite3.connect(":memory:")
    db.create_function("ord", 1, julian)
    if what == "journal":
        load(db, folder, "CuenxCob", [("FOLIOMOVTO", "c"), ("CONCEPTO", "c"), ("APLICA", "d"), ("MONTO", "n")])
        q = ("SELECT FOLIOMOVTO, CONCEPTO, MONTO FROM CuenxCob WHERE APLICA BETWEEN ? AND ? "
             "AND CONCEPTO NOT IN ('01','51','65','52','91','11') ORDER BY FOLIOMOVTO, rowid")
        args = (argv[3], argv[4])
    elif what == "buckets":
        load(db, folder, "CxCDocs", [("ALMACEN", "c"), ("VENCE", "d"), ("MONTO", "n"), ("SALDO", "n")])
        late = "(ord(?) - ord(VENCE))"
        bucket = f"CASE WHEN {late} <= 30 THEN '30' WHEN {late} <= 60 THEN '60' WHEN {late} <= 90 THEN '90' ELSE '91' END"
        q = (f"SELECT {bucket} AS b, ALMACEN, SUM(MONTO), SUM(SALDO) FROM CxCDocs "
             f"WHERE SALDO > 0 AND VENCE <> '' AND {late} >= 1 GROUP BY b, ALMACEN ORDER BY b, ALMACEN")
        args = (argv[3],) * 4
    elif what == "purchases":
        load(db, folder, "Facturas", [("CLIENTE", "c"), ("FECHA", "d"), ("STATUS", "c"), ("TOTAL", "n")])
        load(db, folder, "Clientes", [("CLAVE", "c"), ("STATUS", "c")])
        q = ("SELECT f.CLIENTE, SUM(f.TOTAL) AS t FROM Facturas f JOIN Clientes c ON c.CLAVE = f.CLIENTE "
             "WHERE c.STATUS = 'A' AND f.STATUS = 'A' AND f.FECHA BETWEEN ? AND ? "
             "AND f.CLIENTE <> ? "
             "GROUP BY f.CLIENTE HAVING t > 0 ORDER BY f.CLIENTE")
        width = next(f.length for f in DBF(f"{folder}/Clientes.dbf").fields if f.name == "CLAVE")
        args = (argv[3], argv[4], "0" * (width - 1) + "1")
    else:
        print(__doc__)
        return 2
    for row in db.execute(q, args):
        print(" ".join(str(c) for c in row))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
