#pragma once

// The SAT's public CFDI status service (section [SATWS] of SAT.VQ): what the SAT knows of a stamped
// CFDI (in force, cancelled, not found) and whether and how it can be cancelled. Asked before a
// cancellation and by the list of cancelled invoices; the web portals of the SAT and of the central
// bank are addresses of the settings.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_services/cfd_connector.h"
#include "cfdi_services/cfdi_source.h"
#include "platform/core/decimal.h"

namespace noravik::cfdi_services {

inline constexpr const char* kSATWS = "SATWS";
// What every failed query says first, followed by the reason.
inline constexpr const char* kSatNoDisponible = "SAT no disponible";

// The four values a status query sends.
struct DatosConsultaSAT {
  std::string rfcEmisor, rfcReceptor;  // as stored (an "&" is escaped for the SAT here)
  core::Decimal total;
  std::string uuid;
};

// The status client. Its settings are [SATWS] `URL` (or `URL33`) and, for a test service, `ArchivoCA`.
class WS_SAT : public TCFDConnector {
 public:
  // The connector of the [SATWS] settings; `nError` 1 when the section has no address.
  WS_SAT();
  explicit WS_SAT(DatosPAC datos);

  // The query: RFCs with "&" written "&amp;", the total with four decimals, the UUID.
  std::string cRFCEmisor, cRFCReceptor, cTotal, cFolioFiscal;
  // The answer: cancelability, state ("Vigente", "Cancelado", "No Encontrado"), the EFOS answer code
  // and the SAT's status text.
  std::string cStCancelacion, cStatusCFDi, cIDRespuesta, cCodigoEstatus;
  // The answer's cancellation status ("Cancelado sin aceptación", "En proceso", ...; may be empty).
  std::string cEstatusCancelacion;

  // Fills the query from the document's values.
  void Preparar(const DatosConsultaSAT& datos);
  // "re=…&rr=…&tt=…&id=…".
  std::string Expresion() const;
  // Asks the SAT. True when it answered with a state; otherwise `nError` is set and `cError` starts
  // with "SAT no disponible" and gives the reason.
  bool Consulta();
  // Reads the answer's items in the service's order: status text, cancelability, state, cancellation
  // status, EFOS code. A missing item stops the reading; what was read stays.
  void GetResponse(const std::vector<std::string>& items);
  // The SAT answered with a state: the only case in which the status texts mean anything.
  bool Respondio() const { return nError == 0 && !cStatusCFDi.empty(); }
};

// An RFC as the SAT's expression wants it: HTML special characters escaped ("&" is "&amp;").
std::string rfcParaSAT(std::string_view rfc);
// A total as the expression writes it: four decimals ("1160.5000").
std::string totalParaSAT(const core::Decimal& total);

// The values of a stored document: company RFC, its customer's RFC, its TOTAL and the UUID of its
// CFDDocs row.
DatosConsultaSAT datosConsultaSAT(CfdiSource& doc);

// Shows the SAT's answer (or the failure) to the user: title and text.
using AvisoSAT = std::function<void(const std::string& titulo, const std::string& texto)>;

// Asks the SAT for the status of the document `doc` stands on. With `aviso` the answer is shown in a
// box titled "Respuesta del SAT:"; a list passes none and reads the object. Never empty: a connector
// that cannot be made answers with its error.
// `ejecutor` runs the call (the busy box with its cancel button); none: in place.
std::unique_ptr<WS_SAT> SATCONSULTA(CfdiSource& doc, const AvisoSAT& aviso = {},
                                    const EjecutorPAC& ejecutor = {});
std::unique_ptr<WS_SAT> SATCONSULTA(const DatosConsultaSAT& datos, const AvisoSAT& aviso = {},
                                    const EjecutorPAC& ejecutor = {});

// ---- web portals ----

// The address of portal `n` of the SAT ("Portales_SAT<n>", 1 to 10) or of the central bank
// ("Portales_SPEI<n>"), checked: https only, nothing a browser would take for something else. Empty,
// with the reason in `error`, when missing or refused.
std::string direccionPortal(std::string_view grupo, int n, std::string& error);
inline constexpr const char* kPortalesSAT = "SAT";
inline constexpr const char* kPortalesSPEI = "SPEI";

}  // namespace noravik::cfdi_services
