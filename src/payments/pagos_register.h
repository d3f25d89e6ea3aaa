#pragma once

#include <QMenu>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/ciclo_cfdi.h"
#include "documents/cancel_services.h"
#include "payments/receipt_print.h"
#include "payments/receipt_store.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::payments {

struct SavedReceipt;

// The register "Recibos de Pago": the receipts on date tabs with the documents each pays under the
// list, the editor page of a new receipt, the first print that stamps and mails, reprints from the
// stamped XML, the mail, the XML tools, and the cancellation in its two steps.
class TPagosCFDi : public ui::ZDocsMaintenance {
  Q_OBJECT
 public:
  explicit TPagosCFDi(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TPagosCFDi() override;

  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagos, oDBFCFDPagoRelacionados;
  ui::TArrayBrowse* oBrwRelacionados = nullptr;
  // The printer the register prints through (the print formats unless a caller sets its own).
  std::shared_ptr<printing::DocumentPrinter> oPrinter;
  cfdi_services::ContextoCfdi oContexto;
  std::function<bool(int right, const std::string& title)> OnAutoriza;
  // The page a new receipt opens (tests reach its controls).
  QPointer<QWidget> oPagina;
  // The motive box of a cancellation (default: the desktop's); nothing when given up.
  std::function<std::optional<std::string>(const std::string& titulo)> OnMotivo;
  // The SAT cancel dialog of a stamped receipt (default: the desktop's).
  std::function<std::optional<cfdi_services::PeticionCancelacion>(cfdi_services::CfdiSource& recibo,
                                                                  const std::string& rfc)>
      OnSolicitud;
  // The mail settings and the send of the register's prints and mails (tests point them elsewhere).
  std::function<void(ReceiptPrinter&)> OnPrinter;

  void DocNew() override;
  void DocQuery() override { CargaDocto(true); }
  void DocEdit() override { CargaDocto(false); }
  void DocReprint() override;
  void Doc2eMail() override;
  void DocPrint(const std::string& folio) override;
  bool DocPrint(const std::string& serie, const std::string& folio);
  // The stored receipt's editor: refused for a stamped receipt (and, to edit, a cancelled one).
  void CargaDocto(bool consulta);
  void MasDatos();
  int ValidaCancelacion();
  void Cancelacion();
  void LoadRelated();
  bool StandOn(const std::string& serie, const std::string& folio);

  void Initialize(QWidget* parent) override;
  void BrowseCreate(ui::TDBBrowse& grid) override;
  void BrwSeek(ui::TDBBrowse& grid, const QString& text) override;
  // The list's menu: "Más Datos..", the PDF, the XML tools of the life cycle and the SAT's status.
  QMenu* BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) override;

 private:
  void addCalculatedFields();
  // After an editor page saved: the list refreshed, standing on the receipt, which then prints (and
  // so stamps).
  void Grabado(const SavedReceipt& saved);
  void addColumns(ui::TDBBrowse& grid);
  ReceiptPrinter printer(bool mailWindow);
  documents::CancelServices cancelServices();
  bool currentStamped();

  std::shared_ptr<data::TDataSource> source_;
  std::shared_ptr<data::TDBFDataSet> cfdList_, clientesList_, pagosList_;
  std::unique_ptr<ReceiptDocument> listDoc_;  // the current row as the CFDI services see it
};

// Registers "TPagosCFDi" (the company's receipt tables) with the registry; `autoriza` is the
// supervisor's authorisation the life cycle asks for.
void registerPaymentWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::payments
