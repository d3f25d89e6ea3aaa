/*
 * Walks the checks a stored document passes before it is cancelled, and then runs its local end.
 * The checks are the rights, the SAT's status for a stamped document in force, a cancellation
 * already made and a stamp pending at the provider, followed by the motive box or the SAT's cancel
 * dialog and the provider. cancelacionPrevia chains them in that order and answers the motive, or
 * nothing once it has shown why not. cancelaLocalmente runs the kind's part and then logs it. The
 * steps that read the document's rows reposition it first.
 */
#include "documents/document_cancel.h"

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "data/row_fields.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"

namespace noravik::documents {

using core::Value;
using data::TDBFDataSet;
using data::textField;

namespace {

const std::string kCrLf = "\r\n";

// Without a stop box the message is dropped, but s.cfdi itself must not be null here.
void alto(CancelServices& s, const std::string& text, const std::string& titulo) {
  if (s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, titulo);
}

// What the SAT says of a stamped document in force: 0 go on, 1 stop (the reason was shown), 2 go on
// without the provider (the SAT has it cancelled and the user chose to finish here).
int estatusSat(CancelServices& s, cfdi_services::StoredCfdiSource& doc, const std::string& titulo) {
  // A missing question box counts as "no", so the answer that stops is taken.
  const auto pregunta = [&](const std::string& text) {
    return s.cfdi->dialogos.pregunta && s.cfdi->dialogos.pregunta(text, titulo);
  };
  doc.reposition();
  auto ws = consultaSat(s, doc);
  // The document is repositioned again after the query, before anything reads its header.
  doc.reposition();
  // A SAT that gave no answer does not stop the cancellation: the result is 0, as for a cancelable
  // document in force.
  if (!ws->Respondio()) return 0;
  const std::string cancelacion = ws->cStCancelacion;
  // In force with "No Encontrado" or "No Cancelable", the cancellation stops. With "Cancelable con
  // aceptación" or "Cancelable sin aceptación", the user is asked. Any other text goes on.
  if (estatusSatEs(ws->cStatusCFDi, "Vigente")) {
    if (estatusSatEs(cancelacion, "No Encontrado") || estatusSatEs(cancelacion, "No Cancelable")) {
      alto(s,
           "Documento " + cancelacion + "." + kCrLf +
               "Consulte con su Área de Contabilidad y Reintente más tarde.",
           titulo);
      return 1;
    }
    if (estatusCancelable(cancelacion) &&
        !pregunta("Documento " + cancelacion + "." + kCrLf + "¿ Desea continuar con la Cancelación ?"))
      return 1;
    return 0;
  }
  // Not in force: both statuses are only shown. Only "Cancelado" with the user's consent answers
  // 2; every other status stops.
  if (s.cfdi->dialogos.informa)
    s.cfdi->dialogos.informa("El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
                                 "El Estatus de la Cancelaación es: " + kCrLf + cancelacion + kCrLf,
                             "Estatus CFDi");
  // Cancelled at the SAT and in force here: the cancellation may be finished here alone.
  if (estatusSatEs(ws->cStatusCFDi, "Cancelado") &&
      pregunta("El CFDi ya está Cancelado en el SAT." + kCrLf +
               "¿ Desea terminar la Cancelación en el Sistema ?"))
    return 2;
  return 1;
}

}  // namespace

bool derechoCancelar(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                     const ReglasCancelacion& reglas) {
  const CancelUser& u = s.user;
  // A general user is refused even when holding the right, and a missing `derecho` function
  // refuses everyone.
  if (!(u.derecho && u.derecho(reglas.derecho)) || u.general) {
    alto(s, "No cuenta con permiso a esta opción." + kCrLf + "Consulte a su Administrador de Sistema.",
         reglas.titulo);
    return false;
  }
  doc.reposition();
  // A document dated other than the working date also needs derechoAntiguos. `u.derecho` is set
  // here because the first check passed.
  if (data::dateField(doc.header(), "FECHA") != s.workingDate && !u.derecho(reglas.derechoAntiguos)) {
    alto(s, reglas.textoAntiguos + kCrLf + "Consulte a su Administrador de Sistema.", reglas.titulo);
    return false;
  }
  return true;
}

bool canceladoYa(CancelServices& s, cfdi_services::StoredCfdiSource& doc, const std::string& titulo) {
  doc.reposition();
  // A document counts as cancelled when ACUSEOK says so. Otherwise only STATUS "C" counts, and
  // that case is told to the user.
  if (cfdi_services::ACUSEOK(doc, *s.cfdi)) return true;
  if (textField(doc.header(), "STATUS") != "C") return false;
  alto(s, "Ya se encuentra cancelado el Documento.", titulo);
  return true;
}

bool timbrePendienteRehusa(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                           const ReglasCancelacion& reglas) {
  if (!cfdi_services::timbrePendiente(doc)) return false;
  alto(s, cfdi_services::cancelacionTimbrePendiente(reglas.documento, reglas.femenino), reglas.titulo);
  return true;
}

std::optional<cfdi_services::PeticionCancelacion> solicitudCancelacion(const CancelServices& s,
                                                                       cfdi_services::StoredCfdiSource& doc) {
  if (!s.solicitud) return std::nullopt;
  doc.reposition();
  std::string rfc;
  // The customer is sought by the header's CLIENTE in the "Clave" order. An unknown customer
  // leaves the RFC empty for the dialog.
  TDBFDataSet& c = *doc.documento().oDBFClientes;
  c.OrdSetFocus("Clave", {}, false);
  if (c.Seek(Value(data::storedText(doc.header(), "CLIENTE")))) rfc = textField(c, "RFC");
  return s.solicitud(doc, rfc);
}

bool cancelaConPeticion(const CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                        const cfdi_services::PeticionCancelacion& peticion) {
  // A request for a substitute made on the spot is not sent to the provider here; it answers
  // false, as a missing context does.
  if (!s.cfdi || peticion.sustitutoNuevo) return false;
  doc.reposition();
  return cfdi_services::CANCELAOK(doc, true, &peticion, *s.cfdi);
}

std::optional<std::string> cancelaEnProveedor(const CancelServices& s, cfdi_services::StoredCfdiSource& doc) {
  const std::optional<cfdi_services::PeticionCancelacion> peticion = solicitudCancelacion(s, doc);
  if (!peticion || !cancelaConPeticion(s, doc, *peticion)) return std::nullopt;
  return peticion->motivo;
}

std::vector<std::pair<const char*, core::Value>> camposCancelado(const CancelServices& s,
                                                                 const std::string& motivo) {
  return {{"STATUS", "C"},
          {"FCANCELADA", s.workingDate},
          {"HCANCELADA", core::Clock::current().now().timeText()},
          {"USUACANCEL", s.user.nombre},
          {"COMCANCELA", motivo}};
}

void registraCancelacion(const CancelServices& s, const core::Value& bitacora) {
  // A log that cannot be written only reaches the debug log, so a finished cancellation is never
  // reported as failed.
  if (s.user.nombre.empty()) return;
  try {
    foundation::zBitacora(s.user.nombre).Action(bitacora);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Bitácora de cancelación: ") + e.what());
  }
}

std::optional<std::string> cancelacionPrevia(CancelServices& s, cfdi_services::StoredCfdiSource& doc,
                                             const ReglasCancelacion& reglas) {
  if (!derechoCancelar(s, doc, reglas)) return std::nullopt;
  const std::string st = textField(doc.header(), "STATUS");
  const std::string id = cfdi_xml::fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  // The SAT is asked only when FOLFISCAL is set and STATUS is "A". A stamped document with STATUS
  // "C" skips the query and is stopped by canceladoYa.
  const int sat = !id.empty() && st == "A" ? estatusSat(s, doc, reglas.titulo) : 0;
  // With sat 2, canceladoYa still runs first, so an acknowledgement or STATUS "C" stops before
  // motivoSat is kept.
  if (sat == 1 || canceladoYa(s, doc, reglas.titulo)) return std::nullopt;
  if (sat == 2) return reglas.motivoSat;
  // Not stamped: the cancellation is refused while a stamp may be pending, else the motive box is
  // shown. Without a motive function it stops.
  if (id.empty()) {
    if (timbrePendienteRehusa(s, doc, reglas)) return std::nullopt;
    return s.motivo ? s.motivo(reglas.motivoTitulo) : std::nullopt;
  }
  // A stamped document always goes through the SAT's cancel dialog, and its motive is what the
  // document keeps.
  return cancelaEnProveedor(s, doc);
}

bool cancelaLocalmente(CancelServices& s, const std::string& titulo, const std::function<void()>& local,
                       const core::Value& bitacora) {
  try {
    // Any std::exception from the local part is shown and answers false; the action log is written
    // only after the local part succeeded.
    local();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(titulo + ": " + e.what());
    alto(s,
         "Se Registró un Error: " + kCrLf + e.what() + kCrLf + "Reportelo a su Administrador de Sistema." +
             kCrLf + "Proceso Abortado.",
         titulo);
    return false;
  }
  registraCancelacion(s, bitacora);
  return true;
}

}  // namespace noravik::documents
