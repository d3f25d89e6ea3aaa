/*
 * Opens windows around the invoice helpers: it shows a statement's invoice read-only through the
 * registered editor factory, turns a document into an invoice with the folio or error shown in a
 * message box, and lists the split plan.
 */
#include "invoices/invoice_helpers_windows.h"

#include "foundation/boxes/message_box.h"
#include "platform/core/error.h"

namespace noravik::invoices {

bool LEEKARDEXFACTURA(InvoiceRegisterLink& caller, const std::string& serieFolio) {
  const std::optional<KardexFactura> k = kardexFactura(caller.source(), serieFolio);
  const InvoicePageFactory& factory = invoicePageFactory();
  // False both when the key names no invoice and when no editor factory has been set yet.
  if (!k || !factory) return false;
  factory(caller, InvoiceMode::Consulta, k->serie, k->folio);
  return true;
}

std::optional<FacturaGenerada> FACTURADOC(QWidget*, const std::shared_ptr<data::TDataSource>& source,
                                          const DocumentoOrigen& origen, const core::Date& fechaTrabajo) {
  try {
    FacturaGenerada g = FACTURADOC(source, origen, fechaTrabajo);
    foundation::ZMSGINFO(g.mensaje);
    return g;
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description());
    return std::nullopt;
  }
}

void mostrarPlanFacturas(const std::vector<LineaMonto>& lineas, const core::Decimal& total) {
  foundation::MsgArrayOptions o;
  o.headers = {"Factura", "Monto"};
  o.banner = "Facturas a Generar";
  o.title = "Cotizaciones";
  foundation::MSGARRAY(planRows(FACTURADOC2MIL(lineas), total), o);
}

}  // namespace noravik::invoices
