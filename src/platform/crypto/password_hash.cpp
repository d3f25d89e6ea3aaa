#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include "platform/crypto/crypto.h"

namespace noravik::crypto {

std::string scrypt(std::string_view password, std::string_view salt, unsigned costLog2, unsigned blockSize,
                   unsigned parallelism, std::size_t length) {
  if (costLog2 < 1 || costLog2 > 20 || blockSize < 1 || blockSize > 32 || parallelism < 1 ||
      parallelism > 16 || length < 16 || length > 64)
    throw CryptoError("parámetros de scrypt fuera de rango");
  const uint64_t n = uint64_t{1} << costLog2;
  // scrypt needs 128 * r * N bytes (plus 128 * r * p); OpenSSL refuses more than its limit, which is
  // set from the parameters themselves, already bounded above.
  const uint64_t maxMemory = 128 * uint64_t{blockSize} * (n + parallelism + 2) + (1u << 20);
  std::string out(length, '\0');
  if (EVP_PBE_scrypt(password.data(), password.size(), reinterpret_cast<const unsigned char*>(salt.data()),
                     salt.size(), n, blockSize, parallelism, maxMemory,
                     reinterpret_cast<unsigned char*>(out.data()), out.size()) != 1) {
    ERR_clear_error();
    cleanse(out);
    throw CryptoError("no se pudo calcular la huella de la contraseña");
  }
  return out;
}

bool equalConstantTime(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace noravik::crypto
