#pragma once

#include "invoices/facturas_register.h"

namespace noravik::invoices {

// Plugs the invoice's other windows into a register: cancellation and the SAT status
// (invoice_cancel_ui.h), "Mas Datos..." (factura_mas.h) and the Excel export (invoice_excel.h), each
// on the register's data source and the invoice under its cursor.
void wireInvoiceRegister(TFacturas& window);

}  // namespace noravik::invoices
