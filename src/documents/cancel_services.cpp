/*
 * Compares the SAT's status texts loosely and asks the SAT for a stamped document's status. The
 * client comes from the services' factory when one is set, else from a default construction, and
 * it runs on the CFDI context's executor when one is given.
 */
#include "documents/cancel_services.h"

#include "foundation/text/chars.h"
#include "platform/core/letter_case.h"

namespace noravik::documents {

namespace {

std::string upperTrimmed(const std::string& text) {
  return core::asciiUpper(std::string(foundation::trimBlanks(text)));
}

}  // namespace

bool estatusSatEs(const std::string& text, const char* expected) {
  return upperTrimmed(text) == core::asciiUpper(expected);
}

bool estatusCancelable(const std::string& text) {
  const std::string u = upperTrimmed(text);
  // Only the prefix up to "ACEPTACI" is compared, so the accented last letters never affect the
  // match.
  return u.rfind("CANCELABLE CON ACEPTACI", 0) == 0 || u.rfind("CANCELABLE SIN ACEPTACI", 0) == 0;
}

std::unique_ptr<cfdi_services::WS_SAT> consultaSat(const CancelServices& services,
                                                   cfdi_services::CfdiSource& doc) {
  auto ws = services.sat ? services.sat() : std::make_unique<cfdi_services::WS_SAT>();
  if (services.cfdi && services.cfdi->ejecutor) ws->setEjecutor(services.cfdi->ejecutor);
  ws->Preparar(cfdi_services::datosConsultaSAT(doc));
  ws->Consulta();
  return ws;
}

}  // namespace noravik::documents
