#pragma once

#include "invoices/factura_page.h"
#include "invoices/invoice_store.h"

// The invoice editor page wired to the invoice store.
namespace noravik::invoices {

// The editor page's services on an `InvoiceStore` over the data source the register hands the page:
// the series and folio a new invoice will take, the save (one transaction) and a stored invoice for
// query, edit or copy. The save's own refusals ("El Documento no Contiene Partidas.", the discount
// reason, "Ya no Cuenta con Folios Disponibles de Facturas.") come back as their bare text; a failing
// step comes back as its context text followed by the cause. The register's registration calls
// `registerInvoicePage(invoicePageServicesOn())`.
InvoicePageServices invoicePageServicesOn(InvoiceStoreOptions options = {});

}  // namespace noravik::invoices
