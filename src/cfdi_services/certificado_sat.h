#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/private_key.h"

namespace noravik::cfdi_services {

inline constexpr const char* kCrLf = "\r\n";

// The issuer's certificate (.cer, DER) as the sealing code and the certificate pages see it. It is
// read in process: no PEM copy and no information file are made next to it.
class TCertificadoSAT {
 public:
  TCertificadoSAT() = default;
  // `satDir` is the SAT folder; `file` a name inside it.
  TCertificadoSAT(const std::filesystem::path& satDir, const std::string& file) { New(satDir, file); }

  TCertificadoSAT& New(const std::filesystem::path& satDir, const std::string& file);
  // Reads a certificate from its DER bytes (a certificate carried by a CFDI).
  TCertificadoSAT& fromDer(const std::string& der, const std::string& file = {});

  // The moments below (`at`, the clock's now) are local wall times, as the program's clock gives them;
  // the certificate's validity is an instant (UTC), so both are compared as instants.
  // True when now (or `at`) lies within the validity and the certificate is a seal certificate (CSD).
  bool EsValido(std::optional<core::Timestamp> at = std::nullopt) const;
  // True when the certificate is a readable seal certificate whose validity has not started yet at now
  // (or `at`): not valid yet, never expired.
  bool AunNoVigente(std::optional<core::Timestamp> at = std::nullopt) const;
  // Past its end (at `at`, or now).
  bool Vencido(std::optional<core::Timestamp> at = std::nullopt) const;
  // Days (with the fraction of a day) from now (or `at`) to the end of validity; 0 on any failure.
  core::Decimal DiasxVencer(std::optional<core::Timestamp> at = std::nullopt) const;

  std::string cSerie;                 // certificate number, 20 digits
  std::string cCertificado;           // Base64 body, no markers, no line breaks
  std::string cCertInfo;              // the subject line, "/CN=.../x500UniqueIdentifier=.../..."
  std::string cNotBefore, cNotAfter;  // "yyyymmdd - hh:mm:ss", GMT, as the certificate holds them
  std::string cRFC;
  std::string cRFCRepresentante;  // the legal representative's RFC, when the subject names one
  std::string cRazonSocial;
  core::Timestamp tNotBefore, tNotAfter;  // the validity in local time, for showing
  core::Date dNotBefore, dNotAfter;       // their local dates
  int nError = 0;
  std::string cError;
  long nDias = 0;  // days from today to dNotAfter (local)
  bool lCertificado = true;
  // A seal certificate (CSD). The SAT's e.firma (FIEL) carries the same subject but its key may also
  // encipher and agree keys; it cannot seal invoices.
  bool lCSD = false;
  std::string cFile;

  const std::optional<crypto::Certificate>& certificate() const { return certificate_; }

 private:
  void fill(const crypto::Certificate& cert);
  std::optional<crypto::Certificate> certificate_;
  core::Timestamp utcNotBefore_, utcNotAfter_;
};

// The generic text of a certificate that is not one (nor a readable one): "Su Certificado de Sello
// Digital (CSD) se encuentra vencido o es inválido." + CR LF + "Verifique y
// Reintente"
std::string mensajeCertificadoInvalido();
// "Su Certificado de Sello Digital (CSD) es válido a partir de " + its start in local time
// ("dd/mm/yyyy hh:mm:ss") + "." + CR LF + "Reintente a partir de esa hora."
std::string mensajeCertificadoNoVigente(const TCertificadoSAT& cert);
// The message of a certificate that cannot seal now, naming why: an e.firma (FIEL) instead of a CSD,
// not valid yet (from when), expired (since when), or not a certificate at all.
std::string mensajeCertificadoNoUsable(const TCertificadoSAT& cert);
// Why the key cannot seal with the certificate.
enum class FallaLlave {
  Ilegible,       // missing, empty, cut short or not the SAT's encrypted key form
  Contrasena,     // the password does not open it
  NoCorresponde,  // it opens, but belongs to another certificate
};
// The message of each: "Llave Privada del CSD: " + "no se puede leer la llave." (+ CR LF + the file,
// when given), "la contraseña de la llave no es correcta." or "la llave no corresponde al
// certificado.", then CR LF + "Corrija y Reintente.".
std::string mensajeLlave(FallaLlave falla, const std::filesystem::path& file = {});
// The failure a key that did not open stands for.
FallaLlave fallaDeLlave(const crypto::KeyError& error);

// The start-up check of the configured certificate. It only informs: `stop` messages are shown as
// stop boxes, `info` as information boxes; an empty text means nothing to say.
struct AvisoCertificado {
  enum class Tipo { Ninguno, Alto, Informacion };
  Tipo tipo = Tipo::Ninguno;
  std::string texto;
};
// `certificateFile` is [SAT] Certificado, `warnDays` [SAT] Dias as stored (text or number; missing
// reads as 0), `electronicInvoicing` the company's CFD_FacturaElectronica = "Si".
AvisoCertificado VALIDACERTIFICADO(bool electronicInvoicing, const std::filesystem::path& satDir,
                                   const std::string& certificateFile, const std::string& warnDays);
// The same over the company's settings: CFD_FacturaElectronica, DIR_SAT, SAT_Certificado and SAT_Dias
// (a number or a text).
AvisoCertificado VALIDACERTIFICADO();

// Checks that the key opens with the password and belongs to the certificate (both names inside
// `satDir`). On failure `error` is 1 and `message` says why: the certificate's own error when it
// cannot be read, else the key's (mensajeLlave).
bool ZVALIDKEYCERT(const std::filesystem::path& satDir, const std::string& certificateFile,
                   const std::string& keyFile, const crypto::Secret& password, int& error,
                   std::string* message = nullptr);

// The path of a certificate in the SAT's public repository: "300010/000005/00/00/34/" for a 20-digit number.
std::string ZCERTPATHSAT(const std::string& serial);

}  // namespace noravik::cfdi_services
