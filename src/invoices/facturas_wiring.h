#pragma once

#include "invoices/facturas_register.h"

namespace noravik::invoices {

// Plugs the invoice's other windows into a register: cancellation and the SAT status
// (invoice_cancel_ui.h), "Mas Datos..." (factura_mas.h), the Excel export (invoice_excel.h) and the
// daily cut (invoice_cut_windows.h), each on the register's data source and the invoice under its
// cursor.
void wireInvoiceRegister(TFacturas& window);

// Opens a stored invoice read-only in a window of its own (the customer statement's double click).
void viewInvoice(QWidget* parent, const std::string& serie, const std::string& folio);

}  // namespace noravik::invoices
