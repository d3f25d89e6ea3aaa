/*
 * Reads and writes the SAT.VQ file of the SAT directory: provider sections with their credentials,
 * the [CFD] options and the provider accounts. It also asks the provider in use for its stamp
 * balance. Each function opens its own TIni, and a write takes effect when end() is called after
 * set. LEEPACS protects plain credentials first, so the listing reads protected values; cargarPACs
 * and cargarOpcionesPAC publish their results as the hPACs and PAC_Opciones settings. Balance
 * control is one process-wide atomic flag, set by ZFX_ACTIVATED from the provider's lSaldoTimbres
 * option, and ZFX_REMAINING queries a connector only while it is on.
 */
#include "cfdi_services/pac_config.h"

#include <algorithm>
#include <atomic>

#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

constexpr const char* kCfd = "CFD";
// Providers this program no longer serves; their sections may linger in older files.
constexpr const char* kRetirados[] = {"Facturaxion", "Konesh", "KoneshWS", "ReachCore",
                                      "FEL",         "FELTFD", "ServiSim", "Advans"};
// Only these two keys are protected; NombrePAC, URL33 and the rest of a section stay plain.
constexpr const char* kCredenciales[] = {"Usuario", "ApiKey"};

// Strips spaces and tabs only at both ends: " a b\t" gives "a b"; a value of only blanks gives "".
std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

// The match ignores case, so "sat", "Cfd" and "satws" are not providers; every other section is
// one, including retired ones, which callers filter apart.
bool esProveedor(const std::string& seccion) {
  for (const char* s : {"SAT", kCfd, "SATWS"})
    if (core::equalsIgnoringAsciiCase(seccion, s)) return false;
  return true;
}

bool retirado(const std::string& id) {
  for (const char* r : kRetirados)
    if (core::equalsIgnoringAsciiCase(id, r)) return true;
  return false;
}

// Shared by the ZFX_ functions; atomic so it can be set and read from different threads.
std::atomic<bool> controlActivo{false};

// "Si" carries no accent; the readers compare the uppercased value against "SI".
const char* siNo(bool v) {
  return v ? "Si" : "No";
}

}  // namespace

int protegerCredencialesPAC(const fs::path& satDir, const crypto::SecretStore& secrets) {
  int protegidas = 0;
  try {
    foundation::TIni ini(satDir / kSatVq);
    for (const std::string& seccion : ini.sections()) {
      if (!esProveedor(seccion)) continue;
      // Only values that still need protecting are gathered, so a section with nothing plain is
      // not rewritten.
      std::vector<std::pair<std::string, core::Value>> nuevas;
      for (const char* clave : kCredenciales) {
        std::string valor = ini.entry(seccion, clave).value_or("");
        // Values already protected are skipped, so a second call protects nothing and answers 0.
        // The purpose binds each secret to its section and key, e.g. "X/ApiKey".
        if (!valor.empty() && !crypto::SecretStore::isProtected(valor))
          nuevas.emplace_back(clave, secrets.protect(valor, seccion + "/" + clave));
        // The plain copy is wiped on every pass, whether or not it was protected.
        crypto::cleanse(valor);
      }
      if (nuevas.empty()) continue;
      ini.set(seccion, nuevas);
      protegidas += int(nuevas.size());
      foundation::LOGDEBUG(std::string(kSatVq) + ": las credenciales de " + seccion +
                           " estaban sin proteger; se guardaron protegidas.");
    }
    // All sections are written in one end() call; any exception from reading, protecting or
    // writing is only logged.
    ini.end();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string(kSatVq) +
                         ": las credenciales del PAC están sin proteger y no se pudieron " +
                         "proteger: " + e.what());
  }
  return protegidas;
}

