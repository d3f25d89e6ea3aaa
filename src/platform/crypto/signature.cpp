/*
 * Checks an Ed25519 signature over data against a public key given as PEM text, through OpenSSL's
 * EVP interface, with the memory BIO freed by BioDeleter. A key that cannot be read, or that is
 * not Ed25519, throws CryptoError. A signature of the wrong length, or one that does not verify,
 * only returns false.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <limits>
#include <memory>

#include "platform/crypto/crypto.h"
#include "platform/crypto/openssl_util.h"

namespace noravik::crypto {

namespace {

struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};

}  // namespace

bool verifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signature) {
  // BIO_new_mem_buf takes an int length, so a key longer than INT_MAX is refused before the cast.
  if (publicKeyPem.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
    throw CryptoError("la clave pública no es válida");
  std::unique_ptr<BIO, BioDeleter> bio(
      BIO_new_mem_buf(publicKeyPem.data(), static_cast<int>(publicKeyPem.size())));
  if (!bio) throw CryptoError("no se pudo leer la clave pública");
  PkeyPtr key(PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr));
  if (!key || EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519)
    throw CryptoError("la clave pública no es una clave Ed25519");
  constexpr size_t kSignatureSize = 64;
  // An Ed25519 signature is always 64 bytes; any other length is answered false without calling
  // OpenSSL.
  if (signature.size() != kSignatureSize) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  // Ed25519 takes no digest (nullptr), and the whole message goes to EVP_DigestVerify in one call.
  if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) != 1)
    throw CryptoError("no se pudo preparar la verificación de la firma");
  // Only 1 means valid; 0 and negative error results both give false.
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                          data.size()) == 1;
}

}  // namespace noravik::crypto
