#pragma once

#include <cstdint>
#include <string>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"

// The invoice a document is made from (a credit note, a payment receipt, a transfer), as each of them
// reads it: its header row and its own CFDI row.
namespace noravik::documents {

struct InvoiceHeader {
  uint32_t recno = 0;
  std::string almacen, serie, folio;  // as stored (padded)
  std::string cliente;                // as stored
  std::string status;                 // "A" active, "C" cancelled
  bool cfdi = false;                  // CFDTIPO "2": a CFDI
  std::string moneda;                 // as stored
  core::Decimal tipoCambio{1};        // 1 where it holds none
  core::Decimal total;
  core::Decimal saldo;                    // its SALDO, as its row holds it
  std::string uuid, usoCfdi, metodoPago;  // of its own CFDI row (empty: none)
};

// The invoice `serie` `folio` of `facturas` (tag "Folios"), with the CFDI row of `cfdDocs` that is an
// invoice's: a credit note's or a receipt's row filed under the same series and folio is not its.
// The data sets are left where they stood. Throws core::Error "No existe la factura ..." under
// `context` when it is not stored.
InvoiceHeader readInvoiceHeader(data::TDBFDataSet& facturas, data::TDBFDataSet& cfdDocs,
                                const std::string& serie, const std::string& folio, const char* context);

}  // namespace noravik::documents
