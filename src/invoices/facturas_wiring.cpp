#include "invoices/facturas_wiring.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "foundation/boxes/message_box.h"
#include "invoices/factura_mas.h"
#include "invoices/invoice_cancel_ui.h"
#include "invoices/invoice_excel.h"

namespace noravik::invoices {

namespace {

constexpr const char* kTituloCancelacion = "Cancelación de Factura";

CancelServices servicesOf(TFacturas& window) {
  CancelServices s;
  s.source = window.source();
  s.cfdi = &window.oContexto;
  if (window.oDBBrowse1)
    s.seleccionados = std::max<int>(1, static_cast<int>(window.oDBBrowse1->SelectedRecNos().size()));
  desktopCancelServices(&window, s);
  return s;
}

}  // namespace

void wireInvoiceRegister(TFacturas& window) {
  // The checks and the cancellation of one row share one cancellation object: the register asks the
  // first, then (when they let it go on) runs the second with their answer.
  auto pending = std::make_shared<std::unique_ptr<InvoiceCancellation>>();
  window.OnValidaCancelacion = [pending](TFacturas& w) {
    pending->reset();
    try {
      *pending = std::make_unique<InvoiceCancellation>(servicesOf(w), w.CurrentSerie(), w.CurrentFolio());
      return (*pending)->ValidaCancelacion();
    } catch (const std::exception& e) {
      pending->reset();
      foundation::ZMSGSTOP(e.what(), kTituloCancelacion);
      return 1;
    }
  };
  window.OnCancelacion = [pending](TFacturas&, int code) {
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
    MasDatosFactura(&w, w.source(), w.CurrentSerie(), w.CurrentFolio());
  };
  window.OnDoc2Excel = [](TFacturas& w) { Doc2Excel(&w, w.source(), w.CurrentSerie(), w.CurrentFolio()); };
}

}  // namespace noravik::invoices
