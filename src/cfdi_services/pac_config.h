#pragma once

// The CFDI settings of SAT.VQ beyond the certificate: the options of section [CFD], the providers'
// sections (their credentials kept protected), the list of providers, and the stamp balance of the
// provider in use with its alert.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cfdi_services/cfd_connector.h"
#include "platform/crypto/secret_store.h"

namespace noravik::cfdi_services {

// ---- providers ----

struct PACInfo {
  std::string nombre;            // NombrePAC (empty when missing)
  std::string id;                // the section's name
  std::vector<std::string> csd;  // CSD, split at ","
};

// The providers of `satDir` + "SAT.VQ" in file order: every section but "SAT", "CFD" and the SAT's own
// status service "SATWS", without the retired providers. Plain credentials (`Usuario`, `ApiKey`) found
// in a provider's section are protected in the file at once (logged, never the value).
std::vector<PACInfo> LEEPACS(const std::filesystem::path& satDir, const crypto::SecretStore& secrets);

// The company's providers at start: LEEPACS of DIR_SAT into the setting hPACs, a hash from provider id
// to {name, id, list of certificate numbers}.
void cargarPACs(const crypto::SecretStore& secrets);

// The options of the provider in use ([CFD] PAC) into the setting PAC_Opciones, a hash of its flags
// by name ("lTimbrado", ...). A provider this program does not serve gets every flag off and answers
// the message to show, "No se encontró información de conexión al PAC:" + CR LF + its id (the
// debug output says why); nothing when it is served.
std::optional<std::string> cargarOpcionesPAC();

// Protects the plain `Usuario` and `ApiKey` values of every provider section of the file; answers how
// many were protected. A failure is logged and leaves the file as it was (the next reading tries again).
int protegerCredencialesPAC(const std::filesystem::path& satDir, const crypto::SecretStore& secrets);

// The providers the configuration offers: those of the file that this program speaks to, in file
// order, then each provider it speaks to that the file lacks (a new company's file names none). A
// provider without a name shows its id.
std::vector<PACInfo> PACSOFRECIDOS(const std::filesystem::path& satDir, const crypto::SecretStore& secrets);

// ---- the provider's account ----

// A provider's section as the configuration edits it. The API key is never read back for showing:
// only whether one is stored.
struct CuentaPAC {
  std::string id;
  std::string nombre;     // NombrePAC
  std::string url;        // URL33: the stamping service for CFDI 4.0 and 3.3
  std::string archivoCA;  // ArchivoCA: certificates trusted besides the system's (a test service)
  bool pruebas = true;    // Test: the provider's test service ("Si") or production ("No")
  bool conClave = false;  // an ApiKey is stored
};
CuentaPAC leerCuentaPAC(const std::filesystem::path& satDir, const std::string& id);
// Why the account cannot be saved, in the program's words; nothing when it can.
std::optional<std::string> revisarCuentaPAC(const CuentaPAC& cuenta);
// Writes the provider's section in one replace of the file, the API key only protected (purpose
// "<id>/ApiKey") when one is given, the stored one kept otherwise. Throws core::Error when the file
// cannot be written (it is left as it was).
void grabarCuentaPAC(const std::filesystem::path& satDir, const CuentaPAC& cuenta,
                     const crypto::Secret* apiKey, const crypto::SecretStore& secrets);

// ---- [CFD] options ----

struct OpcionesCFD {
  std::string pac, versionXml;
  bool crearXml = true, cancelaCfd = true, notasCredito = true, foliosSat = false, foliosPac = false;
  bool test = true, reintentar = true;
  int reintentos = 15;
  std::string nombreCfd, nombrePdf;
  bool cbb = false, pdf = true, organizaCfd = true;
  int alertaTimbres = 0;
  std::string dirCfdi;
};

// True unless [CFD] PDF is "No": a printed CFDI gets its PDF, which the mail of the first print
// attaches beside the XML.
bool generarPdf();

// Reads [CFD]; a file that cannot be read gives the fallbacks (the PDF on when the key is absent or
// empty). Whatever was read, cancellation and
// credit notes come ticked and the former SAT and provider folio schemes unticked.
OpcionesCFD leerOpcionesCFD(const std::filesystem::path& satDir);
// Writes every key of [CFD] in one replace of the file (Tipo "CFD" first, the check boxes as "Si" or
// "No"), with the same rules forced. Throws core::Error when the file cannot be written.
void grabarOpcionesCFD(const std::filesystem::path& satDir, const OpcionesCFD& o);

// ---- stamp balance ----

// A balance as the panel writes it: "7,654,321".
std::string formatoSaldo(long long saldo);

// The credits the provider in use still holds; nothing when it cannot tell (no balance, no connector,
// a failed call, an answer that is no number): never 0 for unknown.
// A set `cancelar` breaks the call off (the program closing while it waits).
using FabricaConector = std::function<std::unique_ptr<TCFDConnector>()>;
std::optional<long long> SALDOTIMBRES(const FabricaConector& conector,
                                      const net::CancelFlag* cancelar = nullptr);
// The connector of [CFD] PAC over the installation's secret store.
FabricaConector conectorConfigurado(std::shared_ptr<const crypto::SecretStore> secrets);

// Balance control: on when the provider in use reports balances (ZFX_ACTIVATED), off at will.
void ZFX_ACTIVATED(const std::string& pac);
void ZFX_DEACTIVATED();
bool ZFX_ACTIVE();

// The low-balance alert for `saldo`: the text "Disponibles: " + the balance when [CFD] AlertaTimbres
// is above 0 and the balance at or below it (10 when the setting is missing or unreadable); nothing
// otherwise.
std::optional<std::string> ZTIMBREVALIDA(long long saldo);
inline constexpr const char* kTituloAlertaTimbres = "Alerta de Timbres";

// After a stamping: the balance when control is active (nothing when unknown or off), and with
// `alerta` the alert text when it is due. An unknown balance never alerts.
struct Remanente {
  std::optional<long long> saldo;
  std::optional<std::string> alerta;
};
Remanente ZFX_REMAINING(const FabricaConector& conector, bool alerta = false);

}  // namespace noravik::cfdi_services
