/*
 * The global payment capture window, titled "Pagos Globales"; its new balance is the shown balance
 * less the amount entered, so 1,000 less 250 gives 750.
 */
#include "receivables/receivables_windows.h"

namespace noravik::receivables {

using core::Decimal;

TCuenxCobGeneral::TCuenxCobGeneral(QWidget* parent) : TCxCCapture(QStringLiteral("Pagos Globales"), parent) {
  finish();
}

Decimal TCuenxCobGeneral::nuevoSaldo() const {
  return oSaldo->Value() - oMonto->Value();
}

}  // namespace noravik::receivables
