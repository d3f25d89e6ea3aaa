#pragma once

#include <vector>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "receivables/ledger.h"

namespace noravik::receivables {

// What "Simular Pagos" reads.
struct PlanRequest {
  core::Date inicio;          // "Fecha Inicio:"
  int plazoDias = 0;          // "Plazo (Días):"
  int pagos = 0;              // "No. de Pagos:"
  core::Decimal montoPago;    // "Monto Pago:"
  core::Decimal montoCubrir;  // "Monto a Cubrir:"
};

// The most payments a plan holds ("No. de Pagos:" takes three digits).
constexpr int kMaxPlannedPayments = 999;

// The plan: with a number of payments N, N rows of the amount / N rounded to the centavo, the last
// one taking what the rounding left; without it, rows of "Monto Pago:" until the amount is covered,
// the last one taking what is left. Each row `plazoDias` after the one before. A plan that cannot
// end (no number of payments and no payment amount, or more than kMaxPlannedPayments rows) or has
// nothing to cover throws core::Error with the message to show.
std::vector<PlannedPayment> simulatePayments(const PlanRequest& request);

}  // namespace noravik::receivables
