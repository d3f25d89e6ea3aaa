#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "cfdi_services/certificado_sat.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/private_key.h"

namespace noravik::cfdi_services {

// The CSD certificates and keys read during a run. Opening a key costs its password derivation
// (milliseconds) and reading a certificate a good part of a millisecond, far more than a seal, so
// each is kept in memory (never on disk) and reused while its file is unchanged. A key's password is
// not kept: only a keyed digest of it (with a random key of this run), so that a wrong password is
// still refused.
class CredencialesCSD {
 public:
  CredencialesCSD();
  CredencialesCSD(const CredencialesCSD&) = delete;
  CredencialesCSD& operator=(const CredencialesCSD&) = delete;
  ~CredencialesCSD();

  // The key in `file` (the SAT's encrypted PKCS#8 DER). Throws crypto::KeyError.
  const crypto::PrivateKey& llave(const std::filesystem::path& file, const crypto::Secret& password);
  // The certificate `file` of `satDir`, as TCertificadoSAT::New reads it (days to expiry as of now).
  TCertificadoSAT certificado(const std::filesystem::path& satDir, const std::string& file);
  void clear();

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
  crypto::HmacKey verifierKey_;  // a random key of this run
  std::map<std::string, Llave> keys_;
  std::map<std::string, Certificado> certificates_;
};

}  // namespace noravik::cfdi_services
