#pragma once

// The desktop's side of an invoice's cancellation: the boxes, the reason box, the SAT cancel dialog
// with its substitute picker over the customer's stamped invoices. The register calls these with
// the invoice under its cursor; the logic is InvoiceCancellation (invoice_cancel.h).

#include <QWidget>
#include <string>

#include "invoices/invoice_cancel.h"

namespace noravik::invoices {

// Fills what `services` leaves unset with the desktop's own: the boxes of the CFDI context (when it
// has none), the logged-in user (name, level, rights), the reason box and the SAT cancel dialog.
void desktopCancelServices(QWidget* parent, CancelServices& services);

// The register's cancel action for one invoice: the checks, then the cancellation. True when the
// invoice changed.
bool cancelInvoice(QWidget* parent, CancelServices services, const std::string& serie,
                   const std::string& folio);
// "Estatus en el SAT" for one invoice.
void invoiceSatStatus(QWidget* parent, CancelServices services, const std::string& serie,
                      const std::string& folio);

}  // namespace noravik::invoices