std::vector<PACInfo> LEEPACS(const fs::path& satDir, const crypto::SecretStore& secrets) {
  // Protection runs first so the file read below sees protected values; its failures do not stop
  // the listing.
  protegerCredencialesPAC(satDir, secrets);
  std::vector<PACInfo> out;
  foundation::TIni ini(satDir / kSatVq);
  for (const std::string& seccion : ini.sections()) {
    if (!esProveedor(seccion) || retirado(seccion)) continue;
    PACInfo p;
    p.id = seccion;
    p.nombre = trim(ini.entry(seccion, "NombrePAC").value_or(""));
    const std::string csd = ini.entry(seccion, "CSD").value_or("");
    // Running until at passes the end handles the last piece; blank pieces are dropped: "A, ,B"
    // gives ["A", "B"], and an empty CSD gives none.
    for (size_t at = 0; at <= csd.size();) {
      const size_t coma = std::min(csd.find(',', at), csd.size());
      if (std::string n = trim(std::string_view(csd).substr(at, coma - at)); !n.empty()) p.csd.push_back(n);
      at = coma + 1;
    }
    out.push_back(std::move(p));
  }
  return out;
}

std::vector<PACInfo> PACSOFRECIDOS(const fs::path& satDir, const crypto::SecretStore& secrets) {
  std::vector<PACInfo> out;
  // Only providers for which adaptadorPAC("MakeCFDI", id) yields something are kept.
  for (PACInfo& p : LEEPACS(satDir, secrets))
    if (adaptadorPAC("MakeCFDI", p.id)) out.push_back(std::move(p));
  // kFacturaLOPlus is added when no listed id matches it ignoring case, with its id as name and no
  // certificates.
  for (const char* id : {kFacturaLOPlus}) {
    const bool listed = std::any_of(
        out.begin(), out.end(), [&](const PACInfo& p) { return core::equalsIgnoringAsciiCase(p.id, id); });
    if (!listed) out.push_back(PACInfo{id, id, {}});
  }
  for (PACInfo& p : out)
    if (p.nombre.empty()) p.nombre = p.id;
  return out;
}

// ---- the provider's account ----

CuentaPAC leerCuentaPAC(const fs::path& satDir, const std::string& id) {
  // On a read failure the account keeps its id and the defaults: test service on, no key stored.
  CuentaPAC c;
  c.id = id;
  try {
    foundation::TIni ini(satDir / kSatVq);
    auto texto = [&](const char* k) { return trim(ini.entry(id, k).value_or("")); };
    c.nombre = texto("NombrePAC");
    c.url = texto("URL33");
    c.archivoCA = texto("ArchivoCA");
    // A missing key counts as the test service, as the connector reads it.
    const std::string test = texto("Test");
    // "Si" in any case, or no value at all, means the test service; any other value, such as "No",
    // means production.
    c.pruebas = test.empty() || core::asciiUpper(test) == "SI";
    // The key is read only to know whether one is stored, and is wiped at once.
    std::string clave = texto("ApiKey");
    c.conClave = !clave.empty();
    crypto::cleanse(clave);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string(kSatVq) + ": " + e.what());
  }
  return c;
}

std::optional<std::string> revisarCuentaPAC(const CuentaPAC& c) {
  if (c.id.empty()) return "Seleccione el P.A.C. a usar.";
  const std::string url = trim(c.url);
  // Plain http only reaches a service of this computer.
  const bool https = core::asciiUpper(url.substr(0, 8)) == "HTTPS://" && url.size() > 8;
  const bool local = url.starts_with("http://127.0.0.1:") || url.starts_with("http://127.0.0.1/");
  if (!https && !local)
    return "La dirección del servicio de timbrado debe comenzar con https://\r\nCorrija y Reintente.";
  // The URL was trimmed, so blanks at the ends pass while any inside are refused.
  if (url.find_first_of(" \t\r\n") != std::string::npos)
    return "La dirección del servicio de timbrado no puede tener espacios.\r\nCorrija y Reintente.";
  std::error_code ec;
  // An empty ArchivoCA is allowed; the error_code form makes an unreadable path count as missing
  // instead of throwing.
  if (!c.archivoCA.empty() && !fs::is_regular_file(c.archivoCA, ec))
    return "No existe el archivo de certificados de confianza:\r\n" + c.archivoCA;
  return std::nullopt;
}

