/*
 * Checks published files against a signed list: the list's signature is verified with an Ed25519
 * key read from the program's Qt resources, the [Files] entries are parsed into size, SHA-256 and
 * optional time, and a file on disk is compared with its entry by size first and digest second.
 */
#include "foundation/ftp/signed_list.h"

#include <QFile>
#include <algorithm>
#include <charconv>

#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"

namespace noravik::foundation {

namespace {

std::string trim(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  const size_t b = s.find_last_not_of(" \t");
  return std::string(s.substr(a, b - a + 1));
}

// Only a whole string of decimal digits passes: "12x", "" and "-1" give nullopt, and so does a
// value too large for uint64_t.
std::optional<uint64_t> number(std::string_view text) {
  uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// Accepts lower-case hex digits only; readSignedFile lowers the digest before asking.
bool isHex(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

}  // namespace

std::string makerPublicKey() {
  QFile file(QStringLiteral(":/noravik/actualizaciones.pub.pem"));
  // A missing resource gives an empty key, which signedByMaker answers with false.
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

bool signedByMaker(std::string_view text, std::string_view signature, std::string_view publicKeyPem) {
  if (publicKeyPem.empty()) return false;
  try {
    return crypto::verifyEd25519(publicKeyPem, text, signature);
  } catch (const crypto::CryptoError&) {
    return false;  // not an Ed25519 key: nothing it could have signed
  }
}

// Splits on every comma and trims spaces and tabs around each field. Fewer than two fields or more
// than three throw; a third field is the time. Example: "5,<64 hex digits>" gives size 5 and no
// time.
SignedFile readSignedFile(const std::string& remote, std::string_view entry) {
  std::vector<std::string> fields;
  for (size_t start = 0;;) {
    const size_t comma = entry.find(',', start);
    fields.push_back(trim(entry.substr(start, comma == std::string_view::npos ? comma : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  SignedFile f;
  const auto size = fields.size() >= 2 ? number(fields[0]) : std::nullopt;
  f.sha256 = fields.size() >= 2 ? core::asciiLower(fields[1]) : std::string();
  if (!size || f.sha256.size() != 64 || !isHex(f.sha256) || fields.size() > 3)
    throw core::Error("El resumen del archivo \"" + remote + "\" no es válido.");
  f.size = *size;
  if (fields.size() == 3) {
    const auto t = number(fields[2]);
    if (!t) throw core::Error("La fecha del archivo \"" + remote + "\" no es válida.");
    f.time = static_cast<int64_t>(*t);
  }
  return f;
}

// An entry with no value reads as "" and throws. Later entries overwrite earlier ones with the
// same key, and with lowerCaseNames names differing only in case share one key.
std::map<std::string, SignedFile> readSignedFiles(std::string_view listText, bool lowerCaseNames) {
  const TIni ini = TIni::fromBytes(listText);
  std::map<std::string, SignedFile> files;
  for (const std::string& remote : ini.entries("Files"))
    files[lowerCaseNames ? core::asciiLower(remote) : remote] =
        readSignedFile(remote, ini.entry("Files", remote).value_or(""));
  return files;
}

bool fileMatches(const std::filesystem::path& file, const SignedFile& signedFile) {
  std::error_code ec;
  // The cheap size check runs first and the file is hashed only when it matches; a size that
  // cannot be read also answers false.
  if (std::filesystem::file_size(file, ec) != signedFile.size || ec) return false;
  return crypto::fileDigestHex(crypto::Digest::Sha256, file) == signedFile.sha256;
}

}  // namespace noravik::foundation
