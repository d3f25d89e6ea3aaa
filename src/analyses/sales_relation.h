#pragma once

#include <string>
#include <vector>

#include "analyses/cut_range.h"
#include "analyses/receivable_analyses.h"
#include "analyses/tax_summary.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// A tax-rate column of the sales relation: one per entry of the summary of the invoices' taxes.
struct RateColumn {
  std::string field;   // tax name + the rate in percent with 2 decimals, without the point: "IVA1600"
  std::string header;  // tax name + "-" + that rate: "IVA-16.00"
  char trasRet = 'T';
  std::string key;  // the summary's key of the entry
};

struct SalesRelationRow {
  std::string status, hora, serie, folio, horaTimbre, folioFiscal, rfc, nombre, formaPago, condicion,
      horaCancelacion;
  core::Date fecha, fechaTimbre, fechaCancelacion;
  core::Decimal subtotal, descuentos, total, saldo;
  std::vector<core::Decimal> impuestos;  // one per rate column
};

struct SalesRelation {
  TaxSummary summary{6};
  std::vector<RateColumn> columns;
  std::vector<SalesRelationRow> rows;
};

// "Relación de Ventas": every invoice of the day or range in date order, with its stamp, its
// customer's RFC and name, the SAT name of the payment form of its cash-register row and, for each
// tax rate met among the lines of those invoices, the tax of that invoice. A line's taxes come from
// its tax rows, or from its own fields when it has none. `formaPago` names a payment-form key.
SalesRelation salesRelation(AnalysisTables& t, const CutRange& range, TaxSummary summary,
                            const std::function<std::string(const std::string&)>& formaPago);

}  // namespace noravik::analyses
