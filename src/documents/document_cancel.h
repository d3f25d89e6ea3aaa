#pragma once

// The part of a one-step document's cancellation every kind shares, without windows: the rights, what
// the SAT says of a stamped document, the SAT's cancel dialog and the provider, or the motive box for
// a document not stamped; then the kind's local part run and logged. No transaction is held while the
// SAT or the provider is asked.

#include <functional>
#include <optional>
#include <string>

#include "cfdi_services/stored_cfdi_source.h"
#include "invoices/invoice_cancel.h"
#include "platform/core/value.h"

namespace noravik::documents {

// The rules of a register's one-step cancellation (the notes', the transfers').
struct ReglasCancelacion {
  int derecho = 0;            // to cancel at all (never a general user)
  int derechoAntiguos = 0;    // to cancel a document of another day
  std::string textoAntiguos;  // the refusal without it
  std::string titulo;         // the boxes' title
  std::string motivoTitulo;   // the motive box's title, for a document not stamped
  std::string motivoSat;      // the motive kept when the SAT had it cancelled already
  std::string documento;      // the document with its article, for a refusal: "La nota de crédito N-000012"
  bool femenino = false;      // the document is named in the feminine
};
// Everything before the local part: the rights, what the SAT says of a stamped document in force, a
// document cancelled already; then the SAT's cancel dialog and the provider for a stamped document,
// or the motive box for one not stamped (refused while the provider may have stamped it). Answers the motive
// to keep, or nothing when the cancellation stops (the reason was shown through the context's boxes).
std::optional<std::string> cancelacionPrevia(invoices::CancelServices& s,
                                             cfdi_services::StoredCfdiSource& doc,
                                             const ReglasCancelacion& reglas);
// Runs the local part; a failure is shown ("Se Registró un Error") and answers false; after it,
// `bitacora` goes to the user's action log.
bool cancelaLocalmente(invoices::CancelServices& s, const std::string& titulo,
                       const std::function<void()>& local, const core::Value& bitacora);

}  // namespace noravik::documents
