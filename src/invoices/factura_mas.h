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
#include "cfdi_services/cfd_visor.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/document_more_dialog.h"
#include "invoices/factura_mas_datos.h"
#include "receivables/receivables_windows.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"
#include "ui/tform.h"

class QKeyEvent;

// The invoice's more-data dialog ("Mas Datos..." of the register) and the small SAT keys dialog.
namespace noravik::invoices {

// The invoice's base dialog.
class TFacturaMas : public documents::TDocumentoMas {
  Q_OBJECT
 public:
  TFacturaMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
              QWidget* parent = nullptr);

  std::optional<DatosFacturaMas> datos;

  // Reads the invoice and fills the pages.
  void FormInitialize();
  // Ctrl+F11: the invoice's cost from its lines, written to the invoice.
  void RecalculaCosto();

 protected:
  std::unique_ptr<cfdi_services::CfdiSource> fuente() override;
  void keyPressEvent(QKeyEvent* event) override;

  std::shared_ptr<data::TDataSource> source_;
  std::string serie_, folio_;
};

// "Otros": the invoice's cost, profit and cash-register payments.
class TDoctoPagos : public ui::ZFolderPage {
  Q_OBJECT
 public:
  explicit TDoctoPagos(QWidget* parent = nullptr);

  std::string cTipo = " ";
  std::string cFolio = " ";
  QPointer<ui::TArrayBrowse> oBrw;

  void FormInitialize(const std::vector<FilaPago>& pagos);
  int Rows() const;
};

// The register's dialog: the base pages, then "Otros", "Cuenta x Cobrar" (credit invoices only) and
// "Factura Electrónica".
class TFacturaMasDatos : public TFacturaMas {
  Q_OBJECT
 public:
  TFacturaMasDatos(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
                   QWidget* parent = nullptr);

  std::string cTipoDocCFD = "Fact_";
  QPointer<TDoctoPagos> oPagos;
  QPointer<receivables::TCxCFolio> oCxC;
  QPointer<cfdi_services::zCFDVisor> oVisor;

  void CreateForm();
};

// "Datos 3.3": the SAT unit and product keys of a line. Hidden, not destroyed, when closed.
class TSATCPSUM : public ui::TForm {
  Q_OBJECT
 public:
  explicit TSATCPSUM(QWidget* parent = nullptr);

  QPointer<ui::TEditBtn> oUniMedida;
  QPointer<ui::TEditBtn> oProdServ;
  QPointer<QPushButton> oGrabar;
  QPointer<QPushButton> oCancelar;

  // Opens a catalog pick list (file, fields, title); answers the chosen key. None: the SAT catalog
  // pick window.
  std::function<std::optional<std::string>(const std::string& file, const std::vector<std::string>& fields,
                                           const std::string& title, const std::string& current)>
      picker;

  void PickUnidad();
  void PickProdServ();
  // "Grabar": under CFDI 3.3 both keys are needed; answers whether the dialog closed with result 1.
  bool Grabar();

 protected:
  // F2 in a key field opens its pick list.
  bool eventFilter(QObject* watched, QEvent* event) override;
};

}  // namespace noravik::invoices
