#include "cfdi_services/certificado_settings.h"

#include "foundation/ini_file.h"

namespace noravik::cfdi {

namespace {

constexpr const char* kSection = "SAT";
// Binds the protected value to this setting: it cannot be copied into another one.
constexpr const char* kPurpose = "SAT.VQ/SAT/Clave";

}  // namespace

crypto::Secret abrirClaveSAT(std::string_view stored, const crypto::SecretStore& secrets) {
  return secrets.unprotect(stored, kPurpose);
}

CertificadoSettings leerCertificadoSettings(const std::filesystem::path& satDir,
                                            const crypto::SecretStore& secrets) {
  foundation::TIni ini(satDir / kSatVq);
  CertificadoSettings s;
  s.certificado = ini.entry(kSection, "Certificado").value_or("");
  s.llave = ini.entry(kSection, "Llave").value_or("");
  s.dias = static_cast<long>(core::Decimal::parsePrefix(ini.entry(kSection, "Dias").value_or("")).toInt64());
  std::string stored = ini.entry(kSection, "Clave").value_or("");
  s.claveEnClaro = !stored.empty() && !crypto::SecretStore::isProtected(stored);
  try {
    s.clave = abrirClaveSAT(stored, secrets);
  } catch (const crypto::CryptoError&) {
    s.claveIlegible = true;
  }
  crypto::cleanse(stored);
  ini.end();  // drops the lines it read, the stored value among them
  return s;
}

void grabarCertificadoSettings(const std::filesystem::path& satDir, const CertificadoSettings& settings,
                               const crypto::SecretStore& secrets) {
  // Protected first: when that fails nothing has been written.
  std::string clave =
      settings.clave.empty() ? std::string() : secrets.protect(settings.clave.reveal(), kPurpose);
  foundation::TIni ini(satDir / kSatVq);
  ini.set(kSection, "Certificado", settings.certificado);
  ini.set(kSection, "LLave", settings.llave);
  ini.set(kSection, "Clave", clave);
  ini.set(kSection, "Dias", core::Decimal(settings.dias).toString());
  ini.end();
}

}  // namespace noravik::cfdi
