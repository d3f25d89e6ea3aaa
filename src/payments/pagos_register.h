#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::payments {

struct SavedReceipt;

// The register "Recibos de Pago": the receipts on date tabs with the documents each pays under the
// list, the editor page of a new receipt, and the local step of a cancellation.
class TPagosCFDi : public ui::ZDocsMaintenance {
  Q_OBJECT
 public:
  explicit TPagosCFDi(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TPagosCFDi() override;

  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagos, oDBFCFDPagoRelacionados;
  ui::TArrayBrowse* oBrwRelacionados = nullptr;
  // The page a new receipt opens (tests reach its controls).
  QPointer<QWidget> oPagina;
  // The motive box of a cancellation (default: the desktop's); nothing when given up.
  std::function<std::optional<std::string>(const std::string& titulo)> OnMotivo;

  void DocNew() override;
  void DocQuery() override { CargaDocto(true); }
  void DocEdit() override { CargaDocto(false); }
  // The stored receipt on "Editar Pago": read-only in a query; an edit refuses a stamped receipt.
  void CargaDocto(bool consulta);
  void MasDatos();
  void DocPrint(const std::string&) override {}
  void Cancelacion();
  void LoadRelated();
  bool StandOn(const std::string& serie, const std::string& folio);

  void Initialize(QWidget* parent) override;
  void BrowseCreate(ui::TDBBrowse& grid) override;
  void BrwSeek(ui::TDBBrowse& grid, const QString& text) override;

 private:
  void addCalculatedFields();
  // After an editor page saved: the list refreshed and standing on the receipt.
  void Grabado(const SavedReceipt& saved);
  void addColumns(ui::TDBBrowse& grid);

  std::shared_ptr<data::TDataSource> source_;
  std::shared_ptr<data::TDBFDataSet> cfdList_, clientesList_, pagosList_;
};

// Registers "TPagosCFDi" (the company's receipt tables) with the registry.
void registerPaymentWindows(ui::WindowRegistry& registry);

}  // namespace noravik::payments
