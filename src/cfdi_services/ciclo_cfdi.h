#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_services/cfd_connector.h"
#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_services/stored_cfdi_source.h"

// The life cycle of a CFDI: sealing, the stamp at the first print, storing it, recovering,
// cancelling and fetching the acknowledgement at the provider. Every provider operation is found by
// (operation, provider id), without regard to case, and answers one ResultadoCfdi.
//
// The stamp is kept safe against a crash or a lost answer at every step: the sealed voucher is
// written durably before it is sent and stays until its stamp is recorded, and every retry sends
// those same bytes (the provider then answers 307 with the first stamp, never a second CFDI); the
// connector writes the stamped file durably into its dated folder; only then are the stamp columns
// written, in a short transaction of their own (no transaction is held across the network). A
// stamped file whose row was never written is compared and recorded at the next print without
// calling the provider.
namespace noravik::cfdi_services {

// The boxes the life cycle shows, plugged in by the windows (MSGOPTIONS, the stop and information
// boxes, MSGAUTHORIZE). Unset: nothing is shown, an option box counts as closed, a question is
// answered "No" and an authorisation fails.
struct DialogosCfdi {
  // The chosen option, 1-based; 0 when closed without one.
  std::function<int(const std::vector<std::string>& options, const std::string& text,
                    const std::string& title, int nDefault)>
      opciones;
  std::function<void(const std::string& text, const std::string& title)> alto;
  std::function<void(const std::string& text, const std::string& title)> informa;
  std::function<bool(const std::string& text, const std::string& title)> pregunta;  // yes / no
  // Whether the logged-in user holds the right.
  std::function<bool(int right)> derecho;
  // A supervisor approves an action needing the right (MSGAUTHORIZE).
  std::function<bool(int right, const std::string& title)> autoriza;
};

// The provider connector a context keeps from one operation to the next, so that the verified
// connection it holds to the provider (and its TLS session) serves the next stamp. It is made again
// when the provider's settings, the company or the provider's CA file change. A copy of a context
// starts without one: a copy is another session (another window, a child process).
class ConectorGuardado {
 public:
  ConectorGuardado() = default;
  ConectorGuardado(const ConectorGuardado&) {}
  ConectorGuardado& operator=(const ConectorGuardado&) {
    olvida();
    return *this;
  }
  ~ConectorGuardado();
  // The connector kept under `firma`, or the one `crear` makes (kept from then on) when the kept
  // one was made under another or there is none; nullptr when `crear` gives none.
  TCFDConnector* conector(const std::string& firma,
                          const std::function<std::unique_ptr<TCFDConnector>()>& crear);
  // Drops the kept connector (and closes its connection).
  void olvida();

