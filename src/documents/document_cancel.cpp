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

bool same(const std::string& a, const char* b) {
  return invoices::estatusSatEs(a, b);
}

}  // namespace

namespace {

// What the SAT says of a stamped document in force: 0 go on, 1 stop (the reason was shown), 2 go on
// without the provider (the SAT has it cancelled and the user chose to finish here).
int estatusSat(invoices::CancelServices& s, cfdi_services::StoredCfdiSource& doc, const std::string& titulo) {
  const auto alto = [&](const std::string& text) {
    if (s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, titulo);
  };
  const auto pregunta = [&](const std::string& text) {
    return s.cfdi->dialogos.pregunta && s.cfdi->dialogos.pregunta(text, titulo);
  };
  doc.reposition();
  auto ws = invoices::consultaSat(s, doc);
  doc.reposition();
  if (!ws->Respondio()) return 0;
  const std::string cancelacion = ws->cStCancelacion;
  if (same(ws->cStatusCFDi, "Vigente")) {
    if (same(cancelacion, "No Encontrado") || same(cancelacion, "No Cancelable")) {
      alto("Documento " + cancelacion + "." + kCrLf +
           "Consulte con su Área de Contabilidad y Reintente más tarde.");
      return 1;
    }
    if (invoices::estatusCancelable(cancelacion) &&
        !pregunta("Documento " + cancelacion + "." + kCrLf + "¿ Desea continuar con la Cancelación ?"))
      return 1;
    return 0;
  }
  if (s.cfdi->dialogos.informa)
    s.cfdi->dialogos.informa("El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
                                 "El Estatus de la Cancelaación es: " + kCrLf + cancelacion + kCrLf,
                             "Estatus CFDi");
  // Cancelled at the SAT and in force here: the cancellation may be finished here alone.
  if (same(ws->cStatusCFDi, "Cancelado") && pregunta("El CFDi ya está Cancelado en el SAT." + kCrLf +
                                                     "¿ Desea terminar la Cancelación en el Sistema ?"))
    return 2;
  return 1;
}

}  // namespace

std::optional<std::string> cancelacionPrevia(invoices::CancelServices& s,
                                             cfdi_services::StoredCfdiSource& doc,
                                             const ReglasCancelacion& reglas) {
  const auto alto = [&](const std::string& text) {
    if (s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, reglas.titulo);
  };
  const invoices::CancelUser& u = s.user;
  if (!(u.derecho && u.derecho(reglas.derecho)) || u.general) {
    alto("No cuenta con permiso a esta opción." + kCrLf + "Consulte a su Administrador de Sistema.");
    return std::nullopt;
  }
  doc.reposition();
  if (data::dateField(doc.header(), "FECHA") != s.workingDate && !u.derecho(reglas.derechoAntiguos)) {
    alto(reglas.textoAntiguos + kCrLf + "Consulte a su Administrador de Sistema.");
    return std::nullopt;
  }
  const std::string st = textField(doc.header(), "STATUS");
  const std::string id = cfdi_xml::fieldTrim(doc.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  const int sat = !id.empty() && st == "A" ? estatusSat(s, doc, reglas.titulo) : 0;
  if (sat == 1) return std::nullopt;
  doc.reposition();
  if (!id.empty() && st == "C") {
    cfdi_services::ACUSEOK(doc, *s.cfdi);
    return std::nullopt;
  }
  if (st == "C") {
    alto("Ya se encuentra cancelado el Documento.");
    return std::nullopt;
  }
  if (sat == 2) return reglas.motivoSat;
  if (id.empty()) {
    // Not stamped here, but perhaps at the provider: cancelled here, that stamp would stay in force.
    if (cfdi_services::timbrePendiente(doc)) {
      alto(cfdi_services::cancelacionTimbrePendiente(reglas.documento, reglas.femenino));
      return std::nullopt;
    }
    return s.motivo ? s.motivo(reglas.motivoTitulo) : std::nullopt;
  }
  // A stamped document always goes through the SAT's cancel dialog, and its motive is what the
  // document keeps.
  std::optional<cfdi_services::PeticionCancelacion> peticion;
  if (s.solicitud) {
    std::string rfc;
    TDBFDataSet& c = *doc.documento().oDBFClientes;
    c.OrdSetFocus("Clave", {}, false);
    if (c.Seek(Value(data::storedText(doc.header(), "CLIENTE")))) rfc = textField(c, "RFC");
    peticion = s.solicitud(doc, rfc);
  }
  if (!peticion) return std::nullopt;
  doc.reposition();
  if (!cfdi_services::CANCELAOK(doc, true, &*peticion, *s.cfdi)) return std::nullopt;
  return peticion->motivo;
}

bool cancelaLocalmente(invoices::CancelServices& s, const std::string& titulo,
                       const std::function<void()>& local, const core::Value& bitacora) {
  try {
    local();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(titulo + ": " + e.what());
    if (s.cfdi->dialogos.alto)
      s.cfdi->dialogos.alto("Se Registró un Error: " + kCrLf + e.what() + kCrLf +
                                "Reportelo a su Administrador de Sistema." + kCrLf + "Proceso Abortado.",
                            titulo);
    return false;
  }
  if (!s.user.nombre.empty()) {
    try {
      foundation::zBitacora(s.user.nombre).Action(bitacora);
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Bitácora de cancelación: ") + e.what());
    }
  }
  return true;
}

}  // namespace noravik::documents
