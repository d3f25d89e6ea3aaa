#pragma once

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/cfd_connector.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/document_more_data.h"
#include "ui/array_browse.h"
#include "ui/tform.h"

// The more-data dialog of a stored document ("Más Datos.." of a register).
namespace noravik::documents {

// The more-data dialog of a document: the band with folio and customer, "Relacionados",
// "Cancelación" and "Estatus en el SAT". Each kind of document says what it reads and which CFDI it is.
class TDocumentoMas : public ui::TForm {
  Q_OBJECT
 public:
  explicit TDocumentoMas(QWidget* parent = nullptr);

  QPointer<QLabel> oBanda;
  QPointer<QTabWidget> oFolder;
  QPointer<ui::TArrayBrowse> oBrwRelacionados;
  QPointer<QWidget> oPagCancelacion;
  QPointer<QLabel> oFechaCancela;
  QPointer<QLabel> oComentaCancela;
  QPointer<QPushButton> oBtnStatusSAT;

  // Shows the SAT's answer; none: an information box. `ejecutor` runs the query (the busy box).
  std::function<void(const std::string& titulo, const std::string& texto)> aviso;
  cfdi_services::EjecutorPAC ejecutor;

  // "Estatus en el SAT": the SAT's status of the document.
  void BtnStatusSATClick();
  // The document's stored files (stamped XML, acknowledgement, PDF).
  std::vector<std::filesystem::path> ArchivosPAC();

 protected:
  // The document as the CFDI services read it; nothing when it is missing.
  virtual std::unique_ptr<cfdi_services::CfdiSource> fuente() = 0;
  // Fills the band and the pages; `folioTexto` names a document that could not be read.
  void Muestra(const DatosDocumentoMas* datos, const std::string& folioTexto);
};

// The base dialog of a stored document of a kind that shows no more than the common pages (a payment
// receipt): its band, the mails it was sent to, its cancellation.
class TDocumentoGuardadoMas : public TDocumentoMas {
  Q_OBJECT
 public:
  TDocumentoGuardadoMas(std::shared_ptr<data::TDataSource> source, cfdi_services::StoredCfdiKind kind,
                        std::string serie, std::string folio, QWidget* parent = nullptr);

  std::optional<DatosDocumentoMas> datos;
  // Reads the document and fills the pages.
  void FormInitialize();

 protected:
  std::unique_ptr<cfdi_services::CfdiSource> fuente() override;

  std::shared_ptr<data::TDataSource> source_;
  cfdi_services::StoredCfdiKind kind_;
  std::string serie_, folio_;
};

}  // namespace noravik::documents
