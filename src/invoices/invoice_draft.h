#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/registro_cfdi.h"
#include "complements/complement_rows.h"
#include "complements/ine.h"
#include "complements/leyendas.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "sales/sales_document.h"

// An invoice as the editor page holds it, apart from any window: what the save writes and what
// opening a stored invoice gives back.
namespace noravik::invoices {

// How the editor page was opened.
enum class InvoiceMode {
  Nueva,     // a new invoice: the save draws the folio
  Consulta,  // a stored invoice shown read-only
  Edicion,   // a stored invoice rewritten in place (only with the settings flag lFactEdicion)
  Copia,     // a new invoice that starts as a copy of a stored one
};

// The cash-register payment typed on the page (one CajaPago row).
struct CashPayment {
  std::string concepto;   // the payment-form text as the list shows it: SAT key, blank, name ("01 Efectivo")
  std::string documento;  // account or reference typed by the clerk
  core::Decimal monto, recibido, cambio;
};

struct InvoiceDraft {
  InvoiceMode mode = InvoiceMode::Nueva;

  // ---- identity ----
  std::string almacen;  // blank in this edition
  std::string serie;
  std::string folio;  // empty for a new invoice until the save draws it
  core::Date fecha;
  std::string hora;    // "hh:mm:ss" as the page's time label shows it
  std::string status;  // STATUS of a stored invoice ("A", "S", "C"); the save ignores it

  // ---- customer and condition ----
  std::string cliente;          // customer key as stored (zero-filled to the key width)
  std::string nombreMostrador;  // the name typed for the walk-in customer
  char condicion = 'C';         // 'C' cash, 'R' credit
  core::Date vence;             // a stored credit invoice's due date; empty when none is stored
  std::string cDoctoCFD = "F";  // sub-kind letter: F V H A T C E G

  // ---- currency, rates and other header fields ----
  std::string moneda = "Pesos";  // the currency combo's text
  core::Decimal tipoCambio{1};
  std::string motivoDesc;    // discount reason
  core::Decimal ivaTasa;     // the page's IVA rate as a fraction (0.16)
  core::Decimal isrRetTasa;  // nTasaISR_Ret (fraction)
  core::Decimal ivaRetTasa;  // nTasaIVA_Ret (fraction)
  core::Decimal ishTasa;     // the ISH rate field as typed (percent)
  std::string comentario;
  bool impComenta = false;  // print the comment
  std::string ctaPredial;   // property-tax account (leasing sub-kind "A")

  // ---- lines, local taxes and totals: CalculaTotal has run on it before the save ----
  sales::SalesDocument doc;

  // ---- source documents ----
  std::string cProcede = "D";      // "D" direct, "C" quotations, "N" sales notes, ...
  std::string documentoProcede;    // the source-document field's text
  std::vector<uint32_t> aProcede;  // record numbers of the source documents

  // ---- cash register ----
  CashPayment pago;

  // ---- CFDI data (series and folio are filled by the save) ----
  cfdi_services::CfdiRowData cfdi;

  // ---- complements; an empty optional leaves the stored rows as they are when editing ----
  std::optional<complements::IneDatos> ine;
  std::optional<std::vector<complements::Leyenda>> leyendas;

  // The key the complement tables use for this invoice.
  complements::DocumentoClave clave() const;
};

// An invoice that the save has written.
struct SavedInvoice {
  std::string serie, folio;
  uint32_t recno = 0;  // its Facturas row
  core::Date fecha;
};

}  // namespace noravik::invoices
