#pragma once

#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/cfd_visor.h"
#include "documents/document_more_dialog.h"
#include "receivables/receivables_windows.h"

// The credit note's more-data dialog ("Más Datos" of the register).
namespace noravik::credit_notes {

// The base dialog: the note's band, the mails sent of the note ("Relacionados"), its cancellation and
// "Estatus en el SAT".
class TNotaCreditoMas : public documents::TDocumentoGuardadoMas {
  Q_OBJECT
 public:
  TNotaCreditoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                  QWidget* parent = nullptr);

 protected:
  std::unique_ptr<cfdi_services::CfdiSource> abre() override;
  std::optional<documents::DatosDocumentoMas> lee() override;
};

// The register's dialog: the base pages, then "Cuenta x Cobrar" of the credited invoice (an invoice
// sold on credit only) and "Nota de Crédito Electrónica", the viewer of the note's provider files.
class TNotaCredMasDatos : public TNotaCreditoMas {
  Q_OBJECT
 public:
  TNotaCredMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                    QWidget* parent = nullptr);

  std::string cTipoDocCFD = "NCred_";
  QPointer<receivables::TCxCFolio> oCxC;
  QPointer<cfdi_services::zCFDVisor> oVisor;

  void CreateForm() override;
};

}  // namespace noravik::credit_notes
