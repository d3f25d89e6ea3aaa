#pragma once

#include <memory>
#include <string>

#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/cancel_services.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// A receipt's cancellation, without windows, in two steps. The first (local) step is ONE transaction
// that gives back exactly what the receipt's save applied and marks the receipt "C" (never stamped) or
// "S" (stamped: the cancellation at the SAT is still to be made). The second asks the provider to
// cancel the CFDI, with no transaction open, and then marks the receipt "C".
//
// The register calls, for the receipt under its cursor:
//   ReceiptCancellation c(source, serie, folio, options);
//   if (c.ValidaCancelacion(services) == 0) c.Cancelacion(services);
namespace noravik::payments {

inline constexpr const char* kYaCancelado = "Ya se encuentra cancelado el Documento.";
inline constexpr const char* kCancelacionEnBloque =
    "No pude cancelar documentos en bloque.\r\nSelecione sólo uno.";
inline constexpr const char* kTituloCancelacion = "Cancelación de Recibo de Pago";

// The receipt's CFDI view (FacPagos, its CFDDocs row, the customers), positioned on it.
class ReceiptCfdiSource : public cfdi_services::StoredCfdiSource {
 public:
  // Throws core::Error when the receipt is not stored.
  ReceiptCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                    const std::string& folio)
      : StoredCfdiSource(source, cfdi_services::paymentReceiptKind(), serie, folio) {}
};

struct ReceiptCancelOptions {
  core::Date workingDate;  // empty: dFechadeTrabajo, else today
  std::string usuario;     // USUACANCEL and the action log's user; empty: nothing logged
};

// What the local step gave back.
struct ReversedReceipt {
  std::string status;      // "C" or "S"
  int documentos = 0;      // paid invoices given back
  core::Decimal devuelto;  // the amounts given back, in their invoices' currencies
  std::string sustituto;   // the substitute that took its payments over (serie + folio), if any
};

class ReceiptCancellation {
 public:
  // Throws core::Error when the receipt is not stored.
  ReceiptCancellation(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                      const std::string& folio, ReceiptCancelOptions options = {});
  ~ReceiptCancellation();

  std::string status();
  std::string uuid();

  // The first step, with the user's `motivo`: through the receivables ledger a "91" charge of what the
  // receipt paid on each invoice with a receivable (document, invoice, customer) and the invoice's
  // installments taken back; on an invoice without receivable its balance and installments alone;
  // then the substitute in force that waited for this receipt (related 04 to its UUID) applies its
  // payments in the same transaction, so what was paid counts once; then the receipt's status, date,
  // time, user and motive. A substitute still waiting for the receipt it replaces applied nothing and
  // gives nothing back. A receipt that is not active is refused
  // (kYaCancelado for "C"), and so is one not stamped whose stamp is pending at the provider
  // (cfdi_services::timbrePendiente); any failure leaves nothing written and throws core::Error.
  ReversedReceipt reverse(const std::string& motivo);

  // The checks before "Cancelar", told through the boxes of `services.cfdi`: 0 go on, 1 refused. A
  // cancelled receipt is refused; an active stamped one is asked about at the SAT: in force and not
  // cancellable (or not found) refuses, cancellable asks, any other status is shown and the
  // cancellation goes on.
  int ValidaCancelacion(const documents::CancelServices& services);
  // "Cancelar": an active receipt takes its motive (`services.motivo`) and gets the first step; a
  // receipt in "S" gets the second: the SAT cancel dialog (`services.solicitud`) and the provider's
  // cancellation, then "C" (a refusal leaves it in "S"). More than one row selected is refused. True
  // when the receipt changed; every refusal and failure is told through the boxes.
  bool Cancelacion(const documents::CancelServices& services);

 private:
  bool segundoPaso(const documents::CancelServices& services);
  void alto(const documents::CancelServices& services, const std::string& text);

  struct Impl;
  std::unique_ptr<Impl> p_;
};

}  // namespace noravik::payments
