#pragma once

// The certification provider (PAC) connector: the transport to the provider's SOAP service
// (zWSConnector), what every provider shares (TCFDConnector: endpoints, the stamp read from a stamped
// XML, saving it, error answers), a provider's capability flags (PAC_Options) and its settings
// (DATAFROMPAC). The connector knows no window and no table: the life cycle hands it the sealed bytes
// and the document's identity, and stores what it answers.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/secret_store.h"
#include "platform/net/https_client.h"
#include "platform/net/soap.h"

namespace noravik::cfdi_services {

// The provider implemented by this program.
inline constexpr const char* kFacturaLOPlus = "FacturaLOPlus";
// The default name pattern of stamped files and acknowledgements ([CFD] NombreCFD).
inline constexpr const char* kFormatoCFD = "[RFC]_[Serie]_[Folio]_[FolioFiscal]";

// A provider's capability flags; all off unless the provider has them.
struct PAC_Options {
  bool lTimbrado = false;        // stamps
  bool lCancelado = false;       // cancels
  bool lRecuperado = false;      // recovers a stamped XML
  bool lAcuseCancelado = false;  // fetches cancellation acknowledgements
  bool lValidaCFD = false;
  bool lSaldoTimbres = false;  // reports the credit balance
  bool lValidaRFC = false;
  bool lValidaLCO = false;
  bool lCuentaTimbre = false;  // the operation consumes credits
  bool lCuentaCancela = false;
  bool lCuentaRecupera = false;
  bool lCuentaAcuse = false;
  bool lCancela_ConStatusCFDi = false;
  bool lCancela_AceptaRechaza = false;
  bool lCancela_ConsCFDiPends = false;
  bool lCancela_ConsRelsCFDi = false;
};

// The flags of a provider by id (without regard to case); an unknown provider has none.
PAC_Options PAC_(std::string_view providerId);

// The settings of a provider's section of SAT.VQ (read into the settings store as "<id>_<key>") and
// the general ones the section may override.
struct DatosPAC {
  std::string id;  // provider id, as configured ([CFD] PAC)
  std::string url, url33, servicio, puerto;
  std::string urlCancela, servicioCancela, puertoCancela;
  std::string urlRecover, urlValid, urlAdmon;
  std::string archivoCA;          // extra trusted certificates for the provider's endpoints (a test service)
  bool test = true;               // "<id>_Test" = "Si"; a missing key counts as test
  bool testDump = false;          // [CFD] Test = "Si": request and answer dumps in DIR_XML
  std::string apiKey;             // "<id>_ApiKey" as stored (protected, or an old plain value)
  std::filesystem::path dirCFDI;  // stamped files: "<id>_DirCFDI", else DIR_XML
  std::filesystem::path dirXml;   // DIR_XML (section "DirXML" over it)
  std::filesystem::path dirPdf;   // DIR_PDF (section "DirPDF" over it)
  std::filesystem::path dirSat;   // DIR_SAT: the certificate and key for a cancellation
  std::string versionXml;         // [CFD] VersionXML (section "VersionXML" over it)
  std::string foliosPac, tipo, nombreCFD, nombrePDF;  // [CFD] FoliosPAC, Tipo, NombreCFD, NombrePDF
  std::chrono::milliseconds connectTimeout = std::chrono::seconds(20);
  std::chrono::milliseconds totalTimeout = std::chrono::seconds(120);
};

// Reads a provider's settings from the settings store (empty id: [CFD] PAC). A connector made from
// them reads the provider's service description once, at its first call.
DatosPAC DATAFROMPAC(std::string_view providerId = {});

// The voucher and stamp data of a stamped CFDI (tfd:TimbreFiscalDigital inside cfdi:Complemento).
struct DatosTimbre {
  std::string cVersionCFD;        // the voucher's Version ("4.0")
  std::string cSerie, cFolio;     // the voucher's Serie and Folio
  std::string cEmisorRFC;         // cfdi:Emisor Rfc
  std::string cReceptorRFC;       // cfdi:Receptor Rfc
  std::string cEmpleadoClave;     // a payroll complement's NumEmpleado
  std::string cSelloEmisor;       // the voucher's Sello
  std::string cFechaHoraEmision;  // the voucher's Fecha, "2026-12-14T10:11:12"
  core::Date dFechaEmision;
  std::string cVersionTimbrado;    // "1.1"
  std::string cFolioFiscal;        // the UUID as the stamp writes it
  std::string cFechaHoraTimbrado;  // FechaTimbrado, "2026-12-14T10:11:15"
  core::Date dFechaTimbrado;
  std::string cHoraTimbrado;  // "10:11:15"
  std::string cPACRFC;        // RfcProvCertif
  std::string cSelloCFD, cSelloSAT, cNoCertificadoSAT;
};

// Reads the voucher and stamp data of a stamped CFDI's bytes; nothing when they are not XML or carry
// no stamp.
std::optional<DatosTimbre> GetTimbreFiscal(std::string_view stampedXml);

// Every call's outcome: `nError` 0 is success; a provider's code passes through with its number
// (25, 812, 307, 201, 202, ...), and the program's own numbers are those of the error table (-3 no
// answer, -2 no answer object, -1 service unreachable, 100 SOAP fault, 105 answer unreadable, 109 no
// transport, 203 stamped XML unreadable, ...). `cError` is the text to show.
struct ResultadoPAC {
  int nError = 0;
  std::string cError;
  bool lCFDIValid = false;  // the answer was good for its purpose
  bool cancelado = false;   // the user broke the call off
};

// Where the connector files what it receives: the life cycle's naming and dated-folder rules. Empty
// functions: the UUID as the name and the root itself as the folder.
struct ArchivadoCFD {
  std::filesystem::path raiz;  // empty: the provider's DirCFDI
  // The file's name without folder and extension, from the stamp data
  // ("[RFC]_[Serie]_[Folio]_[FolioFiscal]").
  std::function<std::string(const DatosTimbre&)> nombre;
  // The folder under `raiz` for a date, created when missing.
  std::function<std::filesystem::path(const std::filesystem::path& raiz, const core::Date& fecha)> carpeta;
};

// A stamp request: the sealed file's bytes go to the provider exactly as they are.
struct SolicitudTimbrado {
  std::string cfdi;  // the sealed voucher, UTF-8, as written to the sealed file
  std::string cTipoDocCFD, cSerie, cFolio;
  ArchivadoCFD archivado;
  bool porFechaEmision = true;  // the stamped file's folder is dated by the issue date (else the stamp's)
};

// A stamp answer (also a recovery). 0: stamped now; 307: already stamped, the XML is the first stamp's;
// 25 and 812: already stamped, `timbre.cFolioFiscal` may carry the UUID and `cXML` may be empty.
struct ResultadoTimbrado : ResultadoPAC {
  std::string cXML;  // the stamped voucher as the provider sent it, bytes unchanged
  std::optional<DatosTimbre> timbre;
  std::filesystem::path archivo;  // the stamped file as saved; empty when none was saved
  // The provider answered and refused the voucher (a code of its own, not "already stamped" nor a
  // fault of its service): nothing was stamped, and a corrected voucher may be sealed anew.
  bool rechazado = false;
  bool timbrado() const { return nError == 0 || nError == 307 || nError == 25 || nError == 812; }
};

// A cancellation at the provider.
struct SolicitudCancelacion {
  std::string uuid;
  std::string rfcEmisor, rfcReceptor;
  core::Decimal total;
  std::string motivo;            // "01".."04"; empty without the motive step
  std::string folioSustitucion;  // the substitute UUID for motive "01"
  bool yaCancelado = false;      // the document is cancelled here already (no credit is spent)
  DatosTimbre timbre;            // the stamped voucher's data: names the acknowledgement
  ArchivadoCFD archivado;
};

struct ResultadoCancelacion : ResultadoPAC {
  std::string acuse;                   // the acknowledgement XML, when one came
  std::filesystem::path archivoAcuse;  // where it was saved (name + "_AcuseCancelación.XML")
  // The cancellation went through, or had gone through before.
  bool ErrorCancelOk() const { return nError == 201 || nError == 202; }
};

// A query by UUID: the recovery of a stamped XML or of a cancellation acknowledgement.
struct SolicitudConsulta {
  std::string uuid;
  DatosTimbre timbre;           // what is known of the voucher (serie, folio, receiver): names the file
  core::Date fechaCancelacion;  // the acknowledgement's folder date (empty: the working date)
  ArchivadoCFD archivado;
};

// A status query: the provider's answer document (the CFDI's standing at the SAT).
struct ResultadoEstatus : ResultadoPAC {
  std::string xml;
};

struct ResultadoSaldo : ResultadoPAC {
  std::string saldo;  // the credits left, as the provider wrote the number
};

struct ResultadoConsultaRFC : ResultadoPAC {
  // The decoded answer in the provider's order; {"Mensaje de Error", message} when refused.
  std::vector<std::pair<std::string, std::string>> datos;
};

// Runs a provider call while the user waits: shows `texto`, runs `trabajo` (on a worker when it
// can), and passes the cancel flag on. The default runs the work in place with no flag.
using EjecutorPAC =
    std::function<void(const std::string& texto, const std::function<void(const net::CancelFlag*)>& trabajo)>;

// The transport: one SOAP exchange at a time with the provider's service, test dumps with every
// credential shown as "***", transport failures turned into the error numbers above.
class zWSConnector {
 public:
  virtual ~zWSConnector();
  zWSConnector(const zWSConnector&) = delete;
  zWSConnector& operator=(const zWSConnector&) = delete;

