/*
 * Keeps decrypted CSD private keys and parsed SAT certificates in memory, keyed by the file's
 * normalised path, and hands them back while the file's bytes stay the same. Each lookup reads the
 * file again and compares its bytes with the kept copy under the mutex. The costly decrypt or
 * parse runs outside the lock, and the result is stored afterwards. A key entry also keeps an HMAC
 * of its password under a random key made when the object is built, so a kept key is returned only
 * for the same password. clear, which the destructor also runs, wipes the verifiers before
 * dropping the entries.
 */
#include "cfdi_services/credenciales_csd.h"

#include "cfdi_services/sat_files.h"

namespace noravik::cfdi_services {

namespace {

// Builds the password-verifier HMAC key from 32 fresh random bytes. The raw bytes are wiped
// whether this succeeds or fails, and any CryptoError is rethrown with a fixed message.
crypto::HmacKey randomVerifierKey() {
  std::string salt;
  try {
    salt = crypto::randomBytes(32);
    crypto::HmacKey key(crypto::Digest::Sha256, salt);
    crypto::cleanse(salt);
    return key;
  } catch (const crypto::CryptoError&) {
    crypto::cleanse(salt);
    throw crypto::CryptoError("no se pudo iniciar el almacén de llaves");
  }
}

}  // namespace

CredencialesCSD::CredencialesCSD() : verifierKey_(randomVerifierKey()) {}

CredencialesCSD::~CredencialesCSD() {
  clear();
}

void CredencialesCSD::clear() {
  std::lock_guard lock(mutex_);
  for (auto& [name, entry] : keys_) crypto::cleanse(entry.verifier);
  keys_.clear();
  certificates_.clear();
}

std::string CredencialesCSD::verifier(const crypto::Secret& password) const {
  return verifierKey_.of(password.reveal());
}

int CredencialesCSD::llavesAbiertas() const {
  std::lock_guard lock(mutex_);
  return opened_;
}

crypto::PrivateKey CredencialesCSD::llave(const std::filesystem::path& file, const crypto::Secret& password) {
  std::string der;
  if (!readFileBytes(file, der))
    throw crypto::KeyError(crypto::KeyError::Reason::Malformed, "no se puede leer la llave privada");
  std::string name = file.lexically_normal().string();
  std::string check = verifier(password);
  {
    std::lock_guard lock(mutex_);
    auto it = keys_.find(name);
    // A hit needs the same path, identical file bytes and the same password verifier. A changed
    // file or a different password falls through to a fresh decrypt, so a wrong password still
    // fails in fromEncryptedPkcs8Der.
    if (it != keys_.end() && it->second.der == der && it->second.verifier == check) {
      crypto::cleanse(check);
      return it->second.key;
    }
  }
  // Decrypted outside the lock: it takes milliseconds.
  crypto::PrivateKey key = crypto::PrivateKey::fromEncryptedPkcs8Der(der, password);
  std::lock_guard lock(mutex_);
  // Counts every decrypt. If two threads miss on the same file at once, both decrypt and both
  // count, and the later entry replaces the earlier one.
  ++opened_;
  auto it = keys_.find(name);
  // emplace does not overwrite an existing entry, so the old one is erased first, after its
  // verifier is wiped.
  if (it != keys_.end()) {
    crypto::cleanse(it->second.verifier);
    keys_.erase(it);
  }
  keys_.emplace(name, Llave{std::move(der), std::move(check), key});
  return key;
}

TCertificadoSAT CredencialesCSD::certificado(const std::filesystem::path& satDir, const std::string& file) {
  std::filesystem::path path = fileInFolder(satDir, file);
  std::string der;
  // A missing or unreadable file is not cached: the result comes straight from
  // TCertificadoSAT(satDir, file).
  if (path.empty() || !readFileBytes(path, der)) return TCertificadoSAT(satDir, file);
  std::string name = path.lexically_normal().string();
  TCertificadoSAT cert;
  bool kept = false;
  {
    std::lock_guard lock(mutex_);
    auto it = certificates_.find(name);
    kept = it != certificates_.end() && it->second.der == der;
    if (kept) cert = it->second.cert;
  }
  if (!kept) {
    cert.fromDer(der, file);
    std::lock_guard lock(mutex_);
    certificates_.insert_or_assign(name, Certificado{std::move(der), cert});
  }
  // These are set after the cache step on every call, hits included, so the days to expiry follow
  // today's date rather than the date the file was first read.
  cert.cFile = file;
  if (cert.lCertificado && cert.nError == 0)
    cert.nDias = cert.dNotAfter.daysSince(core::Clock::current().now().date());
  return cert;
}

CredencialesCSD& credencialesDelPrograma() {
  // A function-local static is built on the first call, and C++ makes that first construction
  // thread-safe.
  static CredencialesCSD program;
  return program;
}

}  // namespace noravik::cfdi_services
