#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "cfdi_services/cfd_visor.h"
#include "documents/document_more_dialog.h"

// The payment receipt's more-data dialog ("Más Datos" of the register).
namespace noravik::payments {

// The register's dialog: the receipt's band, the mails it was sent to ("Relacionados"), its
// cancellation and "Estatus en el SAT", then "CFDi Pago ", the viewer of the receipt's provider files.
class TPagosMasDatos : public documents::TDocumentoGuardadoMas {
  Q_OBJECT
 public:
  TPagosMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                 QWidget* parent = nullptr);

  std::string cTipoDocCFD = "PAG";
  QPointer<cfdi_services::zCFDVisor> oVisor;

  void CreateForm() override;
};

}  // namespace noravik::payments
