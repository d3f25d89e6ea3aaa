#pragma once

// The part of a one-step document's cancellation every kind shares, without windows: the rights, what
// the SAT says of a stamped document, the SAT's cancel dialog and the provider, or the motive box for
// a document not stamped; then the kind's local part run and logged. No transaction is held while the
// SAT or the provider is asked.

#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "invoices/invoice_cancel.h"
#include "platform/core/error.h"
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

// The one-step cancellation of a stored document of the kind whose CFDI view is `Source` (it is
// made from the data source, series and folio, and throws core::Error when the document is not
// stored). The kind gives its rules, its local part and its action-log line.
template <class Source>
class OneStepCancellation {
 public:
  // `titulo` heads the refusal when the services carry no CFDI context.
  OneStepCancellation(invoices::CancelServices services, const std::string& serie, const std::string& folio,
                      const char* titulo)
      : s_(std::move(services)), serie_(serie), folio_(folio), doc_(s_.source, serie, folio) {
    if (!s_.cfdi) throw core::Error("Falta el contexto de CFDi de la cancelación.", titulo);
  }

  std::string status() {
    doc_.reposition();
    return data::textField(doc_.header(), "STATUS");
  }
  std::string uuid() {
    doc_.reposition();
    return cfdi_xml::fieldTrim(doc_.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  }
  Source& fuente() { return doc_; }

 protected:
  // The whole cancellation: everything before the local part by `reglas`, then `local` with the
  // motive to keep, logged as `bitacora`. True when the document was cancelled.
  bool cancela(const ReglasCancelacion& reglas, const std::function<void(const std::string&)>& local,
               const core::Value& bitacora) {
    const std::optional<std::string> motivo = cancelacionPrevia(s_, doc_, reglas);
    if (!motivo) return false;
    return cancelaLocalmente(
        s_, reglas.titulo, [&] { local(*motivo); }, bitacora);
  }
  // The document as the motive box names it: warehouse, series and folio.
  std::string folioTexto() {
    data::TDBFDataSet& h = doc_.header();
    return trimmed(data::textField(h, "ALMACEN")) + trimmed(data::textField(h, "SERIE")) +
           trimmed(data::textField(h, "FOLIO"));
  }

  invoices::CancelServices s_;
  std::string serie_, folio_;
  Source doc_;
};

}  // namespace noravik::documents