 private:
  std::string firma_;
  std::unique_ptr<TCFDConnector> conector_;
};

// What a kept connector is made from, to tell when it must be made again: the provider's settings,
// the company and the state of the CA file the connections trust.
std::string firmaConector(const DatosPAC& datos);

// What the life cycle needs besides the document.
struct ContextoCfdi {
  ConfiguracionCFD config;                // sealing: SAT folder, stylesheets, VersionXML, provider id
  std::string certificado, llave;         // [SAT] Certificado and Llave
  std::function<crypto::Secret()> clave;  // the key password, opened when sealing
  std::string pac;                        // [CFD] PAC; empty: the setting
  // The provider's connector over its settings (default: crearConector without a secret store).
  std::function<std::unique_ptr<TCFDConnector>(const DatosPAC&)> conector;
  ConectorGuardado conectorGuardado;  // the one the operations share while the settings stay
  std::function<bool()> hayInternet;  // default: connected
  EjecutorPAC ejecutor;               // runs the provider's calls behind the wait box
  DialogosCfdi dialogos;
  // Foreign rates ("USD|17.25") the user confirmed in this session: the save of a document asks
  // before it takes a folio, and its stamp does not ask again.
  std::set<std::string> tiposCambioConfirmados;
};

// Right to print a document whose stamp failed ("Autorizar Impresión sin Timbrado").
inline constexpr int kDerechoImprimirSinTimbre = 209;

// The outcome of an operation.
struct ResultadoCfdi {
  int nError = 0;
  std::string cError;
  std::optional<ResultadoTimbrado> timbrado;        // stamp and recovery
  std::optional<ResultadoCancelacion> cancelacion;  // cancellation and acknowledgement
  std::filesystem::path archivoSellado;             // the sealed voucher sent
  std::string estatus;                              // a status query's answer document
  // The voucher was refused here, by its build, the SAT's rules or its seal: the provider never saw it.
  bool rechazoLocal = false;
  bool ErrorCancelOk() const { return cancelacion && cancelacion->ErrorCancelOk(); }
};

// The cancellation the user asked for (the cancel dialog's motive and substitute).
struct PeticionCancelacion {
  std::string motivo;
  std::string folioSustitucion;
  // Motive "01" with no substitute yet: the clerk makes it now, and the request waits for its stamp.
  bool sustitutoNuevo = false;
};

// An operation's extra arguments.
struct ArgumentosPAC {
  const PeticionCancelacion* cancelacion = nullptr;
  bool aceptar = false;
};

using AdaptadorPAC = std::function<ResultadoCfdi(CfdiSource& doc, const std::string& cFolio,
                                                 const ArgumentosPAC& args, ContextoCfdi& ctx)>;

// The adapter of (operation, provider id), without regard to case; nothing when there is none.
// Operations: "MakeCFDI", "RecoverCFDI", "CancelCFDI", "AcuseCancelado", "CFDiConsulStatus",
// "CFDiConsulPetPend", "CFDiRelaciones", "CFDiAceptaRechaza".
const AdaptadorPAC* adaptadorPAC(std::string_view operacion, std::string_view pac);

// Runs a provider operation on the document: a missing adapter, or one that fails, answers error 1
// with the operation's message ("No se ha definido el PAC a usar o ...").
ResultadoCfdi despachaPAC(std::string_view operacion, CfdiSource& doc, ContextoCfdi& ctx,
                          const ArgumentosPAC& args = {});
ResultadoCfdi MAKECFDI(CfdiSource& doc, ContextoCfdi& ctx);
ResultadoCfdi RECUPERACFDI(CfdiSource& doc, ContextoCfdi& ctx);
ResultadoCfdi CANCELACFDI(CfdiSource& doc, const PeticionCancelacion& peticion, ContextoCfdi& ctx);
ResultadoCfdi ACUSECANCELADOCFDI(CfdiSource& doc, ContextoCfdi& ctx);

// The text of a status answer: a line (ended by CR LF) for each of its elements found, in this
// order: "Correcto: ", "Código Estatus: ", "Es Cancelable: ", "Estatus: ", "Estatus Cancelación: ",
// "Estado Comprobante: ", "Estatus de Cancelación: ", "Resultado Aceptación: ", "Tipo de
// Cancelación: ", "Respuesta SAT: " (the element after RespuestaSat, when it has text). Empty for a
// text that is no XML.
std::string textoEstatusCFDI(std::string_view xml);
// "Estatus CFDi": asks the provider for the document's standing at the SAT and shows the answer in an
// information box (a failure shows its own text). Answers the text shown for the answer, empty when
// none came.
std::string CFDICONSULSTATUS(CfdiSource& doc, ContextoCfdi& ctx);

// The sealed voucher of the document: the one already sealed and waiting for its stamp (its exact
// bytes), else built, sealed and written durably as DIR_XML + "[Tipo][Almacen][Serie][Folio].XML".
struct Sellado {
  int nError = 0;
  std::string cError;
  std::string bytes;
  std::filesystem::path archivo;
};
Sellado MAKECFD2(CfdiSource& doc, ContextoCfdi& ctx);

// The stamp adapter of the provider FacturaLOPlus: the sealed bytes to the provider, the stamped
// file saved into its dated folder.
ResultadoCfdi MAKECFDIFACTURALOPLUS(CfdiSource& doc, const std::string& cFolio, const ArgumentosPAC& args,
                                    ContextoCfdi& ctx);

// The print-time stamp: true when printing may go on.
bool GENERADOCTOELECTRONICO(CfdiSource& doc, ContextoCfdi& ctx);

// The exchange rate of a currency (SAT key) on the company's last stamped document in it, read from
// the last CFDI row back, leaving out the row `propio`; nothing when there is none.
std::optional<core::Decimal> ultimoTipoCambio(data::TDBFDataSet& cfdDocs, const std::string& moneda,
                                              uint32_t propio = 0);

// The company's last rate in a currency, read only when a question needs it.
using UltimoTipoCambio = std::function<std::optional<core::Decimal>()>;

// Whether a voucher may go with a foreign currency's rate (SAT key of the currency): one that departs
// from the company's rate (its dollar of the day, else `ultimo`) by more than the SAT's variation, or
// one with nothing to compare it with, is shown in words and asked about once a session; "No" is
// false. Pesos, and a rate already confirmed, are true without a question.
bool confirmaTipoCambio(ContextoCfdi& ctx, const std::string& moneda, const core::Decimal& tipoCambio,
                        const UltimoTipoCambio& ultimo);

// A CFDI whose stamp is not recorded and that the provider may have stamped all the same: its sealed
// voucher is kept (a lost answer, a transport failure, an "already stamped" code) or its stamped
// file was filed before its row was written. The next print sends those very bytes again or records
// that file, and so ends with the stamp the provider made; a refusal discards the sealed voucher.
// Until then the document's rows must not change, or the stamp would not be of what they hold. The
// same look-ups the print makes.
bool timbrePendiente(CfdiSource& doc);
// The same of the stored document of `kind`; false when it is not stored.
bool timbrePendiente(const std::shared_ptr<data::TDataSource>& source, const StoredCfdiKind& kind,
                     const std::string& serie, const std::string& folio);
// The refusal of a cancellation while the stamp of the document is pending: a local cancellation would
// leave the stamp the provider made in force at the SAT and never recorded here. `documento` names it
// with its article ("La factura A-000042"); `femenino` says whether it is "Imprímala" or "Imprímalo".
std::string cancelacionTimbrePendiente(const std::string& documento, bool femenino);

// The stamp columns of the document's CFDDocs row: UUID, stamp date and time and provider RFC
// (GRABANUEVOCFDI); CFDI version and, when still empty, provider RFC (GRABADOCTOELECTRONICO). Both
// write into the transaction the caller has open; registraTimbre runs both in one short transaction
// of their own and then removes the sealed file the stamp came for. Throw core::Error when the row
// cannot be written.
void GRABANUEVOCFDI(CfdiSource& doc, const DatosTimbre& timbre);
void GRABADOCTOELECTRONICO(CfdiSource& doc, const DatosTimbre& timbre);

// Folios assigned by the provider (the [CFD] FoliosPAC setting, which no window turns on): the
// document's lines, its cash-register rows, its counter-sale row and its CFDDocs row take the series
// and folio the provider gave, a folio of digits zero-filled to `nFolioDigs`. The rows are found by
// the header's series and folio; they change together in one transaction or not at all (a value
// wider than its field throws core::Error and nothing changes). Answers how many rows changed.
size_t FoliosPAC(CfdiSource& doc, const std::string& serie, const std::string& folio, int nFolioDigs);
void registraTimbre(CfdiSource& doc, const DatosTimbre& timbre, const std::filesystem::path& sellado = {});

// Cancels at the provider before the local cancellation; true when the local cancellation may go on.
bool CANCELAOK(CfdiSource& doc, bool withOptions, const PeticionCancelacion* peticion, ContextoCfdi& ctx);
// A document cancelled already: offers to check the cancellation at the provider; true when it was.
bool ACUSEOK(CfdiSource& doc, ContextoCfdi& ctx);
// Fetches the cancellation acknowledgement, offering to try again.
void ACUSECFDICANCELADO(CfdiSource& doc, bool flag, ContextoCfdi& ctx);
// Recovers the document's stamped XML from the provider and records it when it is the document's.
// `seleccionados` is the number of rows selected in the register.
void RECUPERAXML(CfdiSource& doc, ContextoCfdi& ctx, int seleccionados = 1);

}  // namespace noravik::cfdi_services
