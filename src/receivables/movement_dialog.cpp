/*
 * Builds the charges-and-payments capture window on top of TCxCCapture. It adds a disabled
 * document-kind combo, a disabled series field, an editable folio and a credit-note amount to the
 * inherited form, then calls finish(). A change of document kind calls Recalculate(), and
 * nuevoSaldo() derives the new balance from that kind, the concept line, the current balance and
 * the amount.
 */
#include <QFormLayout>

#include "receivables/capture_rules.h"
#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"

namespace noravik::receivables {

using core::Decimal;
using namespace window_parts;

TCuenxCob::TCuenxCob(QWidget* parent) : TCxCCapture(QStringLiteral("Movimientos: Cargos y Abonos"), parent) {
  oCBxDocto = new ui::TComboBox(this);
  for (const char* k : {"Nota Venta", "Facturas", "Documento"}) oCBxDocto->addItem(QString::fromUtf8(k));
  oCBxDocto->setEnabled(false);
  oSerie = new ui::TEdit(this);
  oSerie->setEnabled(false);
  oFolio = new ui::TEdit(this);
  oNotaCredito = amount(this, true);
  oBtnBmp2 = oBtnCerrar;
  form_->addRow(QStringLiteral("Documento:"), oCBxDocto);
  form_->addRow(QStringLiteral("Serie:"), oSerie);
  form_->addRow(QStringLiteral("Folio:"), oFolio);
  form_->addRow(QStringLiteral("Nota Crédito:"), oNotaCredito);
  connect(oCBxDocto, &QComboBox::currentIndexChanged, this, [this] { Recalculate(); });
  finish();
}

Decimal TCuenxCob::nuevoSaldo() const {
  // The combo's zero-based index is shifted by one, so "Nota Venta" passes 1, "Facturas" 2 and
  // "Documento" 3.
  return newBalance(oCBxDocto->currentIndex() + 1, ConceptLine(), oSaldo->Value(), oMonto->Value());
}

}  // namespace noravik::receivables
