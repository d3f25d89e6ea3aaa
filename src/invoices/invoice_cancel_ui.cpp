/*
 * Plugs the desktop's dialogs into the CancelServices that InvoiceCancellation runs on, then
 * drives one invoice's cancellation or its SAT status query. desktopCancelServices must run before
 * the InvoiceCancellation is built, because the services are moved into it. Any std::exception is
 * shown in a stop box titled with the action, and the public functions then answer false or
 * return.
 */
#include "invoices/invoice_cancel_ui.h"

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/ciclo_cfdi_ui.h"
#include "documents/register_windows.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/message_box.h"
#include "platform/core/error.h"
#include "ui/user_rights.h"

namespace noravik::invoices {

void desktopCancelServices(QWidget* parent, CancelServices& services) {
  documents::desktopCancelBasics(services);
  // A request function the caller already set is kept; only an unset one gets the desktop dialog.
  if (!services.solicitud) {
    auto source = services.source;
    // Whether to offer a new substitute is read once here, so setting nuevoSustituto after this
    // call has no effect on the dialog.
    const bool nuevo = static_cast<bool>(services.nuevoSustituto);
    services.solicitud = [parent, source, nuevo](
                             cfdi_services::CfdiSource& factura,
                             const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
      cfdi_services::TCancelaCFDi dialogo(factura, parent);
      dialogo.cRFC = rfc;
      documents::ofreceSustitutos(dialogo, factura, source, cfdi_services::invoiceKind());
      if (nuevo) dialogo.ofreceNuevoSustituto();
      // "Solicitar Cancelación" goes on, "Nueva Sustituta" waits for the substitute; "Descartar" or
      // closing the window stops.
      const int r = dialogo.exec();
      // A new-substitute result still answers the dialog's request, marked with sustitutoNuevo so
      // the caller waits for the substitute.
      if (r == cfdi_services::TCancelaCFDi::kNuevoSustituto) {
        cfdi_services::PeticionCancelacion p = dialogo.peticion();
        p.sustitutoNuevo = true;
        return p;
      }
      if (r != 1) return std::nullopt;
      return dialogo.peticion();
    };
  }
}

bool cancelInvoice(QWidget* parent, CancelServices services, const std::string& serie,
                   const std::string& folio) {
  desktopCancelServices(parent, services);
  try {
    InvoiceCancellation c(std::move(services), serie, folio);
    const int r = c.ValidaCancelacion();
    // A check result of 1 stops with false; any other result is passed on to Cancelacion as its
    // argument.
    if (r == 1) return false;
    const std::string st = c.status();
    // Only status "A" or "S" reaches Cancelacion; any other status answers false without
    // attempting it.
    return (st == "A" || st == "S") && c.Cancelacion(r);
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Cancelación de Factura");
    return false;
  }
}

void invoiceSatStatus(QWidget* parent, CancelServices services, const std::string& serie,
                      const std::string& folio) {
  desktopCancelServices(parent, services);
  try {
    InvoiceCancellation(std::move(services), serie, folio).VERIFCANCELASAT();
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), "Estatus CFDi");
  }
}

}  // namespace noravik::invoices
