#pragma once

// The cancellation of a stored document, without windows, as every kind walks it: the rights, what
// the SAT says of a stamped document, the acknowledgement of one cancelled already, a stamp pending at
// the provider refused, the motive box for a document not stamped or the SAT's cancel dialog (motive
// and substitute) and the provider for a stamped one; then the kind's local part in one transaction,
// logged. No transaction is held while the SAT or the provider is asked. A kind gives its rules, its
// local part and its action-log line; the invoices, cancelled in two steps, take the pieces one by one.

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/stored_cfdi_source.h"
#include "cfdi_xml/build_support.h"
#include "data/row_fields.h"
#include "documents/cancel_services.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::documents {

// The rules of a kind's cancellation.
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

// The user's rights to cancel the document: refused (and told) without the right to cancel, for a
// general user, or for a document of another day without that right.
bool derechoCancelar(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                     const ReglasCancelacion& reglas);
// A document cancelled already: a stamped one has its acknowledgement looked at (when the user wants),
// one not stamped is told so. True when it was.
bool canceladoYa(CancelServices& s, cfdi_services::StoredCfdiSource& doc, const std::string& titulo);
// A document with no stamp here that the provider may have stamped all the same: cancelled here, that
// stamp would stay in force. True (and told) when so.
bool timbrePendienteRehusa(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                           const ReglasCancelacion& reglas);
// A stamped document at the provider: the SAT's cancel dialog (the motive and the substitute) over it
// with its customer's RFC, then the provider's cancellation. The motive, or nothing when the user
// discarded the dialog or the provider's cancellation did not go on.
std::optional<std::string> cancelaEnProveedor(const CancelServices& s, cfdi_services::StoredCfdiSource& doc);
// The SAT's cancel dialog alone: the request, or nothing when the user discarded it.
std::optional<cfdi_services::PeticionCancelacion> solicitudCancelacion(const CancelServices& s,
                                                                       cfdi_services::StoredCfdiSource& doc);
// The provider's cancellation of the stamped document with that request; true when it went through.
bool cancelaConPeticion(const CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                        const cfdi_services::PeticionCancelacion& peticion);
// The fields a one-step document's row takes when it is cancelled: "C", the working date, the time
// now, the user and the motive.
std::vector<std::pair<const char*, core::Value>> camposCancelado(const CancelServices& s,
                                                                 const std::string& motivo);
// `bitacora` to the user's action log (nothing without a user; a log that cannot be written goes to
// the debug log).
void registraCancelacion(const CancelServices& s, const core::Value& bitacora);

// Everything before a one-step document's local part: the rights, what the SAT says of a stamped
// document in force, a document cancelled already; then the SAT's cancel dialog and the provider for a
// stamped document, or the motive box for one not stamped (refused while the provider may have stamped
// it). Answers the motive to keep, or nothing when the cancellation stops (the reason was shown through
// the context's boxes).
std::optional<std::string> cancelacionPrevia(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                                             const ReglasCancelacion& reglas);
// Runs the local part; a failure is shown ("Se Registró un Error") and answers false; after it,
// `bitacora` goes to the user's action log.
bool cancelaLocalmente(CancelServices& s, const std::string& titulo, const std::function<void()>& local,
                       const core::Value& bitacora);

// The cancellation of a stored document of the kind whose CFDI view is `Source` (it is made from the
// data source, series and folio, and throws core::Error when the document is not stored).
template <class Source>
class StoredCancellation {
 public:
  // `titulo` heads the refusal when the services carry no CFDI context.
  StoredCancellation(CancelServices services, const std::string& serie, const std::string& folio,
                     const char* titulo)
      : s_(std::move(services)), serie_(serie), folio_(folio), doc_(s_.source, serie, folio) {
    if (!s_.cfdi) throw core::Error("Falta el contexto de CFDi de la cancelación.", titulo);
  }

  // The document as stored now.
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
  CancelServices s_;
  std::string serie_, folio_;
  Source doc_;
};

// The one-step cancellation (credit notes, transfers): the kind gives its rules, its local part and
// its action-log line.
template <class Source>
class OneStepCancellation : public StoredCancellation<Source> {
 public:
  using StoredCancellation<Source>::StoredCancellation;

 protected:
  // The whole cancellation: everything before the local part by `reglas`, then `local` with the
  // motive to keep, logged as `bitacora`. True when the document was cancelled.
  bool cancela(const ReglasCancelacion& reglas, const std::function<void(const std::string&)>& local,
               const core::Value& bitacora) {
    const std::optional<std::string> motivo = cancelacionPrevia(this->s_, this->doc_, reglas);
    if (!motivo) return false;
    return cancelaLocalmente(
        this->s_, reglas.titulo, [&] { local(*motivo); }, bitacora);
  }
  // The document as the motive box names it: warehouse, series and folio.
  std::string folioTexto() {
    data::TDBFDataSet& h = this->doc_.header();
    const auto field = [&](const char* name) {
      return std::string(foundation::trimBlanks(data::textField(h, name)));
    };
    return field("ALMACEN") + field("SERIE") + field("FOLIO");
  }
};

}  // namespace noravik::documents
