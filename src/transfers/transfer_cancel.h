#pragma once

// Cancelling a transfer, without windows, in one step: the checks (rights, what the SAT says of a
// stamped transfer), the SAT's cancel dialog for a stamped one (its motive stored) or the motive box
// for one not stamped, the cancellation at the provider, and then ONE transaction marking the transfer
// cancelled. A transfer carries no amounts and moved no invoice, customer or receivable, so nothing
// else is given back. No transaction is held while the SAT or the provider is asked.

#include <memory>
#include <string>

#include "cfdi_services/stored_cfdi_source.h"
#include "documents/cancel_services.h"
#include "documents/document_cancel.h"

namespace noravik::transfers {

inline constexpr int kDerechoCancelarTraslados = 189;
inline constexpr int kDerechoTrasladosAntiguos = 190;

// The transfer's CFDI view (Traslado, its CFDDocs row, the customers), positioned on it.
class TransferCfdiSource : public cfdi_services::StoredCfdiSource {
 public:
  // Throws core::Error when the transfer is not stored.
  TransferCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                     const std::string& folio);
};

class TransferCancellation : public documents::OneStepCancellation<TransferCfdiSource> {
 public:
  // The services of every document's cancellation (user, working date, CFDI context with its boxes, the
  // SAT's client, the motive box and the SAT cancel dialog). Throws core::Error when the transfer is
  // not stored.
  TransferCancellation(documents::CancelServices services, const std::string& serie,
                       const std::string& folio);

  // The whole cancellation; true when the transfer was cancelled. Every refusal is told through the
  // context's boxes.
  bool Cancelacion();
  // The local part alone, in one transaction: the transfer cancelled with `motivo`. Throws
  // core::Error (nothing written) when it cannot.
  void cancelLocally(const std::string& motivo);
};

}  // namespace noravik::transfers
