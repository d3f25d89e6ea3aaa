/*
 * Asks the SAT status service about a CFDi. The issuer RFC, receiver RFC, total and UUID are
 * prepared, either directly or taken from a document. WS_SAT turns them into the query expression,
 * sends it through its connector, and spreads the answer's items into its status fields.
 * SATCONSULTA runs these steps in order, Preparar then Consulta, and hands the answer text to the
 * notice hook. direccionPortal checks configured portal addresses.
 */
#include "cfdi_services/sat_consulta.h"

#include "cfdi_xml/build_support.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "data/dataset_dbf.h"
#include "foundation/text/xml.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

using cfdi_xml::fieldNumber;
using cfdi_xml::fieldRaw;
using cfdi_xml::fieldTrim;
using cfdi_xml::setting;

namespace {

const char* const kCrLf = "\r\n";

// Trims spaces, tabs, CR and LF at both ends; a string made only of these comes back empty.
std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t\r\n");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1));
}

DatosPAC datosSAT() {
  // The connection data comes from the service's own configuration entry; only its timeouts and
  // test-dump flag are changed here.
  DatosPAC d = DATAFROMPAC(kSATWS);
  // A status query is short; a list asks many, so a silent service must not hold it for minutes.
  d.connectTimeout = std::chrono::seconds(10);
  d.totalTimeout = std::chrono::seconds(30);
  d.testDump = false;
  return d;
}

}  // namespace

std::string rfcParaSAT(std::string_view rfc) {
  return foundation::ZSTRSCAPE(trim(rfc));
}

std::string totalParaSAT(const core::Decimal& total) {
  return total.toFixed(4);
}

WS_SAT::WS_SAT() : WS_SAT(datosSAT()) {}

WS_SAT::WS_SAT(DatosPAC datos) : TCFDConnector(std::move(datos), nullptr) {
  // Without any URL the object starts in error 1, and Consulta later returns false without calling
  // the service.
  if (datos_.url.empty() && datos_.url33.empty()) {
    nError = 1;
    cError = std::string(kSatNoDisponible) + kCrLf +
             "No se ha definido la dirección del servicio de consulta del SAT ([SATWS] URL).";
  }
}

void WS_SAT::Preparar(const DatosConsultaSAT& d) {
  cRFCEmisor = rfcParaSAT(d.rfcEmisor);
  cRFCReceptor = rfcParaSAT(d.rfcReceptor);
  cTotal = totalParaSAT(d.total);
  cFolioFiscal = trim(d.uuid);
}

std::string WS_SAT::Expresion() const {
  return "re=" + cRFCEmisor + "&rr=" + cRFCReceptor + "&tt=" + cTotal + "&id=" + cFolioFiscal;
}

bool WS_SAT::Consulta() {
  // The answer fields are cleared before any early return, so a failed query never leaves the
  // previous document's status behind.
  cStCancelacion.clear();
  cStatusCFDi.clear();
  cIDRespuesta.clear();
  cCodigoEstatus.clear();
  cEstatusCancelacion.clear();
  // Returns before nError is reset, so the error set by the constructor is what the caller sees.
  if (datos_.url.empty() && datos_.url33.empty()) return false;
  nError = 0;
  cError.clear();
  if (cFolioFiscal.empty()) {
    nError = 1;
    cError = std::string(kSatNoDisponible) + kCrLf + "El documento no tiene Folio Fiscal (UUID).";
    return false;
  }
  // The service takes a single argument: the expression from Expresion, for example
  // "re=A&rr=B&tt=1.0000&id=U".
  std::vector<net::SoapArgument> args{{Expresion()}};
  net::SoapResult r = llamar("", "Consulta", args, "Conectando al SAT...");
  if (r.nError != 0) {
    nError = r.nError;
    cError = std::string(kSatNoDisponible) + kCrLf + r.cError;
    return false;
  }
  GetResponse(r.items);
  // A reply that gives no CFDi status counts as a failure with code 105, even though the call
  // itself succeeded.
  if (cStatusCFDi.empty()) {
    nError = 105;
    cError = std::string(kSatNoDisponible) + kCrLf + "La respuesta del SAT no indica el estado del CFDi.";
    return false;
  }
  return true;
}

void WS_SAT::GetResponse(const std::vector<std::string>& items) {
  nError = 0;
  lCFDIValid = true;
  cError.clear();
  // The first four items, each followed by CR LF, become cError, which is the text SATCONSULTA
  // passes to the notice hook.
  for (size_t i = 0; i < items.size() && i < 4; ++i) cError += items[i] + kCrLf;
  std::string* destino[] = {&cCodigoEstatus, &cStCancelacion, &cStatusCFDi, &cEstatusCancelacion,
                            &cIDRespuesta};
  // The items are matched by position, in this order: status code, cancellability, CFDi status,
  // cancellation status, then answer id. Items past the fifth are ignored.
  for (size_t i = 0; i < items.size() && i < std::size(destino); ++i) *destino[i] = trim(items[i]);
}

DatosConsultaSAT datosConsultaSAT(CfdiSource& doc) {
  DatosConsultaSAT d;
  cfdi_xml::CfdiDocumentSource& s = doc.documento();
  d.rfcEmisor = setting("EMPRESA_RFC");
  // Transfers and payment receipts carry a total of 0 whatever the header holds.
  const std::string letra = core::asciiUpper(s.cComprobante.substr(0, 1));
  // Only the first letter of cComprobante is looked at, whatever its case.
  d.total = letra == "T" || letra == "P" ? core::Decimal() : fieldNumber(s.oDataSet.get(), "TOTAL");
  d.uuid = fieldTrim(s.oDBFCFDDocumentos.get(), "FOLFISCAL");
  d.rfcReceptor =
      cfdi_xml::rfcReceptor(s, fieldTrim(s.oDBFCFDDocumentos.get(), "CFDVERSION").starts_with("3"));
  return d;
}

std::unique_ptr<WS_SAT> SATCONSULTA(const DatosConsultaSAT& datos, const AvisoSAT& aviso,
                                    const EjecutorPAC& ejecutor) {
  // An object is returned whether the query failed or not; its nError and cError say which.
  auto ws = std::make_unique<WS_SAT>();
  if (ejecutor) ws->setEjecutor(ejecutor);
  ws->Preparar(datos);
  ws->Consulta();
  // The hook receives cError in every case: the answer items on success, the failure text
  // otherwise.
  if (aviso) aviso("Respuesta del SAT:", ws->cError);
  return ws;
}

std::unique_ptr<WS_SAT> SATCONSULTA(CfdiSource& doc, const AvisoSAT& aviso, const EjecutorPAC& ejecutor) {
  return SATCONSULTA(datosConsultaSAT(doc), aviso, ejecutor);
}

std::string direccionPortal(std::string_view grupo, int n, std::string& error) {
  // The key is "Portales_" + grupo + n, so grupo "X" with n 2 reads "Portales_X2".
  const std::string clave = "Portales_" + std::string(grupo) + std::to_string(n);
  const std::string url = setting(clave);
  error.clear();
  if (url.empty()) {
    error = "No se ha definido la dirección de la página (" + clave + ").";
    return {};
  }
  bool limpia = core::asciiLower(url).starts_with("https://") && url.size() > 8;
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f || c == '\\' || c == '"') limpia = false;
  if (!limpia) {
    error = "La dirección de la página no es segura (debe ser https://): " + url;
    return {};
  }
  return url;
}

}  // namespace noravik::cfdi_services