void grabarCuentaPAC(const fs::path& satDir, const CuentaPAC& c, const crypto::Secret* apiKey,
                     const crypto::SecretStore& secrets) {
  // Validation runs before the file is opened, so a refused account writes nothing.
  if (const auto problema = revisarCuentaPAC(c)) throw core::Error(*problema);
  // An empty name is saved as the id; the URL is saved trimmed and ArchivoCA as given.
  std::vector<std::pair<std::string, core::Value>> entradas{{"NombrePAC", c.nombre.empty() ? c.id : c.nombre},
                                                            {"URL33", trim(c.url)},
                                                            {"ArchivoCA", c.archivoCA},
                                                            {"Test", siNo(c.pruebas)}};
  // With no key, or an empty one, ApiKey is left out of the entries, so the stored key stays in
  // place.
  if (apiKey && !apiKey->reveal().empty())
    entradas.emplace_back("ApiKey", secrets.protect(apiKey->reveal(), c.id + "/ApiKey"));
  foundation::TIni ini(satDir / kSatVq);
  ini.set(c.id, entradas);
  ini.end();
}

void cargarPACs(const crypto::SecretStore& secrets) {
  core::Value lista = core::Value::hash();
  // DIR_SAT is the directory read. A provider "X" with name "N" and certificates A and B becomes
  // hPACs["X"] = {"N", "X", ["A", "B"]}.
  for (const PACInfo& p : LEEPACS(cfdi_xml::setting("DIR_SAT"), secrets)) {
    core::Array csd;
    for (const std::string& n : p.csd) csd.emplace_back(n);
    lista.asHash().set(p.id, core::Value::array({p.nombre, p.id, core::Value::array(std::move(csd))}));
  }
  foundation::ZSETAPPDATA("hPACs", lista);
}

std::optional<std::string> cargarOpcionesPAC() {
  const std::string pac = cfdi_xml::setting("CFD_PAC");
  // servido tells whether a connector can be built for the provider's data, with no secret store;
  // the flags are published either way.
  const bool servido = crearConector(DATAFROMPAC(pac), nullptr) != nullptr;
  const PAC_Options o = PAC_(pac);
  core::Value flags = core::Value::hash();
  for (const auto& [nombre, valor] : std::initializer_list<std::pair<const char*, bool>>{
           {"lTimbrado", o.lTimbrado},
           {"lCancelado", o.lCancelado},
           {"lRecuperado", o.lRecuperado},
           {"lAcuseCancelado", o.lAcuseCancelado},
           {"lValidaCFD", o.lValidaCFD},
           {"lSaldoTimbres", o.lSaldoTimbres},
           {"lValidaRFC", o.lValidaRFC},
           {"lValidaLCO", o.lValidaLCO},
           {"lCuentaTimbre", o.lCuentaTimbre},
           {"lCuentaCancela", o.lCuentaCancela},
           {"lCuentaRecupera", o.lCuentaRecupera},
           {"lCuentaAcuse", o.lCuentaAcuse},
           {"lCancela_ConStatusCFDi", o.lCancela_ConStatusCFDi},
           {"lCancela_AceptaRechaza", o.lCancela_AceptaRechaza},
           {"lCancela_ConsCFDiPends", o.lCancela_ConsCFDiPends},
           {"lCancela_ConsRelsCFDi", o.lCancela_ConsRelsCFDi}})
    flags.asHash().set(nombre, valor);
  foundation::ZSETAPPDATA("PAC_Opciones", flags);
  if (servido) return std::nullopt;
  foundation::LOGDEBUG("Error al Carga de PAC " + pac + "\r\n" +
                       (pac.empty() ? std::string("[CFD] PAC está vacío.")
                                    : "Este programa no tiene conexión con el proveedor " + pac + "."));
  return "No se encontró información de conexión al PAC:\r\n" + pac;
}

