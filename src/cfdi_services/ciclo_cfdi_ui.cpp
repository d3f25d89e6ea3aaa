/*
 * Builds the context a register needs for the CFDI life cycle and reports whether the company's
 * certificate can seal. prepararContextoCfdi fills the configuration from settings and appdata and
 * reads the certificate and key names through one SecretStore. That store is shared by the
 * password reader and the connector factory. It also wires in the desktop boxes that dialogosCfdi
 * assembles. estadoCertificado reads the certificate name from a context prepared this way, so
 * prepararContextoCfdi must run first.
 */
#include "cfdi_services/ciclo_cfdi_ui.h"

#include <filesystem>
#include <memory>

#include "cfdi_services/certificado_sat.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/cfd_connector.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/busy_call.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/crypto/secret_store.h"
#include "ui/user_rights.h"

namespace noravik::cfdi_services {

DialogosCfdi dialogosCfdi(std::function<bool(int right, const std::string& title)> autoriza) {
  DialogosCfdi d;
  d.opciones = [](const std::vector<std::string>& options, const std::string& text, const std::string& title,
                  int nDefault) { return foundation::MSGOPTIONS(options, text, title, {}, nDefault); };
  d.alto = [](const std::string& text, const std::string& title) { foundation::ZMSGSTOP(text, title); };
  d.informa = [](const std::string& text, const std::string& title) { foundation::ZMSGINFO(text, title); };
  d.pregunta = [](const std::string& text, const std::string& title) {
    return foundation::ZMSGYESNO(text, title);
  };
  d.derecho = [](int right) { return ui::rightGranted(right); };
  d.autoriza = std::move(autoriza);
  return d;
}

void prepararContextoCfdi(ContextoCfdi& c, CadenaOriginal* cadenas,
                          std::function<bool(int right, const std::string& title)> autoriza) {
  namespace fs = std::filesystem;
  const std::string sat = cfdi_xml::setting("DIR_SAT");
  // An empty DIR_SAT setting gives an empty path instead of resolving an empty name through
  // localPath.
  c.config.satDir = sat.empty() ? fs::path() : foundation::localPath(sat);
  c.config.cadenas = cadenas;
  c.config.credenciales = &credencialesDelPrograma();  // read once in the run, shared by every window
  c.config.versionXml = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV4.0");
  c.config.pac = cfdi_xml::setting("CFD_PAC");
  c.config.test = cfdi_xml::setting("CFD_Test") == "Si";
  c.pac = c.config.pac;
  // The shared_ptr is captured by both the password lambda and the connector lambda, so the store
  // lives as long as either of them.
  auto secrets = std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile());
  try {
    const CertificadoSettings cert = leerCertificadoSettings(c.config.satDir, *secrets);
    c.certificado = cert.certificado;
    c.llave = cert.llave;
    // The password is read again at each seal, never kept in the window.
    const fs::path satDir = c.config.satDir;
    // The folder is copied into the lambda so that the closure does not depend on the context `c`
    // staying alive.
    c.clave = [satDir, secrets] { return leerCertificadoSettings(satDir, *secrets).clave; };
  } catch (const std::exception& e) {
    // A failure is only logged: certificado, llave and clave stay as they were, and the register
    // still opens.
    foundation::LOGDEBUG(std::string("Certificado: ") + e.what());
  }
  c.conector = [secrets](const DatosPAC& d) { return crearConector(d, secrets); };
  // The provider's calls run behind the busy box.
  c.ejecutor = [](const std::string& texto, const std::function<void(const net::CancelFlag*)>& trabajo) {
    // The work receives the busy box's cancel flag so that it can see cancellation; the true value
    // is the busy call's result.
    foundation::runBehindBusyBox("Timbrado", texto, [&](const std::atomic<bool>& cancel) {
      trabajo(&cancel);
      return core::Value(true);
    });
  };
  c.dialogos = dialogosCfdi(std::move(autoriza));
}

EstadoCertificado estadoCertificado(const ContextoCfdi& c, std::string* aviso) {
  namespace fs = std::filesystem;
  // This is checked first, so with invoicing off no file is touched.
  if (cfdi_xml::setting("CFD_FacturaElectronica") != "Si") return EstadoCertificado::SinFacturacion;
  // The name read into the context wins; the SAT_Certificado setting is the fallback, for example
  // when reading the certificate settings failed.
  const std::string file = c.certificado.empty() ? cfdi_xml::setting("SAT_Certificado") : c.certificado;
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(c.config.satDir / file, ec)) return EstadoCertificado::SinArchivo;
  TCertificadoSAT cert(c.config.satDir, file);
  // Not-yet-valid is tested before nError and EsValido, so a certificate whose validity starts
  // later reports NoVigente and never Invalido.
  if (cert.AunNoVigente()) {
    if (aviso) *aviso = mensajeCertificadoNoVigente(cert);
    return EstadoCertificado::NoVigente;
  }
  if (cert.nError == 0 && cert.EsValido()) return EstadoCertificado::Valido;
  if (aviso) *aviso = mensajeCertificadoNoUsable(cert);
  return EstadoCertificado::Invalido;
}

}  // namespace noravik::cfdi_services
