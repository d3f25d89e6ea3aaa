/*
 * Builds the receivables capture form and keeps its new balance and save button in step with what
 * is typed. Only the banner row is placed at construction; the other rows appear when finish()
 * runs, so callers construct the form, may fill the concepts with SetConcepts, then call finish().
 * Editing the amount or changing the concept reruns Recalculate, which refreshes "Nuevo Saldo" and
 * enables Grabar only for a positive amount. Grabar and F12 close with result 1, and Cerrar closes
 * with 2.
 */
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>

#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"

namespace noravik::receivables {

using core::Date;
using namespace window_parts;

TCxCCapture::TCxCCapture(const QString& banner, QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Cuentas x Cobrar"));
  form_ = new QFormLayout(this);
  // Apart from this banner, the widgets below are put in the form only by finish().
  form_->addRow(new QLabel(banner, this));
  oCliente = new ui::TEdit(this);
  oCliente->setEnabled(false);
  oNombre = new QLabel(this);
  oTotal = amount(this, true);
  oSaldo = amount(this, true);
  oNSaldo = amount(this, true);
  oFolioMovto = new QLabel(this);
  oCBxConcepto = new ui::TComboBox(this);
  oMonto = amount(this, false);
  oAplica = datePicker(this, Date::today());
  oVence = datePicker(this, Date::today());
  oReferencia = new ui::TEdit(this);
  ommComentario = new ui::TEdit(this);
  oCBxImprimir = new ui::TCheckBox(QStringLiteral("Imprimir comprobante"), this);
  oBtnGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  // The two result codes let the caller tell a save (1) from a close (2).
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { done(1); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { done(2); });
  connect(oMonto, &QLineEdit::textChanged, this, [this] { Recalculate(); });
  connect(oCBxConcepto, &QComboBox::currentIndexChanged, this, [this] { Recalculate(); });
}

void TCxCCapture::finish() {
  form_->addRow(QStringLiteral("Cliente:"), oCliente);
  form_->addRow(QString(), oNombre);
  form_->addRow(QStringLiteral("Total:"), oTotal);
  form_->addRow(QStringLiteral("Saldo:"), oSaldo);
  form_->addRow(QStringLiteral("Nuevo Saldo:"), oNSaldo);
  form_->addRow(QStringLiteral("Concepto:"), oCBxConcepto);
  form_->addRow(QStringLiteral("Monto:"), oMonto);
  form_->addRow(QStringLiteral("Aplica:"), oAplica);
  form_->addRow(QStringLiteral("Vence:"), oVence);
  form_->addRow(QStringLiteral("Referencia:"), oReferencia);
  form_->addRow(QStringLiteral("Comentario:"), ommComentario);
  form_->addRow(QStringLiteral("Folio:"), oFolioMovto);
  form_->addRow(oCBxImprimir);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oBtnGrabar);
  buttons->addWidget(oBtnCerrar);
  form_->addRow(buttons);
  // Runs once after layout so that Nuevo Saldo and the Grabar button match the starting amount and
  // concept.
  Recalculate();
}

void TCxCCapture::SetConcepts(const std::vector<std::string>& lines) {
  oCBxConcepto->clear();
  for (const std::string& l : lines) oCBxConcepto->addItem(q(l));
  // An empty list leaves the combo empty, and ConceptLine() then returns an empty string.
  if (!lines.empty()) oCBxConcepto->setCurrentIndex(0);
}

std::string TCxCCapture::ConceptLine() const {
  return oCBxConcepto->currentText().toStdString();
}

void TCxCCapture::Recalculate() {
  oNSaldo->SetNumber(nuevoSaldo());
  // A zero or negative amount disables Grabar, which also blocks the F12 shortcut below.
  oBtnGrabar->setEnabled(oMonto->Value().sign() > 0);
}

void TCxCCapture::keyPressEvent(QKeyEvent* event) {
  // F12 saves only while Grabar is enabled. Every other key, and F12 while Grabar is disabled,
  // goes to the base form.
  if (event->key() == Qt::Key_F12 && oBtnGrabar->isEnabled()) return oBtnGrabar->click();
  ui::TForm::keyPressEvent(event);
}

}  // namespace noravik::receivables