  const std::string& cNamePAC() const { return datos_.id; }
  const DatosPAC& datos() const { return datos_; }
  // The last call's outcome.
  int nError = 0;
  std::string cError;
  bool lCFDIValid = false;

  void setEjecutor(EjecutorPAC ejecutor) { ejecutor_ = std::move(ejecutor); }

 protected:
  zWSConnector() = default;  // a connector with no settings (test doubles)
  explicit zWSConnector(DatosPAC datos);

  DatosPAC datos_;
  EjecutorPAC ejecutor_;
};

// What every provider's connector offers. The base answers every operation with error 1 ("not
// supported"); a provider's connector overrides what it has.
class TCFDConnector : public zWSConnector {
 public:
  ~TCFDConnector() override;

  virtual const PAC_Options& opciones() const;

  // "timbrar": stamps the sealed voucher and saves the stamped XML (aside, then renamed into its
  // dated folder). A re-send of the same bytes answers 307 with the first stamp.
  virtual ResultadoTimbrado SendPost(const SolicitudTimbrado& solicitud);
  // "cancelar2": cancels at the provider; 201 saves the acknowledgement beside the stamped file.
  virtual ResultadoCancelacion Cancel2(const SolicitudCancelacion& solicitud);
  // The stamped XML of a UUID from the provider ("consultarCFDI"), saved like a stamp.
  virtual ResultadoTimbrado RecoverCFDI(const SolicitudConsulta& solicitud);
  // The cancellation acknowledgement of a UUID from the provider ("consultarCFDI"), saved.
  virtual ResultadoCancelacion AcuseCancelado(const SolicitudConsulta& solicitud);
  // The standing at the SAT of a UUID as the provider reports it ("consultarEstado").
  virtual ResultadoEstatus GetStatusCFDi(const SolicitudConsulta& solicitud);
  // "consultarCreditosDisponibles". `apiKey` given: that key instead of the configured one.
  virtual ResultadoSaldo GetTimbresUser(const crypto::Secret* apiKey = nullptr);
  // "consultarRFC69B": the RFC's standing on the SAT's list of presumed simulated operations.
  virtual ResultadoConsultaRFC QueryRFC(const std::string& rfc);