// ---- [CFD] ----

namespace {

// Applied on both read and write, so these four options never follow the file or the caller.
void forzar(OpcionesCFD& o) {
  o.cancelaCfd = o.notasCredito = true;
  o.foliosSat = o.foliosPac = false;
}

}  // namespace

bool generarPdf() {
  // A missing, empty or any other value but "NO" in any case turns the PDF on.
  return core::asciiUpper(trim(cfdi_xml::setting("CFD_PDF"))) != "NO";
}

OpcionesCFD leerOpcionesCFD(const fs::path& satDir) {
  OpcionesCFD o;
  // DIR_XML is the fallback only while the file is absent or unreadable; an existing file sets
  // dirCfdi from DirCFDi.
  o.dirCfdi = cfdi_xml::setting("DIR_XML");
  try {
    foundation::TIni ini(satDir / kSatVq);
    // A missing file keeps the struct's defaults, such as 15 retries, with the forced rules
    // applied after.
    if (ini.exists()) {
      auto texto = [&](const char* k) { return trim(ini.entry(kCfd, k).value_or("")); };
      auto marca = [&](const char* k) { return core::asciiUpper(texto(k)) == "SI"; };
      // A missing key gives the default passed here, not the struct's; a present one uses its
      // leading number, so "12 x" gives 12.
      auto numero = [&](const char* k, int porOmision) {
        const std::optional<std::string> v = ini.entry(kCfd, k);
        return v ? int(core::Decimal::parsePrefix(*v).toInt64()) : porOmision;
      };
      o.pac = texto("PAC");
      o.versionXml = texto("VersionXML");
      o.crearXml = marca("CrearXML");
      o.foliosPac = marca("FoliosPAC");
      o.test = marca("Test");
      o.reintentar = marca("Reintentar");
      o.reintentos = numero("Reintentos", 0);
      o.nombreCfd = texto("NombreCFD");
      o.nombrePdf = texto("NombrePDF");
      o.cbb = marca("CBB");
      // A missing or empty PDF key turns the PDF on; otherwise only "Si" in any case does.
      o.pdf = texto("PDF").empty() || marca("PDF");
      o.organizaCfd = marca("OrganizaCFD");
      o.alertaTimbres = numero("AlertaTimbres", 0);
      o.dirCfdi = texto("DirCFDi");
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string(kSatVq) + ": " + e.what());
  }
  forzar(o);
  return o;
}

void grabarOpcionesCFD(const fs::path& satDir, const OpcionesCFD& entrada) {
  OpcionesCFD o = entrada;
  forzar(o);
  // No voucher is built without a version: the one this program builds.
  if (o.versionXml.empty()) o.versionXml = "CFDV4.0";
  foundation::TIni ini(satDir / kSatVq);
  ini.set(kCfd, {{"Tipo", "CFD"},
                 {"FoliosSAT", siNo(o.foliosSat)},
                 {"CancelaCFD", siNo(o.cancelaCfd)},
                 {"NotasCredito", siNo(o.notasCredito)},
                 {"PAC", o.pac},
                 {"VersionXML", o.versionXml},
                 {"CrearXML", siNo(o.crearXml)},
                 {"FoliosPAC", siNo(o.foliosPac)},
                 {"Test", siNo(o.test)},
                 {"Reintentar", siNo(o.reintentar)},
                 {"Reintentos", std::to_string(o.reintentos)},
                 {"NombreCFD", o.nombreCfd},
                 {"NombrePDF", o.nombrePdf},
                 {"CBB", siNo(o.cbb)},
                 {"PDF", siNo(o.pdf)},
                 {"OrganizaCFD", siNo(o.organizaCfd)},
                 {"AlertaTimbres", std::to_string(o.alertaTimbres)},
                 {"DirCFDi", o.dirCfdi}});
  ini.end();
}

