#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "cfdi_services/certificado_sat.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/private_key.h"

namespace noravik::cfdi_services {

// The CSD certificates and keys read during a run. Opening a key costs its password derivation
// (milliseconds) and reading a certificate a good part of a millisecond, far more than a seal, so
// each is kept in memory (never on disk) and reused while its file is unchanged: a seal reads the two
// files' bytes and compares them with those kept. A key's password is not kept: only a keyed digest
// of it (with a random key of this run), so that a wrong password is still refused. Safe to use from
// several threads.
class CredencialesCSD {
 public:
  CredencialesCSD();
  CredencialesCSD(const CredencialesCSD&) = delete;
  CredencialesCSD& operator=(const CredencialesCSD&) = delete;
  ~CredencialesCSD();

  // The key in `file` (the SAT's encrypted PKCS#8 DER). Throws crypto::KeyError.
  crypto::PrivateKey llave(const std::filesystem::path& file, const crypto::Secret& password);
  // The certificate `file` of `satDir`, as TCertificadoSAT::New reads it (days to expiry as of now).
  TCertificadoSAT certificado(const std::filesystem::path& satDir, const std::string& file);
  // Forgets every certificate and key (the keys' parts are wiped once no seal uses them).
  void clear();
  // How many times a key was decrypted since this object was made.
  int llavesAbiertas() const;

 private:
  struct Llave {
    std::string der;
    std::string verifier;
    crypto::PrivateKey key;
  };
  struct Certificado {
    std::string der;
    TCertificadoSAT cert;
  };
  std::string verifier(const crypto::Secret& password) const;
  mutable std::mutex mutex_;
  int opened_ = 0;
  crypto::HmacKey verifierKey_;  // a random key of this run
  std::map<std::string, Llave> keys_;
  std::map<std::string, Certificado> certificates_;
};

// The certificates and keys of the running program, which every stamp shares: each is read once, and
// all are forgotten when the certificate settings are saved (grabarCertificadoSettings).
CredencialesCSD& credencialesDelPrograma();

}  // namespace noravik::cfdi_services
