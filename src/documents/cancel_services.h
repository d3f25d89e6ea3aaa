#pragma once

// What the cancellation of a stored document needs besides the document, and what the SAT says of a
// stamped one, without windows. Every kind's cancellation (invoices, credit notes, payment receipts,
// transfers) is given these services by its register.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "cfdi_services/cancelacion_cfdi.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"

namespace noravik::documents {

// Who cancels.
struct CancelUser {
  std::string nombre;                      // for the action log; empty: nothing is logged
  bool general = false;                    // a user of the general level
  std::function<bool(int right)> derecho;  // holds the right (a supervisor holds them all)
};

// What the cancellation needs besides the document.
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
  // The SAT cancel dialog over the document with its customer's RFC: the motive and substitute, or
  // nothing when the user discarded it.
  std::function<std::optional<cfdi_services::PeticionCancelacion>(cfdi_services::CfdiSource& documento,
                                                                  const std::string& rfcCliente)>
      solicitud;
  // Opens a new document that substitutes the stamped one (serie, folio, its UUID) with relation "04",
  // whose stamp then carries the cancellation on; false when none could be opened. Unset: the cancel
  // dialog offers no substitute made on the spot.
  std::function<bool(const std::string& serie, const std::string& folio, const std::string& uuid)>
      nuevoSustituto;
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

}  // namespace noravik::documents
