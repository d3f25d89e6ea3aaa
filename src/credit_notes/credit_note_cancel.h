#pragma once

// Cancelling a credit note, without windows.
//
// The checks (rights, what the SAT says of a stamped note), the motive or the SAT cancel dialog, the
// cancellation at the provider, and then ONE transaction of the note's data source: the note marked
// cancelled with its motive, its cash row voided, and exactly what its save applied given back (the
// invoice's credit totals and profit, the invoice's balance, the receivable's "65" movement and the
// customer's balance). No transaction is held while the SAT or the provider is asked.
//
// The register calls, for the note under its cursor:
//   CreditNoteCancellation c(services, serie, folio);
//   c.Cancelacion();

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/stored_cfdi_source.h"
#include "credit_notes/note_rows.h"
#include "documents/cancel_services.h"
#include "documents/document_cancel.h"

namespace noravik::credit_notes {

inline constexpr int kDerechoCancelarNotas = 189;
inline constexpr int kDerechoNotasAntiguas = 190;

// The note's CFDI view (NotaCred, its CFDDocs row, the customers), positioned on it.
class NoteCfdiSource : public cfdi_services::StoredCfdiSource {
 public:
  // Throws core::Error when the note is not stored.
  NoteCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                 const std::string& folio);
};

// What a cancellation gave back (for the tests and the register's refresh).
struct ReversedCredit {
  core::Decimal factura;    // the invoice's SALDO raised by
  bool movimiento = false;  // a "65" movement was posted
};

class CreditNoteCancellation : public documents::OneStepCancellation<NoteCfdiSource> {
 public:
  // The services of every document's cancellation: the user, the working date, the CFDI context with its
  // boxes, the SAT's client, the motive box and the SAT cancel dialog. Throws core::Error when the
  // note is not stored.
  CreditNoteCancellation(documents::CancelServices services, const std::string& serie,
                         const std::string& folio);

  // The whole cancellation; true when the note was cancelled. Every refusal is told through the
  // context's boxes.
  bool Cancelacion();
  // The local part alone, in one transaction: the note cancelled with `motivo`, what its save applied
  // given back. Throws core::Error (nothing written) when it cannot.
  ReversedCredit reverse(const std::string& motivo);
};

}  // namespace noravik::credit_notes
