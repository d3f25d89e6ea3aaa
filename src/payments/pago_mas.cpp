/*
 * Builds the payment receipt's more-data dialog on the saved-document base, passing the receipt
 * kind with its serie and folio, then adds a viewer.
 */
#include "payments/pago_mas.h"

#include <utility>

namespace noravik::payments {

TPagosMasDatos::TPagosMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie,
                               std::string folio, QWidget* parent)
    : documents::TDocumentoGuardadoMas(std::move(source), cfdi_services::paymentReceiptKind(),
                                       std::move(serie), std::move(folio), parent) {
  tituloDeRegistro("Más Datos de Notas de Crédito");
}

void TPagosMasDatos::CreateForm() {
  // The base form is set up first so the viewer has a form to be added to.
  FormInitialize();
  oVisor = agregaVisor(QStringLiteral("CFDi Pago "));
}

}  // namespace noravik::payments
