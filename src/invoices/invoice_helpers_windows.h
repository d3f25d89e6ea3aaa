#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "invoices/invoice_helpers.h"
#include "invoices/invoice_pages.h"

class QWidget;

// The helpers that open a window: the invoice from the customer statement and the split plan.
namespace noravik::invoices {

// A double click on an invoice of the customer statement: the invoice read-only in a new page of the
// caller's folder (the editor's page factory in query mode). `serieFolio` is the statement's key
// (series and folio as stored). False when the key is not an invoice or no editor page is registered.
bool LEEKARDEXFACTURA(InvoiceRegisterLink& caller, const std::string& serieFolio);

// A quotation or sales note turned into an invoice; the folio or the failure is shown. Answers the
// invoice made.
std::optional<FacturaGenerada> FACTURADOC(QWidget* parent, const std::shared_ptr<data::TDataSource>& source,
                                          const DocumentoOrigen& origen, const core::Date& fechaTrabajo);

// The split of a document into invoices of at most 2000, shown in the list box ("Facturas a
// Generar"); nothing is generated.
void mostrarPlanFacturas(const std::vector<LineaMonto>& lineas, const core::Decimal& total);

}  // namespace noravik::invoices
