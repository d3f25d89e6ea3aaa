#pragma once

// The connector of the certification provider "FacturaLOPlus": its SOAP operations (timbrar,
// cancelar2, consultarCFDI, consultarEstado, consultarCreditosDisponibles, consultarRFC69B) with positional
// arguments, and the decoding of its four-part answers (code, message, data, extra).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/cfd_connector.h"

namespace noravik::cfdi_services {

PAC_Options PAC_FacturaLOPlus();

// How an answer is read: a stamp or query, a cancellation, the credit balance, a JSON query.
enum ModoRespuesta { kModoTimbrado = 0, kModoCancelacion = 1, kModoSaldo = 3, kModoConsulta = 4 };

// What GetResponse makes of an answer.
struct RespuestaPAC {
  int nError = 0;
  std::string cError;
  bool valid = false;
  bool cancelado = false;
  std::string codigo;                                     // the answer's code, cleaned ("CFDI307" -> "307")
  std::string cTimbrado;                                  // the data: a stamped XML, a JSON text, a number
  std::vector<std::pair<std::string, std::string>> mapa;  // a JSON query's members, in order
  std::string acuse;                                      // a cancellation's acknowledgement XML
  core::Date fechaAcuse;                                  // its Fecha
};

// The code without the texts "CRP", "CCE", "CFDI", "CO" and "CP".
std::string limpiaCodigo(std::string codigo);
// A provider's message as shown: " ?" -> " [", "? " -> "] ", " - " -> a line break.
std::string mensajePAC(std::string mensaje);
// The members of a JSON object text, in order; values that are no text written as JSON. Nothing for
// a text that is no JSON object.
std::optional<std::vector<std::pair<std::string, std::string>>> miembrosJson(std::string_view texto);

// Decodes an exchange's result by the provider's rules, first match wins (see the table in the .cpp).
// A transport failure passes through with its number and text.
RespuestaPAC GetResponse(const net::SoapResult& answer, int modo);

class TCFDI_FacturaLOPlus : public TCFDConnector {
 public:
  TCFDI_FacturaLOPlus(DatosPAC datos, std::shared_ptr<const crypto::SecretStore> secrets);

  const PAC_Options& opciones() const override;
  ResultadoTimbrado SendPost(const SolicitudTimbrado& solicitud) override;
  ResultadoCancelacion Cancel2(const SolicitudCancelacion& solicitud) override;
  ResultadoTimbrado RecoverCFDI(const SolicitudConsulta& solicitud) override;
  ResultadoCancelacion AcuseCancelado(const SolicitudConsulta& solicitud) override;
  ResultadoEstatus GetStatusCFDi(const SolicitudConsulta& solicitud) override;
  ResultadoSaldo GetTimbresUser(const crypto::Secret* apiKey = nullptr) override;
  ResultadoConsultaRFC QueryRFC(const std::string& rfc) override;

  // The last cancellation went through, or had gone through before.
  bool ErrorCancelOk() const { return nError == 201 || nError == 202; }

 private:
  // An operation asked with the API key (`dada`, else the configured one, else `porOmision`) first and
  // `resto` after it, its answer decoded in `modo`, `texto` shown meanwhile.
  struct Pregunta {
    const crypto::Secret* dada = nullptr;
    std::string_view porOmision{};
    std::string_view seccion{};
    std::string operacion{};
    std::vector<std::string> resto{};
    int modo = kModoTimbrado;
    std::string texto{};
  };
  // The answer to `p`; nothing when the key cannot be opened (the error is then in `r`).
  std::optional<RespuestaPAC> llamarConClave(ResultadoPAC& r, Pregunta p);
  // A new result of `p`: `lee` takes the answer into it and its error is set; when the key cannot be
  // opened, the result carries that error and nothing is asked.
  template <class R, class Lee>
  R pregunta(Pregunta p, Lee lee);
  // Puts the API key before `args`; false with the error in `r` (and the secret arguments wiped)
  // when it cannot be opened.
  bool anteponerClave(ResultadoPAC& r, const crypto::Secret* dada, std::string_view porOmision,
                      std::vector<net::SoapArgument>& args);
  // Saves `r.acuse` as the voucher's name + "_AcuseCancelación" in the folder of `fecha`.
  void guardarAcuse(ResultadoCancelacion& r, const ArchivadoCFD& archivado, const DatosTimbre& timbre,
                    const std::string& uuid, const core::Date& fecha);
};

// The credit balance of the configured account, or of `apiKey` (the settings page tries a key before
// it is saved).
ResultadoSaldo SALDOTIMBRESFACTURALOPLUS(std::shared_ptr<const crypto::SecretStore> secrets,
                                         const crypto::Secret* apiKey = nullptr, EjecutorPAC ejecutor = {});
// The customer editor's check of an RFC against the list of presumed simulated operations.
ResultadoConsultaRFC CONSULTARRFCFACTURALOPLUS(std::shared_ptr<const crypto::SecretStore> secrets,
                                               const std::string& rfc, EjecutorPAC ejecutor = {});

}  // namespace noravik::cfdi_services
