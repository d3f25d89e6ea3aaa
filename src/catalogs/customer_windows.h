#pragma once

#include <QLabel>
#include <QProgressBar>
#include <memory>
#include <string>

#include "catalogs/customer_balance.h"
#include "catalogs/pick_list.h"
#include "foundation/jobs/background_job.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/tform.h"
#include "ui/window_registry.h"
#include "ui/zformquery.h"

namespace noravik::catalogs {

// The customer pick-list of the document editors: key, name with representative, RFC with CURP;
// the filter bar looks for typed text in the key, the name or representative, and the RFC.
class TQClientes : public PickList {
  Q_OBJECT
 public:
  explicit TQClientes(QWidget* parent = nullptr);

 protected:
  void Initialize(QWidget* oParent) override;
};

// The chosen customer's address and e-mails, read only.
class TClienteDatos : public ui::TForm {
  Q_OBJECT
 public:
  explicit TClienteDatos(QWidget* parent = nullptr);

  std::shared_ptr<data::TDBFDataSet> oDataSet;
  std::string cClave;
  ui::TNoEdit *oCalle, *oNumExt, *oColonia, *oNumInt, *oLocalidad, *oCiudad, *oEstado, *oPais, *oCodPostal,
      *oCorreos;

  // Fills the boxes from the customer `cClave` (the data set is left where it stood).
  void Fill();
};

// "Ajustar Saldos": the balance rebuild of every customer with credit, walked on a worker in the
// order and filter of the customers' window, with the progress and a "Cancelar" that stops after the
// customer in hand (every customer is written whole or not at all). Starts when shown and closes
// itself at the end; a failure is told in a stop box.
class TAjustaSaldos : public ui::TForm {
  Q_OBJECT
 public:
  // `customers`: the window's data set, which is cloned and not moved.
  explicit TAjustaSaldos(const data::TDBFDataSet& customers, QWidget* parent = nullptr);
  ~TAjustaSaldos() override;

  QLabel* oTexto = nullptr;
  QProgressBar* oMeter = nullptr;
  ui::TButton* oBtnCancelar = nullptr;
  RebuildSummary summary;
  std::string cError;

 protected:
  void showEvent(QShowEvent* event) override;
  void reject() override;

 private:
  void finished();

  std::shared_ptr<data::TDBFDataSet> walker_;
  std::filesystem::path folder_;
  foundation::BackgroundJob job_;
  bool started_ = false;
};

// Registers the customers' small windows and the balance rebuild by class name: "Ajustar Saldos" and
// "TClienteDatos" (modal, over the customers' window that launches them), "TConceptos", "TAlumnos"
// and "TSucursal".
void registerCustomerCatalogWindows(ui::WindowRegistry& registry);

}  // namespace noravik::catalogs
