#pragma once

#include <QPointer>
#include <memory>
#include <string>

#include "cfdi_services/cfd_visor.h"
#include "documents/document_more_dialog.h"

// The payment receipt's more-data dialog ("Más Datos" of the register).
namespace noravik::payments {

// The base dialog: the receipt's band, the mails it was sent to ("Relacionados"), its cancellation
// and "Estatus en el SAT".
class TPagoMas : public documents::TDocumentoGuardadoMas {
  Q_OBJECT
 public:
  TPagoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
           QWidget* parent = nullptr);
};

// The register's dialog: the base pages, then "CFDi Pago ", the viewer of the receipt's provider files.
class TPagosMasDatos : public TPagoMas {
  Q_OBJECT
 public:
  TPagosMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                 QWidget* parent = nullptr);

  std::string cTipoDocCFD = "PAG";
  QPointer<cfdi_services::zCFDVisor> oVisor;

  void CreateForm();
};

// "Más Datos": the dialog of the receipt, shown modally. Answers its result.
int MasDatosPago(QWidget* parent, std::shared_ptr<data::TDataSource> source, const std::string& serie,
                 const std::string& folio);

}  // namespace noravik::payments
