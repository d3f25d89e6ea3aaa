#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/ciclo_cfdi.h"
#include "documents/cancel_services.h"
#include "documents/kind_register.h"
#include "payments/pago_mas.h"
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
class TPagosCFDi : public documents::KindRegister<ReceiptPrinter, TPagosMasDatos> {
  Q_OBJECT
 public:
  explicit TPagosCFDi(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TPagosCFDi() override;

  std::shared_ptr<data::TDBFDataSet> oDBFCFDPagos, oDBFCFDPagoRelacionados;
  // The motive box of a cancellation (default: the desktop's); nothing when given up.
  std::function<std::optional<std::string>(const std::string& titulo)> OnMotivo;

  void DocNew() override;
  void DocQuery() override { CargaDocto(true); }
  void DocEdit() override { CargaDocto(false); }
  // The stored receipt's editor: refused for a stamped receipt (and, to edit, a cancelled one).
  void CargaDocto(bool consulta);
  int ValidaCancelacion();
  // The paid documents of the current receipt in the pane under the list.
  void LoadLines() override;

 protected:
  void addColumns(ui::TDBBrowse& grid) override;
  ui::TArrayBrowse* addLinesPane() override;
  void cancelCurrent() override;
  void beforeList() override;
  // The document actions' states, the voucher version's stop, "Corte" and the XML items.
  void addOptions() override;
  int validateCancel() override { return ValidaCancelacion(); }
  // A receipt is a CFDI unless marked as a CFD ("1").
  bool currentIsCfdi() override;

 private:
  void addCalculatedFields();
  documents::CancelServices cancelServices();
  bool currentStamped();

  std::shared_ptr<data::TDBFDataSet> pagosList_;
};

// Registers "TPagosCFDi" (the company's receipt tables) with the registry; `autoriza` is the
// supervisor's authorisation the life cycle asks for.
void registerPaymentWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::payments
