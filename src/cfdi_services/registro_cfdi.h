#pragma once

#include <optional>
#include <string>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"

// The CFDI bookkeeping row: every saved document of a CFDI kind gets its header row and one CFDDocs
// row with its CFDI identity (series, folio, kind, currency, exchange rate, payment method, CFDI
// use, relation). The stamp columns are filled later, when the document is stamped.
namespace noravik::cfdi_services {

// What the saving editor holds, as its controls show it. An empty optional is a control or a value
// the editor does not have; the field it feeds is then left as the append made it.
struct CfdiRowData {
  std::string serie;
  std::string folio;
  std::string almacen;                        // the branch key (written in multi-warehouse use only)
  std::optional<std::string> cDoctoCFD;       // "F", "N", "P", "T"
  std::optional<std::string> cComprobante;    // "Ingreso"/"I", "egreso"/"E", "P", "T"
  std::optional<std::string> cAnoAprobado;    // former scheme
  std::optional<std::string> cNumAprobacion;  // former scheme
  std::optional<std::string> moneda;          // the currency combo's text ("Pesos", "Dólares")
  std::optional<core::Decimal> tipoCambio;
  std::optional<std::string> metodoPago;  // the payment-method combo's text ("PPD: Pago en parcialidades...")
  std::optional<int> condicion;           // the sale-condition radio: 1 cash, 2 credit
  std::optional<std::string> usoCfdi;     // the CFDI-use combo's text ("G03: Gastos en general")
  std::optional<std::string> condiPago;   // the payment conditions text
  std::optional<std::string> folFisRel;   // the related UUID
  std::optional<std::string> tipoRelacion;  // the relation-type combo's text ("01: Nota de crédito...")
};

// Appends one row to `table` (the document's header table or CFDDocs) and fills it from `row`, in
// whatever transaction the caller has open on the table's data source. Series and folio are written
// or the call throws (the caller rolls back); every other field is written in its own guard: a
// column the table lacks, or a value it refuses, leaves that field as appended (noted in the debug
// log) and the row is still written. Catalog combos store their key ("PPD", "G03", "01"), never
// the shown text. The data set stands on the new row afterwards.
void GRABANUEVODOCTO(data::TDBFDataSet& table, const CfdiRowData& row);

}  // namespace noravik::cfdi_services
