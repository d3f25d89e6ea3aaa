/*
 * Builds the cancellation dialog around a CancelaCFDi model and keeps the widgets in step with it.
 * A motive change goes to the model first, and then `estados()` enables or disables the substitute
 * controls and shows the model's substitute UUID. A picked substitute passes through the model's
 * relation check. "&Solicitar Cancelación" closes the dialog with 1 only when the model accepts
 * the request; otherwise it shows the model's message and stays open.
 */
#include "cfdi_services/cancela_cfdi_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "cfdi_services/cfdi_windows.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"
#include "ui/dialog_buttons.h"

namespace noravik::cfdi_services {

using cfdi_xml::fieldTrim;

namespace {

// Each field is trimmed and they are joined without separators; for example ALMACEN "01", SERIE
// "A" and FOLIO "123" give "Folio: 01A123".
std::string tituloDe(CfdiSource& doc) {
  const data::TDBFDataSet* h = doc.documento().oDataSet.get();
  return "Folio: " + fieldTrim(h, "ALMACEN") + fieldTrim(h, "SERIE") + fieldTrim(h, "FOLIO");
}

}  // namespace

TCancelaCFDi::TCancelaCFDi(CfdiSource& doc, QWidget* parent)
    : TCancelaCFDi(tituloDe(doc), fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "FOLFISCAL"),
                   motivosCancelacion(), parent) {}

TCancelaCFDi::TCancelaCFDi(const std::string& titulo, const std::string& folioFiscal,
                           std::vector<MotivoCancelacion> motivos, QWidget* parent)
    : QDialog(parent), oModelo(folioFiscal, std::move(motivos)) {
  setWindowTitle(QStringLiteral("Cancelación de C.F.D.i."));
  oBanner = bannerLabel(QString::fromStdString(titulo), this);
  oFolioFiscal = new QLineEdit(QString::fromStdString(folioFiscal), this);
  oFolioFiscal->setReadOnly(true);
  oMotivo = new QComboBox(this);
  // Each item shows "clave - descripcion" and carries the bare key as its data. The combo's first
  // item and the model's starting motive are both index 0, so they agree without any signal, since
  // the connection below is made later.
  for (const MotivoCancelacion& m : oModelo.motivos())
    oMotivo->addItem(QString::fromStdString(m.clave + " - " + m.descripcion),
                     QString::fromStdString(m.clave));
  // Only a substitute the check accepted goes in: the field is filled by the picker.
  oSustituto = new QLineEdit(this);
  oSustituto->setReadOnly(true);
  oCFDi = new ui::TButton(QStringLiteral("C.F.D.i."), this);
  oNuevoSustituto = new ui::TButton(QStringLiteral("&Nueva Sustituta"), this);
  oNuevoSustituto->setToolTip(
      QStringLiteral("Abre una copia del documento relacionada (04) con él; al timbrarla se solicita la "
                     "cancelación."));
  // Stays hidden until the caller calls ofreceNuevoSustituto().
  oNuevoSustituto->hide();
  const ui::DialogButtons botones =
      ui::dialogButtonRow(this, "&Solicitar Cancelación", "&Descartar", [this] { Solicitar(); });
  oSolicitar = botones.accept;
  oDescartar = botones.dismiss;

  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Folio Fiscal"), oFolioFiscal);
  form->addRow(QStringLiteral("Motivo de la Cancelación:"), oMotivo);
  auto* sustituto = new QHBoxLayout;
  sustituto->addWidget(oSustituto, 1);
  sustituto->addWidget(oCFDi);
  sustituto->addWidget(oNuevoSustituto);
  form->addRow(QStringLiteral("Folio Fiscal Sustituto"), sustituto);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(oBanner);
  layout->addLayout(form);
  layout->addLayout(botones.row);

  connect(oMotivo, &QComboBox::currentIndexChanged, this, [this](int i) {
    // Index -1, which a cleared combo reports, leaves the model's motive as it was, but the
    // widgets are still refreshed.
    if (i >= 0) oModelo.elegirMotivo(size_t(i));
    estados();
  });
  connect(oCFDi, &QPushButton::clicked, this, [this] { ElegirSustituto(); });
  connect(oNuevoSustituto, &QPushButton::clicked, this, [this] {
    // Closes only while the motive asks for a substitute; the button is also disabled otherwise.
    if (oModelo.pideSustituto()) done(kNuevoSustituto);
  });
  estados();
}

void TCancelaCFDi::ofreceNuevoSustituto() {
  oNuevoSustituto->show();
}

void TCancelaCFDi::estados() {
  const bool pide = oModelo.pideSustituto();
  oSustituto->setEnabled(pide);
  oCFDi->setEnabled(pide);
  oNuevoSustituto->setEnabled(pide);
  // Shows the model's substitute, so leaving motive "01" empties the field, because the model
  // clears it.
  oSustituto->setText(QString::fromStdString(oModelo.folioSustitucion()));
}

void TCancelaCFDi::ElegirSustituto() {
  // Nothing happens without a picker or outside motive "01". A picker closed without a choice
  // leaves the current substitute in place.
  if (!elegirSustituto || !oModelo.pideSustituto()) return;
  const std::optional<SustitutoCFDi> elegido = elegirSustituto();
  if (!elegido) return;
  const std::string error = oModelo.tomarSustituto(*elegido);
  // Refreshes before the message, so a rejected substitute's field is already empty while the
  // error shows.
  estados();
  if (!error.empty()) foundation::ZMSGSTOP(error);
}

void TCancelaCFDi::Solicitar() {
  const std::string error = oModelo.Solicitar();
  if (!error.empty()) {
    foundation::ZMSGSTOP(error);
    return;
  }
  // Result 1 is neither 2 nor kNuevoSustituto, so the caller takes `peticion()` to the provider.
  done(1);
}

}  // namespace noravik::cfdi_services
