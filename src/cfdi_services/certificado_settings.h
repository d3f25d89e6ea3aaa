#pragma once

#include <filesystem>
#include <string>

#include "platform/crypto/crypto.h"
#include "platform/crypto/secret_store.h"

namespace noravik::cfdi_services {

// The certificate settings of "SAT.VQ" (section "SAT"): certificate and key file names in the SAT
// folder, the key password and the days of warning before expiry. The password is kept in the file
// only in protected form (see crypto::SecretStore). A plain value (an earlier version's file, or one
// put in place of a protected value) is accepted for that reading and protected in the file at once,
// and the event is logged, so that the file cannot go back to plain unnoticed. The password is never
// logged or shown.
struct CertificadoSettings {
  std::string certificado;  // Certificado
  std::string llave;        // Llave
  crypto::Secret clave;     // Clave, unprotected
  long dias = 0;            // Dias (missing: 0)
  // The file held the password in plain text (protected in the file since, unless that failed; the
  // next save protects it then).
  bool claveEnClaro = false;
  // The stored password could not be opened with this installation's key (another installation's
  // key file, or an altered value): `clave` is empty and has to be typed again.
  bool claveIlegible = false;
};

inline constexpr const char* kSatVq = "SAT.VQ";

// The key password as the settings store holds it ([SAT] Clave, protected or an old plain value),
// opened for use. Throws crypto::CryptoError when a protected value cannot be opened here.
crypto::Secret abrirClaveSAT(std::string_view stored, const crypto::SecretStore& secrets);

// Reads [SAT] of `satDir` + "SAT.VQ". A missing file gives empty settings.
CertificadoSettings leerCertificadoSettings(const std::filesystem::path& satDir,
                                            const crypto::SecretStore& secrets);

// Writes [SAT] Certificado, LLave, Clave (protected) and Dias into `satDir` + "SAT.VQ", keeping every
// other entry of the file, and forgets the program's certificates and keys (credencialesDelPrograma).
// Throws core::Error when the file cannot be written (it is left as it was).
void grabarCertificadoSettings(const std::filesystem::path& satDir, const CertificadoSettings& settings,
                               const crypto::SecretStore& secrets);

}  // namespace noravik::cfdi_services
