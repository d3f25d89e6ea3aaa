#include "payments/pago_mas.h"

#include <utility>

namespace noravik::payments {

TPagoMas::TPagoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                   QWidget* parent)
    : documents::TDocumentoGuardadoMas(std::move(source), cfdi_services::paymentReceiptKind(),
                                       std::move(serie), std::move(folio), parent) {}

TPagosMasDatos::TPagosMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie,
                               std::string folio, QWidget* parent)
    : TPagoMas(std::move(source), std::move(serie), std::move(folio), parent) {
  setWindowTitle(QStringLiteral("Más Información..."));
  setProperty("XHtmlHelp", QStringLiteral("Más Datos de Notas de Crédito"));
}

void TPagosMasDatos::CreateForm() {
  FormInitialize();
  oVisor = new cfdi_services::zCFDVisor(ArchivosPAC(), oFolder);
  oFolder->addTab(oVisor, QStringLiteral("CFDi Pago "));
  oFolder->setCurrentIndex(0);
}

int MasDatosPago(QWidget* parent, std::shared_ptr<data::TDataSource> source, const std::string& serie,
                 const std::string& folio) {
  TPagosMasDatos dialog(std::move(source), serie, folio, parent);
  dialog.CreateForm();
  return dialog.Activate();
}

}  // namespace noravik::payments
