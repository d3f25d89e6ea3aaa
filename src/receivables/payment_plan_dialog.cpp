/*
 * Builds the payment-plan dialog: start date, term, number of payments, payment amount and amount
 * to cover. Simular() feeds these to simulatePayments() and shows the result in an editable
 * two-column browse. Aplicar then reads the browse back through Plan() into aPagos, so any edits
 * the user made to dates or amounts are kept, and closes the dialog with result 1.
 */
#include <QFormLayout>
#include <QLabel>

#include "receivables/payment_plan.h"
#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"
#include "ui/dialog_buttons.h"
#include "ui/form_rows.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using namespace window_parts;
using ui::formRow;

TCxCPagos::TCxCPagos(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Programación de Pagos"));
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(QStringLiteral("Generación de Pagos"), this));
  oInicio = formRow(form, "Fecha Inicio:", datePicker(this, Date::today()));
  oPlazo = formRow(form, "Plazo (Días):", amount(this, false, "999"));
  oPagos = formRow(form, "No. de Pagos:", amount(this, false, "999"));
  oMontoPago = formRow(form, "Monto Pago:", amount(this, false, "999,999,999.99"));
  oMontoCubrir = formRow(form, "Monto a Cubrir:", amount(this, false, "999,999,999.99"));
  oBtnSimular = new ui::TButton(QStringLiteral("Simular Pagos"), this);
  form->addRow(oBtnSimular);
  oBrwPagos = new ui::TArrayBrowse(this);
  ui::TArrayBrwColumn fecha;
  fecha.cHeader = QStringLiteral("Fecha");
  fecha.nIndex = 1;
  fecha.cType = 'D';
  fecha.lEditable = true;
  oBrwPagos->AddColumn(fecha);
  ui::TArrayBrwColumn monto;
  monto.cHeader = QStringLiteral("Monto Pago $");
  monto.nIndex = 2;
  monto.cType = 'N';
  monto.cPicture = "999,999,999.99";
  monto.lEditable = true;
  oBrwPagos->AddColumn(monto);
  // The browse starts with an empty array, so Plan() returns an empty list before any simulation.
  oBrwPagos->SetArray(Value(std::make_shared<core::Array>()));
  form->addRow(oBrwPagos);
  const auto apply = [this] {
    aPagos = Plan();
    done(1);
  };
  const ui::DialogButtons buttons =
      ui::dialogButtonRow(this, "&Aplicar", "&Descartar", apply, ui::ButtonsAt::Left);
  oBtnAplicar = buttons.accept;
  oBtnDescartar = buttons.dismiss;
  // Aplicar stays disabled until a simulation yields at least one row.
  oBtnAplicar->setEnabled(false);
  form->addRow(buttons.row);
  connect(oBtnSimular, &QPushButton::clicked, this, [this] { Simular(); });
}

bool TCxCPagos::Simular() {
  PlanRequest r;
  r.inicio = oInicio->Date();
  r.plazoDias = oPlazo->Value().toInt();
  r.pagos = oPagos->Value().toInt();
  r.montoPago = oMontoPago->Value();
  r.montoCubrir = oMontoCubrir->Value();
  std::vector<PlannedPayment> plan;
  // On error, guarded() handles the message and the browse and Aplicar keep their previous state.
  if (!guarded("Programación de Pagos", [&] { plan = simulatePayments(r); })) return false;
  // When a count drives the split, the computed per-payment amount is written back to "Monto
  // Pago:", for example 33.33 for 100.00 over 3.
  if (r.pagos > 0 && !plan.empty()) oMontoPago->SetNumber(plan.front().monto);
  auto rows = std::make_shared<core::Array>();
  for (const PlannedPayment& p : plan)
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{Value(p.fecha), Value(p.monto)})));
  oBrwPagos->SetArray(Value(rows));
  oBrwPagos->Refresh();
  oBtnAplicar->setEnabled(!plan.empty());
  return true;
}

std::vector<PlannedPayment> TCxCPagos::Plan() const {
  std::vector<PlannedPayment> out;
  const Value& rows = oBrwPagos->Array();
  if (!rows.isArray()) return out;
  for (const Value& row : rows.asArray()) {
    // Rows with fewer than two elements are skipped rather than turned into empty payments.
    if (!row.isArray() || row.asArray().size() < 2) continue;
    const core::Array& r = row.asArray();
    // Element 0 is the date and element 1 the amount, as Simular() stores them; a cell of another
    // type becomes an empty date or zero.
    out.push_back({r[0].isDate() ? r[0].asDate() : Date(), r[1].isNumber() ? r[1].asNumber() : Decimal(0)});
  }
  return out;
}

}  // namespace noravik::receivables
