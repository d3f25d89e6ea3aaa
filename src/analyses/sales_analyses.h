#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "analyses/cut_range.h"
#include "analyses/receivable_analyses.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// ---- purchases per customer ("Compras por Cliente") ----

struct PurchasesOptions {
  bool numDocumentos = false;          // "Núm. Documentos" instead of "Monto de Venta"
  std::optional<std::string> almacen;  // "Almacenes:" on a branch; none: all, one cell per branch
};
struct PurchasesRow {
  std::string clave, nombre;
  core::Decimal total;                             // the amount, or the count of invoices
  std::map<std::string, core::Decimal> almacenes;  // by branch, with all branches only
};
struct Purchases {
  std::vector<std::string> almacenes;  // the branches that have a cell, in key order
  std::vector<PurchasesRow> rows;
};
// Told the busy text while the customers are walked.
using BusyText = std::function<void(const std::string&)>;
// Every active customer but the walk-in one ("1" zero-filled to the key width), with the sum (or the
// count) of its active invoices of the day or range; customers whose invoices add up to 0 get no row.
Purchases purchasesByCustomer(AnalysisTables& t, const CutRange& range, const PurchasesOptions& options,
                              const BusyText& busy = {});

}  // namespace noravik::analyses
