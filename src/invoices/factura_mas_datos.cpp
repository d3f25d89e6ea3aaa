/*
 * Reads, apart from any window, what the invoice's more-data dialog shows, and recomputes the
 * invoice's stored cost. leeFacturaMas opens the invoice by series and folio, then appends related
 * rows in a fixed order (provider, origin document, credit notes, payment receipts, commission,
 * mails) and after them the costs-and-payments rows, ending with the cash-register block. Each
 * table block runs inside bloqueMasDatos, so a table that cannot be read leaves out only its own
 * rows. RecalculaCosto sums the lines' COSTO × CANTIDAD and writes it to SUBTCOSTO through
 * writeLocked.
 */
#include "invoices/factura_mas_datos.h"

#include <algorithm>
#include <exception>

#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "foundation/logs/debug.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "invoices/invoice_helpers.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;

namespace {

// Label of the origin row; the caller skips an empty PROCEDE, so any other code shows as
// "Directa".
const char* origen(const std::string& procede) {
  if (procede == "C") return "Cotización";
  if (procede == "N") return "Nota Venta";
  return "Directa";
}

}  // namespace

std::optional<DatosFacturaMas> leeFacturaMas(
    const std::shared_ptr<data::TDataSource>& source, const std::string& serie, const std::string& folio,
    const std::optional<std::string>& proveedor,
    const std::function<std::string(const std::string&)>& formaPago) {
  auto f = openInvoice(source, serie, folio);
  if (!f) return std::nullopt;
  DatosFacturaMas d;
  documents::leeBandaMasDatos(source, *f, d);
  d.condicion = data::textField(*f, "CONDICION");
  // Built from the stored texts, untrimmed, the same way the loops below build the other tables'
  // keys, so the comparisons match like with like.
  const std::string key = data::storedText(*f, "SERIE") + data::storedText(*f, "FOLIO");

  auto& rows = d.relacionados;
  // The provider row goes first, and only when a name is given.
  if (proveedor) rows.push_back({"P.A.C.", *proveedor, {}, {}, std::nullopt});

  const std::string procede = data::textField(*f, "PROCEDE");
  if (!procede.empty())
    rows.push_back({origen(procede), trimmed(data::storedText(*f, "DOCUMENTO")), {}, {}, std::nullopt});

  documents::bloqueMasDatos("notas de crédito", [&] {
    auto n = documents::tablaMasDatos(source, "NotaCred");
    n->OrdSetFocus("Factura", {}, false);
    // Seek lands on the first note under this invoice; the loop walks on while
    // DOCTOSERIE+DOCTOFOLIO still equal the key and stops at the first that differs.
    if (!n->Seek(Value(key))) return;
    for (; !n->Eof() && data::storedText(*n, "DOCTOSERIE") + data::storedText(*n, "DOCTOFOLIO") == key;
         n->Skip()) {
      // Deleted notes and notes with STATUS "C" are left out.
      if (n->Deleted() || data::textField(*n, "STATUS") == "C") continue;
      rows.push_back({"Nota Crédito",
                      trimmed(data::storedText(*n, "SERIE")) + trimmed(data::storedText(*n, "FOLIO")),
                      documents::fechaMasDatos(*n, "FECHA"),
                      {},
                      data::numberField(*n, "TOTAL")});
    }
  });

  documents::bloqueMasDatos("recibos de pago", [&] {
    auto r = documents::tablaMasDatos(source, "CFDPgRel");
    r->OrdSetFocus("RelDoctos", {}, false);
    // The receipts are keyed by the invoice's ALMACEN before series and folio, so the same series
    // and folio from another ALMACEN is not matched.
    const std::string relKey = data::storedText(*f, "ALMACEN") + key;
    if (!r->Seek(Value(relKey))) return;
    for (; !r->Eof() && data::storedText(*r, "RELALMACEN") + data::storedText(*r, "RELSERIE") +
                                data::storedText(*r, "RELFOLIO") ==
                            relKey;
         r->Skip()) {
      if (r->Deleted()) continue;
      rows.push_back({"Recibo Pago",
                      trimmed(data::storedText(*r, "SERIE")) + trimmed(data::storedText(*r, "FOLIO")),
                      {},
                      {},
                      data::numberField(*r, "PAGADO")});
    }
  });

  // A commission row appears only when COMISION is non-zero; its amount is COMISION_M.
  if (!data::numberField(*f, "COMISION").isZero())
    rows.push_back({"Comisión:", {}, {}, {}, data::numberField(*f, "COMISION_M")});

  documents::leeCorreosMasDatos(source, key, rows);

  // Costs and payments.
  d.pagos.push_back({"Costo $:", data::numberField(*f, "SUBTCOSTO")});
  // The profit rows are shown only when the invoice table has both fields.
  if (f->IsField("UTILIDAD_T") && f->IsField("UTILIDAD_M")) {
    d.pagos.push_back({"Utilidad", std::nullopt});
    // UTILIDAD_T is shown times 100: a stored 0.25 shows as 25.
    d.pagos.push_back({"           %", data::numberField(*f, "UTILIDAD_T") * Decimal(100)});
    d.pagos.push_back({"           $", data::numberField(*f, "UTILIDAD_M")});
  }
  // A blank row separates the costs from the cash-register payments.
  d.pagos.push_back({"", std::nullopt});
  d.pagos.push_back({"Caja:", std::nullopt});
  documents::bloqueMasDatos("caja", [&] {
    auto c = documents::tablaMasDatos(source, "CajaPago");
    c->OrdSetFocus("Folios", {}, false);
    // The cash rows are keyed by TIPODOC "f" followed by the invoice's series and folio.
    const std::string cajaKey = "f" + key;
    Decimal cambio;
    if (c->Seek(Value(cajaKey)))
      for (; !c->Eof() && data::storedText(*c, "TIPODOC") + data::storedText(*c, "SERIE") +
                                  data::storedText(*c, "FOLIO") ==
                              cajaKey;
           c->Skip()) {
        if (c->Deleted()) continue;
        const std::string stored = trimmed(data::storedText(*c, "CONCEPTO"));
        // The key is CONCEPTO's text up to its first blank: "01 Efectivo" gives "01"; a text
        // without a blank is taken whole.
        const std::string clave = stored.substr(0, stored.find(' '));
        // The given lookup wins; without one the key is named from the SAT catalog.
        std::string nombre = formaPago ? formaPago(clave) : data::SQLFORMAPAGOLEE(Value(clave));
        // When the key has no name, the stored concept text is shown as it is.
        d.pagos.push_back({nombre.empty() ? stored : nombre, data::numberField(*c, "MONTO")});
        cambio += data::numberField(*c, "CAMBIO");
      }
    // One "Cambio" row sums the CAMBIO of every payment read; it shows zero when no payment
    // matched.
    d.pagos.push_back({"Cambio", cambio});
  });
  return d;
}

Decimal RecalculaCosto(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                       const std::string& folio) {
  auto f = openInvoice(source, serie, folio);
  // A missing invoice throws rather than writing a cost of zero.
  if (!f) throw core::Error("No existe la Factura " + serie + folio + ".");
  auto lines = documents::tablaMasDatos(source, "FactPar");
  Decimal costo;
  writeLocked(*source, *f, [&] {
    // The sum is started inside the locked callback, so it counts only lines read under the lock.
    costo = Decimal(0);
    documents::forEachLine(*lines, documents::linesKey(*f), [&](TDBFDataSet& l) {
      costo += data::numberField(l, "COSTO") * data::numberField(l, "CANTIDAD");
    });
    // The values returned here are what writeLocked writes to the invoice.
    return FieldValues{{"SUBTCOSTO", costo}};
  });
  return costo;
}

}  // namespace noravik::invoices