 protected:
  TCFDConnector() = default;
  TCFDConnector(DatosPAC datos, std::shared_ptr<const crypto::SecretStore> secrets);

  // The endpoint of a section: "" stamping, "Cancela", "Recover", "Valid", "Admon"; empty when the
  // provider has no URL (the error is then in `nError`/`cError`).
  std::string endpoint(std::string_view seccion) const;
  // One exchange: the operation of the section's service with the arguments, behind the executor
  // with `texto`; the request and answer dumped in test mode (credentials as "***"). The secret
  // arguments are wiped when it returns.
  net::SoapResult llamar(std::string_view seccion, const std::string& operacion,
                         std::vector<net::SoapArgument>& args, const std::string& texto);
  // Reads the stamp of `r.cXML` and saves the bytes unchanged under the filing rules: error 105 when
  // the stamp cannot be read or the file cannot be written.
  void GetXMLRing(ResultadoTimbrado& r, const ArchivadoCFD& archivado, bool porFechaEmision);
  // Writes `bytes` as folder + `nombre` + ".XML" (aside, then renamed over); false with error 105
  // in `r` when the name is no plain file name or the file cannot be written.
  bool SaveXML(std::string_view bytes, const ArchivadoCFD& archivado, const std::string& nombre,
               const core::Date& fecha, std::filesystem::path& archivo, ResultadoPAC& r);
  // The API key for a request: the configured one opened, else `porOmision`.
  crypto::Secret apiKey(std::string_view porOmision) const;
  // Copies the outcome to the connector's members.
  void SetError(const ResultadoPAC& r);

  std::shared_ptr<const crypto::SecretStore> secrets_;

 private:
  std::map<std::string, std::unique_ptr<net::SoapClient>> clientes_;
};

// The connector of a provider by id (without regard to case), over its settings and the store that
// opens its credentials; nothing for a provider this program does not implement.
std::unique_ptr<TCFDConnector> crearConector(const DatosPAC& datos,
                                             std::shared_ptr<const crypto::SecretStore> secrets);

}  // namespace noravik::cfdi_services
