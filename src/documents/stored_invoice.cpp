/*
 * Reads a stored invoice for the documents made from it: the header row found by its padded series
 * and folio, its fields copied, then the first CFDI row filed under the same key that is an
 * invoice's.
 */
#include "documents/stored_invoice.h"

#include "cfdi_services/stored_cfdi_source.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_rows.h"
#include "platform/core/error.h"

namespace noravik::documents {

InvoiceHeader readInvoiceHeader(data::TDBFDataSet& h, data::TDBFDataSet& c, const std::string& serie,
                                const std::string& folio, const char* context) {
  // Series and folio are padded to their field widths so the key matches the stored order; with
  // several rows found, the first is used.
  const auto found = data::rowsUnder(h, "Folios", padded(h, "SERIE", serie) + padded(h, "FOLIO", folio));
  if (found.empty())
    throw core::Error("No existe la factura " + trimmed(serie) + trimmed(folio) + ".", context);
  data::ScopedDataSetState keep(h);
  h.Goto(found.front());
  InvoiceHeader f;
  f.recno = found.front();
  f.almacen = data::storedText(h, "ALMACEN");
  f.serie = data::storedText(h, "SERIE");
  f.folio = data::storedText(h, "FOLIO");
  f.cliente = data::storedText(h, "CLIENTE");
  f.status = data::textField(h, "STATUS");
  f.cfdi = data::textField(h, "CFDTIPO") == "2";
  f.moneda = data::textField(h, "MONEDA");
  f.tipoCambio = data::numberField(h, "TIPOCAMBIO");
  // A zero or negative rate becomes 1.
  if (f.tipoCambio.sign() <= 0) f.tipoCambio = core::Decimal(1);
  f.total = data::numberField(h, "TOTAL");
  f.saldo = data::numberField(h, "SALDO");
  data::ScopedDataSetState keepCfd(c);
  // Only the first row of the invoice kind fills the fiscal fields; without one they stay empty.
  for (uint32_t r : data::rowsUnder(c, "Folios", f.serie + f.folio)) {
    c.Goto(r);
    if (!cfdi_services::filaCfdiDeClase(c, cfdi_services::invoiceKind())) continue;
    f.uuid = data::textField(c, "FOLFISCAL");
    f.usoCfdi = data::textField(c, "USOCFDI");
    f.metodoPago = data::textField(c, "METODOPAGO");
    break;
  }
  return f;
}

}  // namespace noravik::documents
