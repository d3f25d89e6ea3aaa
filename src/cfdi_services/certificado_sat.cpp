/*
 * Reads SAT certificates (.cer, DER) and checks them and their encrypted private keys against the
 * clock and the settings. Files are looked up in the SAT folder by fileInFolder and read whole by
 * readFileBytes. TCertificadoSAT::New and fromDer reset the object, parse the DER and let fill
 * derive the serial, RFCs, name and validity in UTC and local time. EsValido, AunNoVigente,
 * Vencido and DiasxVencer compare those UTC bounds with a local time converted to UTC.
 * VALIDACERTIFICADO turns this into a blocking or informative notice, and ZVALIDKEYCERT opens the
 * key with its password and matches it to the certificate.
 */
#include "cfdi_services/certificado_sat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "platform/core/local_time.h"
#include "platform/crypto/private_key.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// Strips spaces and tabs at both ends; an all-blank string gives "".
std::string trim(std::string s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// "yyyymmdd - hh:mm:ss"
std::string dateTimeText(const core::Timestamp& t) {
  return t.date().dtos() + " - " + t.timeText();
}

}  // namespace

bool readFileBytes(const fs::path& file, std::string& bytes) {
  // Straight system calls: a seal reads its certificate and key each time, to see they are unchanged.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  // A missing or unopenable file fails with the bytes left untouched.
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
  // Read at its size in one piece (and a byte more, to meet its end): a large file grown in steps
  // would take twice its size for a while.
  bytes.resize(S_ISREG(st.st_mode) ? static_cast<size_t>(st.st_size) + 1 : size_t{64} * 1024);
  size_t got = 0;
  bool ok = true;
  for (;;) {
    if (got == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // An interrupted read is retried rather than taken as an error.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // On a read error the bytes are cleared so no partial content is used; an empty file gives true
  // with no bytes.
  bytes.resize(ok ? got : 0);
  return ok;
}

fs::path fileInFolder(const fs::path& dir, const std::string& name) {
  // Only a bare file name is accepted, so the lookup never leaves dir.
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\\') != std::string::npos || name.find('\0') != std::string::npos)
    return {};
  std::error_code ec;
  fs::path exact = dir / name;
  // An exact match wins; otherwise the first entry equal to it ignoring ASCII case, so "CERT.CER"
  // finds "cert.cer". A directory error ends the search with an empty path.
  if (fs::is_regular_file(exact, ec)) return exact;
  std::string wanted = core::asciiLower(name);
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    if (core::asciiLower(it->path().filename().string()) == wanted && it->is_regular_file(ec))
      return it->path();
  }
  return {};
}

TCertificadoSAT& TCertificadoSAT::New(const fs::path& satDir, const std::string& file) {
  *this = TCertificadoSAT();
  fs::path path = fileInFolder(satDir, file);
  std::string der;
  if (path.empty() || !readFileBytes(path, der)) {
    nError = 1;
    cError = "No es certificado";
    return *this;
  }
  return fromDer(der, file);
}

TCertificadoSAT& TCertificadoSAT::fromDer(const std::string& der, const std::string& file) {
  *this = TCertificadoSAT();
  try {
    crypto::Certificate cert = crypto::Certificate::fromDer(der);
    fill(cert);
    certificate_ = std::move(cert);
    cFile = file;
  } catch (const crypto::CryptoError&) {
    *this = TCertificadoSAT();
    nError = 1;
    cError = "No es certificado";
  }
  return *this;
}

void TCertificadoSAT::fill(const crypto::Certificate& cert) {
  // The SAT's serial is the character code of each decimal digit: the digits sit at the even
  // positions of its hexadecimal form.
  std::string hex = cert.serialHex();
  // E.g. a hexadecimal serial "3132" gives "12", taken from indexes 1 and 3.
  for (size_t i = 1; i < hex.size(); i += 2) cSerie += hex[i];
  cCertificado = crypto::base64Encode(cert.der());
  cCertInfo = cert.subjectLine();
  // "RFC / RFC of the representative" (the second part is blank for a person)
  std::string ids = cert.subjectField("x500UniqueIdentifier");
  // With no slash, substr(0, npos) takes the whole field as the RFC and the representative stays
  // blank.
  size_t slash = ids.find('/');
  cRFC = trim(ids.substr(0, slash));
  cRFCRepresentante = slash == std::string::npos ? "" : trim(ids.substr(slash + 1));
  cRazonSocial = trim(cert.subjectField("CN"));
  utcNotBefore_ = cert.notBefore();
  utcNotAfter_ = cert.notAfter();
  cNotBefore = dateTimeText(utcNotBefore_);
  cNotAfter = dateTimeText(utcNotAfter_);
  tNotBefore = core::localFromUtc(utcNotBefore_);
  tNotAfter = core::localFromUtc(utcNotAfter_);
  // A certificate that allows key encipherment is taken as not a CSD, which EsValido and
  // AunNoVigente then reject.
  lCSD = !cert.allowsEncipherment();
  lCertificado = !cCertificado.empty();
  if (lCertificado) {
    dNotBefore = tNotBefore.date();
    dNotAfter = tNotAfter.date();
    // Whole local days from today to the expiry date, unlike the fractional count of DiasxVencer.
    nDias = dNotAfter.daysSince(core::Clock::current().now().date());
  }
  nError = 0;
  cError.clear();
}

namespace {

core::Timestamp utcNow(const std::optional<core::Timestamp>& at) {
  // The given instant is local time and is converted to UTC to compare with the certificate's
  // bounds; none given means now.
  return core::utcFromLocal(at ? *at : core::Clock::current().now());
}

}  // namespace

bool TCertificadoSAT::EsValido(std::optional<core::Timestamp> at) const {
  if (nError != 0 || !lCertificado || !lCSD || utcNotBefore_.isEmpty()) return false;
  const core::Timestamp t = utcNow(at);
  // Both bounds are inclusive.
  return utcNotBefore_ <= t && t <= utcNotAfter_;
}

bool TCertificadoSAT::AunNoVigente(std::optional<core::Timestamp> at) const {
  if (nError != 0 || !lCertificado || !lCSD || utcNotBefore_.isEmpty()) return false;
  return utcNow(at) < utcNotBefore_;
}

bool TCertificadoSAT::Vencido(std::optional<core::Timestamp> at) const {
  // Unlike EsValido this does not require a CSD, so an expired non-CSD certificate also counts as
  // expired.
  if (nError != 0 || utcNotAfter_.isEmpty()) return false;
  return utcNotAfter_ < utcNow(at);
}

core::Decimal TCertificadoSAT::DiasxVencer(std::optional<core::Timestamp> at) const {
  if (nError != 0 || utcNotAfter_.isEmpty()) return 0;
  // Seconds left divided by 86400 to 6 decimals; e.g. 129600 s gives 1.5, and an expiry already
  // past gives a negative count.
  return core::Decimal::divide(core::Decimal(utcNotAfter_.secondsSince(utcNow(at))), core::Decimal(86400), 6)
      .normalized();
}

std::string mensajeCertificadoNoVigente(const TCertificadoSAT& cert) {
  return "Su Certificado de Sello Digital (CSD) es válido a partir de " + cert.tNotBefore.date().toString() +
         " " + cert.tNotBefore.timeText() + "." + kCrLf + "Reintente a partir de esa hora.";
}

std::string mensajeCertificadoNoUsable(const TCertificadoSAT& cert) {
  // Checked in this order: a non-CSD first, then not yet valid, then expired, else the generic
  // text, which also covers an unreadable certificate.
  if (cert.nError == 0 && cert.lCertificado && !cert.lCSD)
    return std::string("Su certificado es una e.firma (FIEL), no un Certificado de Sello Digital (CSD).") +
           kCrLf + "Seleccione el certificado (.cer) del CSD de la empresa y Reintente";
  if (cert.AunNoVigente()) return mensajeCertificadoNoVigente(cert);
  if (cert.Vencido())
    return "Su Certificado de Sello Digital (CSD) se encuentra vencido el " +
           cert.tNotAfter.date().toString() + " " + cert.tNotAfter.timeText() + "." + kCrLf +
           "Verifique y Reintente";
  return mensajeCertificadoInvalido();
}

std::string mensajeCertificadoInvalido() {
  return std::string("Su Certificado de Sello Digital (CSD) se encuentra vencido o es inválido.") + kCrLf +
         "Verifique y Reintente";
}

std::string mensajeLlave(FallaLlave falla, const fs::path& file) {
  std::string text = "Llave Privada del CSD: ";
  switch (falla) {
    case FallaLlave::Ilegible:
      text += "no se puede leer la llave.";
      // The path is appended only for an unreadable key, and only when one was given.
      if (!file.empty()) text += kCrLf + file.string();
      break;
    case FallaLlave::Contrasena:
      text += "la contraseña de la llave no es correcta.";
      break;
    case FallaLlave::NoCorresponde:
      text += "la llave no corresponde al certificado.";
      break;
  }
  return text + kCrLf + "Corrija y Reintente.";
}

FallaLlave fallaDeLlave(const crypto::KeyError& error) {
  return error.reason() == crypto::KeyError::Reason::WrongPassword ? FallaLlave::Contrasena
                                                                   : FallaLlave::Ilegible;
}

AvisoCertificado VALIDACERTIFICADO(bool electronicInvoicing, const fs::path& satDir,
                                   const std::string& certificateFile, const std::string& warnDays) {
  using Tipo = AvisoCertificado::Tipo;
  // With electronic invoicing off no notice is given; an empty AvisoCertificado means there is
  // nothing to show.
  if (!electronicInvoicing) return {};
  if (trim(certificateFile).empty())
    return {Tipo::Alto, std::string("No se ha definido el archivo de certificado.") + kCrLf + "archivo.cer"};
  if (fileInFolder(satDir, certificateFile).empty())
    return {Tipo::Alto, std::string("No existe el archivo de certificado especificado.") + kCrLf +
                            (satDir / certificateFile).string()};
  TCertificadoSAT cert(satDir, certificateFile);
  if (!cert.EsValido()) return {Tipo::Alto, mensajeCertificadoNoUsable(cert)};
  // parsePrefix reads the leading number of the setting text.
  core::Decimal limit = core::Decimal::parsePrefix(warnDays);
  core::Decimal days = cert.DiasxVencer();
  // E.g. 2.25 days left with a limit of 5: 194400 s, remainder 21600, so the notice reads "2.25
  // Días 06:00:00 horas."
  if (days > 0 && days <= limit) {
    // The fraction of a day as hh:mm:ss (hours modulo 24).
    long long seconds = (days * 86400).round(0).toInt64();
    long long rest = seconds % 86400;
    char clock[16];
    std::snprintf(clock, sizeof clock, "%02lld:%02lld:%02lld", (rest / 3600) % 24, (rest / 60) % 60,
                  rest % 60);
    return {Tipo::Informacion, std::string("Su Certificado de Sello Digital (CSD) está por vencer en:") +
                                   kCrLf + days.round(2).normalized().toString() + " Días " + clock +
                                   " horas."};
  }
  return {};
}

AvisoCertificado VALIDACERTIFICADO() {
  // A numeric SAT_Dias in the application data takes precedence over the setting text.
  const core::Value dias = foundation::appdataGet<core::Value>("SAT_Dias", core::Value());
  // Invoicing counts as on only when the setting is "SI" in any letter case.
  return VALIDACERTIFICADO(core::asciiUpper(cfdi_xml::setting("CFD_FacturaElectronica")) == "SI",
                           cfdi_xml::setting("DIR_SAT"), cfdi_xml::setting("SAT_Certificado"),
                           dias.isNumber() ? dias.asNumber().toString() : cfdi_xml::setting("SAT_Dias"));
}

bool ZVALIDKEYCERT(const fs::path& satDir, const std::string& certificateFile, const std::string& keyFile,
                   const crypto::Secret& password, int& error, std::string* message) {
  // error stays 1 for every failure and becomes 0 only when no reason was found; message, when
  // given, is emptied on success.
  error = 1;
  std::string why;
  TCertificadoSAT cert(satDir, certificateFile);
  const fs::path key = fileInFolder(satDir, keyFile);
  if (cert.nError != 0) {
    why = cert.cError;
  } else if (key.empty()) {
    why = mensajeLlave(FallaLlave::Ilegible, satDir / keyFile);
  } else {
    try {
      // A key that opens but does not match the certificate is reported as NoCorresponde.
      if (!crypto::PrivateKey::fromEncryptedPkcs8File(key, password).matches(*cert.certificate()))
        why = mensajeLlave(FallaLlave::NoCorresponde);
    } catch (const crypto::KeyError& e) {
      why = mensajeLlave(fallaDeLlave(e), key);
    } catch (const crypto::CryptoError&) {
      why = mensajeLlave(FallaLlave::Ilegible, key);
    }
  }
  if (why.empty()) error = 0;
  if (message) *message = why;
  return why.empty();
}

std::string ZCERTPATHSAT(const std::string& serial) {
  // Unlike the string_view version, this takes any text of at least 18 characters and builds the
  // path from its first 18 only, without checking for digits.
  if (serial.size() < 18) return {};
  return serial.substr(0, 6) + "/" + serial.substr(6, 6) + "/" + serial.substr(12, 2) + "/" +
         serial.substr(14, 2) + "/" + serial.substr(16, 2) + "/";
}

}  // namespace noravik::cfdi_services
