#include "invoices/invoice_cancel_ui.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "documents/register_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "ui/user_rights.h"

namespace noravik::invoices {

TEligeSustituto::TEligeSustituto(std::vector<CandidatoSustituto> candidatos, QWidget* parent)
    : QDialog(parent), candidatos_(std::move(candidatos)) {
  setWindowTitle(QStringLiteral("CFDi Sustituto"));
  oLista = new QTableWidget(static_cast<int>(candidatos_.size()), 5, this);
  oLista->setHorizontalHeaderLabels({QStringLiteral("Serie"), QStringLiteral("Folio"),
                                     QStringLiteral("Fecha"), QStringLiteral("Total"),
                                     QStringLiteral("Folio Fiscal")});
  oLista->setSelectionBehavior(QAbstractItemView::SelectRows);
  oLista->setSelectionMode(QAbstractItemView::SingleSelection);
  oLista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  oLista->verticalHeader()->hide();
  for (int r = 0; r < static_cast<int>(candidatos_.size()); ++r) {
    const CandidatoSustituto& c = candidatos_[static_cast<size_t>(r)];
    const QStringList cells = {
        QString::fromStdString(c.serie), QString::fromStdString(c.folio),
        QString::fromStdString(c.fecha.toString()),
        QString::fromStdString(foundation::ZTRANSFORM(core::Value(c.total), "999,999,999.99")),
        QString::fromStdString(c.uuid)};
    for (int col = 0; col < cells.size(); ++col) oLista->setItem(r, col, new QTableWidgetItem(cells[col]));
  }
  oLista->resizeColumnsToContents();
  if (!candidatos_.empty()) oLista->selectRow(0);
  auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(oLista);
  layout->addWidget(botones);
  connect(botones, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(oLista, &QTableWidget::cellDoubleClicked, this, [this] { accept(); });
  resize(640, 320);
}

std::optional<CandidatoSustituto> TEligeSustituto::elegido() const {
  const int r = oLista->currentRow();
  if (result() != QDialog::Accepted || r < 0 || r >= static_cast<int>(candidatos_.size()))
    return std::nullopt;
  return candidatos_[static_cast<size_t>(r)];
}

void desktopCancelServices(QWidget* parent, CancelServices& services) {
  documents::desktopCancelBasics(services);
  if (!services.solicitud) {
    auto source = services.source;
    services.solicitud = [parent, source](
                             cfdi_services::CfdiSource& factura,
                             const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
      cfdi_services::TCancelaCFDi dialogo(factura, parent);
      dialogo.cRFC = rfc;
      data::TDBFDataSet& h = *factura.documento().oDataSet;
      const std::string serie = h.FieldGet("SERIE").asText(), folio = h.FieldGet("FOLIO").asText();
      dialogo.elegirSustituto = [&dialogo, source, serie,
                                 folio]() -> std::optional<cfdi_services::SustitutoCFDi> {
        TEligeSustituto picker(candidatosSustituto(source, serie, folio), &dialogo);
        picker.exec();
        const auto c = picker.elegido();
        if (!c) return std::nullopt;
        return sustitutoDeFactura(source, c->serie, c->folio);
      };
      // Only "Solicitar Cancelación" goes on; "Descartar" or closing the window stops.
      if (dialogo.exec() != 1) return std::nullopt;
      return dialogo.peticion();
    };
  }
}

bool cancelInvoice(QWidget* parent, CancelServices services, const std::string& serie,
                   const std::string& folio) {
  desktopCancelServices(parent, services);
  try {
    InvoiceCancellation c(std::move(services), serie, folio);
    const int r = c.ValidaCancelacion();
    if (r == 1) return false;
    const std::string st = c.status();
    return (st == "A" || st == "S") && c.Cancelacion(r);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Cancelación de Factura");
    return false;
  }
}

void invoiceSatStatus(QWidget* parent, CancelServices services, const std::string& serie,
                      const std::string& folio) {
  desktopCancelServices(parent, services);
  try {
    InvoiceCancellation(std::move(services), serie, folio).VERIFCANCELASAT();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Estatus CFDi");
  }
}

}  // namespace noravik::invoices
