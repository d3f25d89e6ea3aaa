/*
 * Opens a stored payment receipt on the receipt page, for a query or an edit. The constructor
 * loads the receipt from the store, and AbreEditarPago refuses edits of stamped, inactive or
 * pending receipts before the page becomes a tab of the folder. The page reuses the receipt page's
 * layout with the new-payment button hidden, and a query makes every field read-only.
 */
#include "payments/cfd_pago_edit.h"

#include <utility>

#include "foundation/boxes/message_box.h"
#include "platform/core/error.h"

namespace noravik::payments {

TCFDPagoEdit::TCFDPagoEdit(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                           const std::string& folio, bool consulta, QWidget* parent)
    : TMultiPagos(std::move(source), parent) {
  setObjectName(QStringLiteral("TCFDPagoEdit"));
  // The stored draft and the edited model are kept apart: oBase stays as loaded, and oModelo is
  // what the page changes.
  oBase = store().load(serie, folio);
  oModelo = oBase.model;
  lConsulta = consulta;
  lEdicion = !consulta;
  // An edit shows what the save would write now; a query what is stored.
  if (lEdicion) oModelo.recompute();
}

void TCFDPagoEdit::CreateForm(bool b) {
  // Runs once; a second call finds the series field already built.
  if (oSerie) return;
  TMultiPagos::CreateForm(b);
  // One payment a page, as stored: no payment is added here.
  oBtnNuevoPago->hide();
  if (lConsulta) SoloLectura();
}

TCFDPagoEdit* AbreEditarPago(ui::ZDocsMaintenance& w, std::shared_ptr<data::TDataSource> source,
                             const std::string& serie, const std::string& folio, bool consulta,
                             std::function<void(const SavedReceipt&)> grabado) {
  try {
    auto page = std::make_unique<TCFDPagoEdit>(std::move(source), serie, folio, consulta, &w);
    // The first refusal that applies wins, in this order, and only an edit consults the store for
    // a pending stamp. A query opens whatever state the receipt is in.
    const char* refused = !page->oBase.uuid.empty()                               ? kReciboTimbrado
                          : page->oBase.status != "A"                             ? kReciboCancelado
                          : !consulta && page->store().stampPending(serie, folio) ? kReciboPorTimbrar
                                                                                  : nullptr;
    if (!consulta && refused) {
      foundation::ZMSGSTOP(refused, "Recibos de Pago");
      return nullptr;
    }
    page->oParent2 = &w;
    page->OnGrabado = std::move(grabado);
    // The folder takes the page once it is opened. Before this point, an early return destroys it
    // through the unique_ptr.
    TCFDPagoEdit* opened = page.release();
    w.OpenPage(opened, QStringLiteral("Editar Pago"));
    return opened;
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description().empty() ? e.what() : e.description(), "Recibos de Pago");
    return nullptr;
  }
}

}  // namespace noravik::payments
