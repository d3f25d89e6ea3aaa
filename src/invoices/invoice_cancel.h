#pragma once

// Cancelling an invoice and following its cancellation at the SAT, without windows.
//
// A stamped invoice is cancelled in two steps, one after the other in the same "Cancelar". The first
// ("A" -> "S") reverses it here: its receivable through the ledger, its cash rows voided, its link to a
// source document released, the customer's purchases reduced. The second ("S" -> "C") asks the SAT's
// motive and substitute and cancels the CFDI at the provider; when the dialog is discarded or the
// provider does not confirm, the invoice stays "S" and a later "Cancelar" takes up the second step.
// With motive "01" the substitute may be made on the spot: a copy of the invoice related "04" to it
// (CancelServices::nuevoSustituto); once that copy is stamped, CancelaConSustituto finishes the second
// step. Every pass ends with a box saying what was done and what is left. An invoice never stamped
// goes from "A" to "C" in the first step. Each step writes in ONE transaction of the invoice's data
// source; no transaction is held while the provider or the SAT is asked.
//
// An invoice never stamped whose voucher was sealed has that voucher recorded as cancelled before its
// stamp, so that the purge may delete it.
// An invoice with no stamp recorded that the provider may have stamped all the same
// (cfdi_services::timbrePendiente) is not cancelled: its next print settles the stamp first.
//
// The receivable follows the SAT: reversed at "S", posted again when the SAT refuses the
// cancellation (the status query then puts the invoice back to "A"); a cancellation still pending
// at the SAT, or one the provider did not finish, is put back to "S" with the receivable reversed.
//
// The register calls, for the invoice under its cursor:
//   InvoiceCancellation c(services, serie, folio);
//   const int r = c.ValidaCancelacion();            // 0 go on, 1 stop, 2 go on without the provider
//   if (r != 1 && (c.status() == "A" || c.status() == "S")) c.Cancelacion(r);
// and, for "Estatus en el SAT", c.VERIFCANCELASAT(). `cancelInvoice` (invoice_cancel_ui.h) does the
// same with the desktop's boxes and the cancel dialog.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/cancel_services.h"
#include "documents/document_cancel.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::invoices {

inline constexpr int kDerechoCancelarDocumentos = 175;
inline constexpr int kDerechoCancelarOtroDia = 191;

// The services and the SAT's answers of every stored document's cancellation, under the names the
// invoices' callers know.
using CancelUser = documents::CancelUser;
using CancelServices = documents::CancelServices;
using documents::consultaSat;
using documents::estatusCancelable;
using documents::estatusSatEs;

// The invoice's CFDI view (header, CFDI row, customers) on a data source, positioned on it.
class InvoiceCfdiSource : public cfdi_services::StoredCfdiSource {
 public:
  // Throws core::Error "No existe la factura ..." when the invoice is not stored.
  InvoiceCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                    const std::string& folio)
      : StoredCfdiSource(source, cfdi_services::invoiceKind(), serie, folio) {}
};

class InvoiceCancellation : public documents::StoredCancellation<InvoiceCfdiSource> {
 public:
  // Throws core::Error when the invoice is not stored or a table cannot be opened.
  InvoiceCancellation(CancelServices services, const std::string& serie, const std::string& folio);

  // The checks before a cancellation: 0 go on, 1 stop (the reason was shown), 2 go on; the CFDI
  // needs no cancellation at the provider.
  int ValidaCancelacion();
  // The cancellation, `nStatus` being what ValidaCancelacion answered. True when the invoice changed.
  bool Cancelacion(int nStatus);
  // The second step of an invoice "S" whose substitute (serie, folio) was made for it: once that one
  // is stamped and relates "04" to this invoice's CFDI, the provider cancels it with motive "01". True
  // when the invoice ended cancelled; otherwise a box says why and what is left.
  bool CancelaConSustituto(const std::string& serieSustituta, const std::string& folioSustituta);
  // "Estatus en el SAT": shows what the SAT says and brings the invoice in line with it.
  void VERIFCANCELASAT();
  int EstatusSAT() {
    VERIFCANCELASAT();
    return 0;
  }

 private:
  documents::ReglasCancelacion reglas();
  bool primerPaso();
  bool segundoPaso(int nStatus, bool primeraPasada);
  void marcaCancelada(int nStatus);
  // The box at the end of a pass: what was done and what is left.
  void reporta(const std::string& hecho, const std::string& pendiente);
  void reactivar();
  void registrarSelladoSinTimbre();
  std::string folioTexto();
  bool pregunta(const std::string& text, const std::string& title = "Cancelación de Factura");
  void alto(const std::string& text, const std::string& title = "Cancelación de Factura");
  void informa(const std::string& text, const std::string& title);
  std::unique_ptr<cfdi_services::WS_SAT> consultaSat();
};

}  // namespace noravik::invoices
