#include "cfdi_services/certificado_settings.h"

#include "cfdi_services/credenciales_csd.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/ini_file.h"

namespace noravik::cfdi_services {

namespace {

constexpr const char* kSection = "SAT";
// Binds the protected value to this setting: it cannot be copied into another one.
constexpr const char* kPurpose = "SAT.VQ/SAT/Clave";

}  // namespace

crypto::Secret abrirClaveSAT(std::string_view stored, const crypto::SecretStore& secrets) {
  return secrets.unprotect(stored, kPurpose);
}

namespace {

// A plain password in the file (an earlier version's, or one typed in place of a protected value) is
// used this once and protected in the file at once, so that the file never stays in plain; both
// events are logged, never the value. When the file is not changed meanwhile by another workstation.
void protegerClaveEnClaro(const std::filesystem::path& satDir, std::string_view enClaro,
                          const crypto::Secret& clave, const crypto::SecretStore& secrets) {
  try {
    std::string protegida = secrets.protect(clave.reveal(), kPurpose);
    foundation::TIni ini(satDir / kSatVq);
    std::string ahora = ini.entry(kSection, "Clave").value_or("");
    const bool igual = ahora == enClaro;
    crypto::cleanse(ahora);
    if (igual) ini.set(kSection, "Clave", protegida);
    ini.end();
    foundation::ZLOGDEBUG({std::string(kSatVq) + ": la clave del certificado estaba sin proteger; " +
                           (igual ? "se guardó protegida." : "otra estación ya la cambió.")});
  } catch (const core::Error& e) {
    foundation::ZLOGDEBUG(
        {std::string(kSatVq) +
         ": la clave del certificado está sin proteger y no se pudo proteger: " + e.description()});
  }
}

}  // namespace

CertificadoSettings leerCertificadoSettings(const std::filesystem::path& satDir,
                                            const crypto::SecretStore& secrets) {
  foundation::TIni ini(satDir / kSatVq);
  CertificadoSettings s;
  s.certificado = ini.entry(kSection, "Certificado").value_or("");
  s.llave = ini.entry(kSection, "Llave").value_or("");
  s.dias = static_cast<long>(core::Decimal::parsePrefix(ini.entry(kSection, "Dias").value_or("")).toInt64());
  std::string stored = ini.entry(kSection, "Clave").value_or("");
  ini.end();  // drops the lines it read, the stored value among them
  s.claveEnClaro = !stored.empty() && !crypto::SecretStore::isProtected(stored);
  try {
    s.clave = abrirClaveSAT(stored, secrets);
  } catch (const crypto::CryptoError&) {
    s.claveIlegible = true;
  }
  if (s.claveEnClaro) protegerClaveEnClaro(satDir, stored, s.clave, secrets);
  crypto::cleanse(stored);
  return s;
}

void grabarCertificadoSettings(const std::filesystem::path& satDir, const CertificadoSettings& settings,
                               const crypto::SecretStore& secrets) {
  // Protected first: when that fails nothing has been written. Then one write of the whole section,
  // so that no copy of the file ever holds the password in plain.
  std::string clave =
      settings.clave.empty() ? std::string() : secrets.protect(settings.clave.reveal(), kPurpose);
  foundation::TIni ini(satDir / kSatVq);
  ini.set(kSection, {{"Certificado", settings.certificado},
                     {"LLave", settings.llave},
                     {"Clave", clave},
                     {"Dias", core::Decimal(settings.dias).toString()}});
  ini.end();
  // The next seal reads the certificate and the key named now.
  credencialesDelPrograma().clear();
}

}  // namespace noravik::cfdi_services
