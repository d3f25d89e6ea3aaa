#pragma once

// Cancelling an invoice and following its cancellation at the SAT, without windows.
//
// A stamped invoice is cancelled in two steps. The first ("A" -> "S") reverses it here: its
// receivable through the ledger, its cash rows voided, its link to a source document released, the
// customer's purchases reduced. The second ("S" -> "C") cancels the CFDI at the provider. An invoice
// never stamped goes from "A" to "C" in the first step. Each step writes in ONE transaction of the
// invoice's data source; no transaction is held while the provider or the SAT is asked.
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

#include "cfdi_services/cancelacion_cfdi.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::invoices {

inline constexpr int kDerechoCancelarDocumentos = 175;
inline constexpr int kDerechoCancelarOtroDia = 191;

// Who cancels.
struct CancelUser {
  std::string nombre;                      // for the action log; empty: nothing is logged
  bool general = false;                    // a user of the general level
  std::function<bool(int right)> derecho;  // holds the right (a supervisor holds them all)
};

// What the cancellation needs besides the invoice.
struct CancelServices {
  std::shared_ptr<data::TDataSource> source;  // the company's tables
  CancelUser user;
  core::Date workingDate = core::Date::today();
  // The provider (its connector and settings) and the boxes: `dialogos.pregunta`, `alto`,
  // `informa` and `opciones` are the questions and messages of the cancellation too.
  cfdi_services::ContextoCfdi* cfdi = nullptr;
  // The SAT's status client; unset: the one of the [SATWS] settings.
  std::function<std::unique_ptr<cfdi_services::WS_SAT>()> sat;
  // Asks the reason of the cancellation (the box's title); nothing when the user gave it up.
  std::function<std::optional<std::string>(const std::string& titulo)> motivo;
  // The SAT cancel dialog over the invoice with its customer's RFC: the motive and substitute, or
  // nothing when the user discarded it.
  std::function<std::optional<cfdi_services::PeticionCancelacion>(cfdi_services::CfdiSource& factura,
                                                                  const std::string& rfcCliente)>
      solicitud;
  int seleccionados = 1;  // rows selected in the register
};

// SAT answers compared whatever their capitals and surrounding blanks.
bool estatusSatEs(const std::string& text, const char* expected);
// The SAT's cancellability texts, "Cancelable con aceptación" or "Cancelable sin aceptación", however
// it writes their capitals and accents.
bool estatusCancelable(const std::string& text);
// What the SAT says of the stamped document `doc` now: the client of `services` (else the one of the
// [SATWS] settings) on its context's executor. Read it only when Respondio().
std::unique_ptr<cfdi_services::WS_SAT> consultaSat(const CancelServices& services,
                                                   cfdi_services::CfdiSource& doc);

// The invoice's CFDI view (header, CFDI row, customers) on a data source, positioned on it.
class InvoiceCfdiSource : public cfdi_services::StoredCfdiSource {
 public:
  // Throws core::Error "No existe la factura ..." when the invoice is not stored.
  InvoiceCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                    const std::string& folio)
      : StoredCfdiSource(source, cfdi_services::invoiceKind(), serie, folio) {}
};

// A stamped invoice in force of the same customer, offered as the substitute of a cancelled one.
struct CandidatoSustituto {
  std::string serie, folio, uuid;
  std::string relacionado;  // the UUID its CFDI row relates
  core::Date fecha;
  core::Decimal total;
};
// The candidates for the invoice (serie, folio), the newest first.
std::vector<CandidatoSustituto> candidatosSustituto(const std::shared_ptr<data::TDataSource>& source,
                                                    const std::string& serie, const std::string& folio);
// The chosen invoice as the cancel dialog checks it (its UUID, its related UUID, its stamped file).
cfdi_services::SustitutoCFDi sustitutoDeFactura(const std::shared_ptr<data::TDataSource>& source,
                                                const std::string& serie, const std::string& folio);

class InvoiceCancellation {
 public:
  // Throws core::Error when the invoice is not stored or a table cannot be opened.
  InvoiceCancellation(CancelServices services, const std::string& serie, const std::string& folio);

  // The checks before a cancellation: 0 go on, 1 stop (the reason was shown), 2 go on; the CFDI
  // needs no cancellation at the provider.
  int ValidaCancelacion();
  // The cancellation, `nStatus` being what ValidaCancelacion answered. True when the invoice changed.
  bool Cancelacion(int nStatus);
  // "Estatus en el SAT": shows what the SAT says and brings the invoice in line with it.
  void VERIFCANCELASAT();
  int EstatusSAT() {
    VERIFCANCELASAT();
    return 0;
  }

  // The invoice as stored now.
  std::string status();
  std::string uuid();
  InvoiceCfdiSource& fuente() { return doc_; }

 private:
  bool primerPaso();
  bool segundoPaso(int nStatus);
  void reactivar();
  void registrarSelladoSinTimbre();
  std::string folioTexto();
  std::string rfcCliente();
  bool pregunta(const std::string& text, const std::string& title = "Cancelación de Factura");
  void alto(const std::string& text, const std::string& title = "Cancelación de Factura");
  void informa(const std::string& text, const std::string& title);
  std::unique_ptr<cfdi_services::WS_SAT> consultaSat();

  CancelServices s_;
  std::string serie_, folio_;
  InvoiceCfdiSource doc_;
};

}  // namespace noravik::invoices