// ---- balance ----

std::string formatoSaldo(long long saldo) {
  // Commas go in from the right every three digits: 7654321 gives "7654" + ",321", then
  // "7,654,321"; -1234 gives "-1,234".
  std::string digitos = std::to_string(saldo < 0 ? -saldo : saldo);
  for (int i = int(digitos.size()) - 3; i > 0; i -= 3) digitos.insert(size_t(i), ",");
  return saldo < 0 ? "-" + digitos : digitos;
}

std::optional<long long> SALDOTIMBRES(const FabricaConector& conector, const net::CancelFlag* cancelar) {
  try {
    std::unique_ptr<TCFDConnector> c = conector ? conector() : nullptr;
    // No factory, no connector, or a provider without balances answers nothing before any call.
    if (!c || !c->opciones().lSaldoTimbres) return std::nullopt;
    if (cancelar)
      c->setEjecutor(
          [cancelar](const std::string&, const std::function<void(const net::CancelFlag*)>& trabajo) {
            trabajo(cancelar);
          });
    const ResultadoSaldo r = c->GetTimbresUser();
    if (r.nError != 0) {
      foundation::LOGDEBUG("Saldo de timbres no disponible: " + r.cError);
      return std::nullopt;
    }
    const std::string texto = trim(r.saldo);
    // Only plain digits count: "1,000", "-5" or "12.0" are unknown; a number too large for stoll
    // throws and is caught below.
    if (texto.empty() || texto.find_first_not_of("0123456789") != std::string::npos) {
      foundation::LOGDEBUG("Saldo de timbres ilegible: " + texto);
      return std::nullopt;
    }
    return std::stoll(texto);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Saldo de timbres no disponible: ") + e.what());
    return std::nullopt;
  }
}

FabricaConector conectorConfigurado(std::shared_ptr<const crypto::SecretStore> secrets) {
  // Each call builds a new connector from the provider data of that moment, sharing the captured
  // secret store.
  return [secrets] { return crearConector(DATAFROMPAC(), secrets); };
}

void ZFX_ACTIVATED(const std::string& pac) {
  controlActivo = PAC_(pac).lSaldoTimbres;
}
void ZFX_DEACTIVATED() {
  controlActivo = false;
}
bool ZFX_ACTIVE() {
  return controlActivo;
}

std::optional<std::string> ZTIMBREVALIDA(long long saldo) {
  // The settings store types a number it loads; a text value is read as one.
  long long umbral = 10;
  // A missing or blank setting keeps 10; text such as "25" gives 25; text that cannot be read
  // falls back to 10.
  const core::Value v = foundation::appdataGet<core::Value>("CFD_AlertaTimbres", core::Value());
  try {
    if (v.isNumber())
      umbral = v.asNumber().toInt64();
    else if (v.isText() && !trim(v.asText()).empty())
      umbral = core::Decimal::fromText(trim(v.asText())).toInt64();
  } catch (const std::exception&) {
    umbral = 10;
  }
  // A threshold of 0 or below turns the alert off. With 10, a balance of 10 gives "Disponibles:
  // 10" and 11 gives nothing.
  if (umbral > 0 && saldo <= umbral) return "Disponibles: " + formatoSaldo(saldo);
  return std::nullopt;
}

Remanente ZFX_REMAINING(const FabricaConector& conector, bool alerta) {
  Remanente r;
  // With control off, no connector is built and both fields stay empty; the alert is checked only
  // when the balance is known.
  if (!ZFX_ACTIVE()) return r;
  r.saldo = SALDOTIMBRES(conector);
  if (alerta && r.saldo) r.alerta = ZTIMBREVALIDA(*r.saldo);
  return r;
}

}  // namespace noravik::cfdi_services
