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
#include <utility>
#include <vector>

#include "cfdi_services/cfd_connector.h"
#include "cfdi_services/cfd_visor.h"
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
  // The dialog as a register opens it: titled "Más Información...", with the help page `ayuda`.
  void tituloDeRegistro(const char* ayuda);
  // The last page: the viewer of the document's stored files under `caption`; the first page shows.
  cfdi_services::zCFDVisor* agregaVisor(const QString& caption);
  // The document as the CFDI services read it; nothing when it is missing.
  virtual std::unique_ptr<cfdi_services::CfdiSource> fuente() = 0;
  // Fills the band and the pages; `folioTexto` names a document that could not be read.
  void Muestra(const DatosDocumentoMas* datos, const std::string& folioTexto);
};

// The base dialog of a stored document of `kind`: its band, the mails it was sent to, its
// cancellation. A kind that reads its document or sees its CFDI its own way gives lee or abre.
class TDocumentoGuardadoMas : public TDocumentoMas {
  Q_OBJECT
 public:
  TDocumentoGuardadoMas(std::shared_ptr<data::TDataSource> source, cfdi_services::StoredCfdiKind kind,
                        std::string serie, std::string folio, QWidget* parent = nullptr);

  std::optional<DatosDocumentoMas> datos;
  // Reads the document and fills the pages.
  void FormInitialize();
  // The dialog as the register shows it: the common pages, then the kind's own.
  virtual void CreateForm() { FormInitialize(); }

 protected:
  std::unique_ptr<cfdi_services::CfdiSource> fuente() override;
  // The document as the CFDI services read it; throws when it is not stored.
  virtual std::unique_ptr<cfdi_services::CfdiSource> abre();
  // What the pages show; nothing when the document is not stored. Throws what it cannot read.
  virtual std::optional<DatosDocumentoMas> lee();

  std::shared_ptr<data::TDataSource> source_;
  cfdi_services::StoredCfdiKind kind_;
  std::string serie_, folio_;
};

// "Más Datos" of a register: the kind's dialog `Dialog` of that document, made (CreateForm) and shown
// modally. Answers its result.
template <class Dialog>
int showMoreDataDialog(QWidget* parent, std::shared_ptr<data::TDataSource> source, const std::string& serie,
                       const std::string& folio) {
  Dialog dialog(std::move(source), serie, folio, parent);
  dialog.CreateForm();
  return dialog.Activate();
}

}  // namespace noravik::documents
