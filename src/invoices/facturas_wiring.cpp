/*
 * Connects the invoice register's hooks (cancellation, SAT status, more data, Excel export and
 * daily cut) to their modules, and opens single invoices outside a register. servicesOf gathers
 * what a cancellation needs from a TFacturas window. When a cancellation calls for a substitute,
 * abreSustituta opens a copy of the invoice and defers the original's cancellation until that copy
 * is saved. InvoiceViewWindow hosts one read-only page and removes itself once its last tab is
 * gone.
 */
#include "invoices/facturas_wiring.h"

#include <QDialog>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <exception>
#include <memory>

#include "foundation/boxes/message_box.h"
#include "invoices/factura_mas.h"
#include "invoices/factura_page.h"
#include "invoices/invoice_cancel_ui.h"
#include "invoices/invoice_cut_windows.h"
#include "invoices/invoice_excel.h"
#include "invoices/invoice_pages.h"

namespace noravik::invoices {

namespace {

constexpr const char* kTituloCancelacion = "Cancelación de Factura";

bool abreSustituta(TFacturas& window, const std::string& serie, const std::string& folio,
                   const std::string& uuid);

CancelServices servicesOf(TFacturas& window) {
  CancelServices s;
  s.source = window.source();
  s.cfdi = &window.oContexto;
  if (window.oDBBrowse1)
    s.seleccionados = std::max<int>(1, static_cast<int>(window.oDBBrowse1->SelectedRecNos().size()));
  // The QPointer makes the callback return false instead of touching a register window that was
  // already destroyed.
  s.nuevoSustituto = [w = QPointer<TFacturas>(&window)](const std::string& serie, const std::string& folio,
                                                        const std::string& uuid) {
    return w && abreSustituta(*w, serie, folio, uuid);
  };
  desktopCancelServices(&window, s);
  return s;
}

// The substitute of the stamped invoice (serie, folio) made on the spot: a copy of it in the invoice
// page, related "04" to its CFDI. Once the copy is saved (and, by the register, stamped), the
// cancellation of the original goes on with it.
bool abreSustituta(TFacturas& window, const std::string& serie, const std::string& folio,
                   const std::string& uuid) {
  const InvoicePageFactory& factory = invoicePageFactory();
  QTabWidget* folder = window.folder();
  if (!factory || !folder) return false;
  // The factory signals success only by adding a tab, so comparing the count before and after
  // tells whether a new page appeared at the end.
  const int before = folder->count();
  factory(window, InvoiceMode::Copia, serie, folio);
  auto* page = folder->count() > before ? qobject_cast<TFactura*>(folder->widget(folder->count() - 1)) : nullptr;
  if (!page) return false;
  page->Sustituye(uuid);
  // The page's earlier save handler is kept and runs first; the original's cancellation follows
  // only if the register window still exists.
  page->OnGrabado = [w = QPointer<TFacturas>(&window), grabado = page->OnGrabado, serie,
                     folio](const SavedInvoice& saved) {
    if (grabado) grabado(saved);
    if (!w) return;
    try {
      // The saved folio is padded to the stored width so the substitute is looked up as the table
      // holds it.
      InvoiceCancellation(servicesOf(*w), serie, folio).CancelaConSustituto(saved.serie, w->storedFolio(saved.folio));
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
    }
    // The list is refreshed even when the cancellation failed and was reported.
    w->oDBBrowse1->Refresh();
  };
  return true;
}

// A window holding one read-only invoice page, for callers that are no invoice register. It closes
// with its page.
class InvoiceViewWindow : public QDialog, public InvoiceRegisterLink {
 public:
  InvoiceViewWindow(std::shared_ptr<data::TDataSource> source, QWidget* parent)
      : QDialog(parent), source_(std::move(source)), folder_(new QTabWidget(this)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Factura"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(folder_);
    resize(1160, 780);
    // Closing the last tab changes the current index with a count of 0, which closes the dialog;
    // WA_DeleteOnClose then frees it.
    QObject::connect(folder_, &QTabWidget::currentChanged, this, [this] {
      if (folder_->count() == 0) close();
    });
  }
  std::shared_ptr<data::TDataSource> source() override { return source_; }
  QTabWidget* folder() override { return folder_; }
  // There is no list to refresh here, so a save needs no follow-up.
  void afterSave(const SavedInvoice&) override {}

 private:
  std::shared_ptr<data::TDataSource> source_;
  QTabWidget* folder_;
};

}  // namespace

void viewInvoice(QWidget* parent, const std::string& serie, const std::string& folio) {
  auto source = data::registeredDataSource(data::DataSourceRole::Data);
  const InvoicePageFactory& factory = invoicePageFactory();
  // Without a data source or a page factory, nothing opens and nothing is reported.
  if (!source || !factory) return;
  auto* window = new InvoiceViewWindow(source, parent);
  try {
    factory(*window, InvoiceMode::Consulta, serie, folio);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Factura");
  }
  // If the factory threw or added no page, the empty window is discarded unseen.
  if (window->folder()->count() == 0) {
    window->deleteLater();
    return;
  }
  window->show();
}

void wireInvoiceRegister(TFacturas& window) {
  // The checks and the cancellation of one row share one cancellation object: the register asks the
  // first, then (when they let it go on) runs the second with their answer.
  auto pending = std::make_shared<std::unique_ptr<InvoiceCancellation>>();
  window.OnValidaCancelacion = [pending](TFacturas& w) {
    // The previous object is dropped first so a stale check can never feed a later cancellation.
    pending->reset();
    try {
      *pending = std::make_unique<InvoiceCancellation>(servicesOf(w), w.CurrentSerie(), w.CurrentFolio());
      return (*pending)->ValidaCancelacion();
    } catch (const std::exception& e) {
      pending->reset();
      foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
      // Any result other than 0 or 2 stops the register, so a failed check counts as a refusal.
      return 1;
    }
  };
  window.OnCancelacion = [pending](TFacturas&, int code) {
    // Moving the object out lets each successful check serve exactly one cancellation; without a
    // check first, nothing happens.
    std::unique_ptr<InvoiceCancellation> c = std::move(*pending);
    if (!c) return;
    try {
      c->Cancelacion(code);
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
    }
  };
  window.OnEstatusSAT = [](TFacturas& w) {
    invoiceSatStatus(&w, servicesOf(w), w.CurrentSerie(), w.CurrentFolio());
  };
  window.OnMasDatos = [](TFacturas& w) {
    documents::showMoreDataDialog<TFacturaMasDatos>(&w, w.source(), w.CurrentSerie(), w.CurrentFolio());
  };
  window.OnDoc2Excel = [](TFacturas& w) { Doc2Excel(&w, w.source(), w.CurrentSerie(), w.CurrentFolio()); };
  window.OnCorteDiario = [](TFacturas& w) { OL2CorteDiarioClick(&w, w.source()); };
}

}  // namespace noravik::invoices
