/*
 * Turns a plan request into dated payments, splitting the amount either by a number of payments or
 * by a fixed payment amount and spacing rows by the term in days.
 */
#include "receivables/payment_plan.h"

#include <algorithm>

#include "platform/core/error.h"

namespace noravik::receivables {

using core::Decimal;

std::vector<PlannedPayment> simulatePayments(const PlanRequest& r) {
  const Decimal total = r.montoCubrir.round(2);
  if (total.sign() <= 0) throw core::Error("No hay monto a cubrir.", "Programación de Pagos");
  if (r.inicio.isEmpty()) throw core::Error("Indique la fecha de inicio.", "Programación de Pagos");
  if (r.pagos < 0 || r.pagos > kMaxPlannedPayments || r.plazoDias < 0)
    throw core::Error("El número de pagos y el plazo deben estar entre 0 y 999.", "Programación de Pagos");
  // With a count, the payment is the total over the count; for example 100.00 over 3 gives 33.33.
  Decimal payment = r.pagos > 0 ? (total / Decimal(r.pagos)).round(2) : r.montoPago.round(2);
  // A split can round to nothing, as 0.01 over 3 payments rounds to 0.00, and is refused here.
  if (payment.sign() <= 0)
    throw core::Error("Indique el número de pagos o un monto de pago mayor que cero.",
                      "Programación de Pagos");
  // Without a count, the row count is bounded in advance; for example 100.00 in payments of 0.05
  // would take 2000 rows and is refused.
  if (r.pagos == 0 && (total / payment) > Decimal(kMaxPlannedPayments))
    throw core::Error("El plan necesitaría más de 999 pagos; aumente el monto del pago.",
                      "Programación de Pagos");
  std::vector<PlannedPayment> plan;
  Decimal left = total;
  core::Date date = r.inicio;
  const int rows = r.pagos > 0 ? r.pagos : kMaxPlannedPayments;
  for (int i = 0; i < rows && left.sign() > 0; ++i) {
    // With a count, the last row absorbs rounding: 33.33, 33.33, then 33.34. Without one, the row
    // whose payment reaches the remainder takes it: 40, 40, 20 for 100 in payments of 40.
    const bool last = r.pagos > 0 ? i == r.pagos - 1 : payment >= left;
    const Decimal amount = last ? left : std::min(payment, left);
    plan.push_back({date, amount});
    left -= amount;
    // A term of 0 days puts every payment on the start date.
    date = date.addDays(r.plazoDias);
  }
  return plan;
}

}  // namespace noravik::receivables
