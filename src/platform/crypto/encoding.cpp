/*
 * Wraps OpenSSL for the crypto namespace's byte-level helpers: Base64 through the core module,
 * one-shot and streamed file digests, one-shot HMAC, a reusable HmacKey, random bytes, and wiping
 * of secret strings. Results are raw byte strings, except the Hex functions, which pass them
 * through hexOf for lowercase hexadecimal. HmacKey keeps one initialised EVP_MAC_CTX in a heap
 * State and duplicates it on each call to of(), so the key setup is paid once and the stored
 * context is never advanced. A failing OpenSSL call surfaces as CryptoError.
 */
#include <fcntl.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "platform/core/base64.h"
#include "platform/crypto/crypto.h"

namespace noravik::crypto {

namespace {

// Any value other than Digest::Sha1 selects SHA-256; digest, fileDigestHex and hmac all take their
// algorithm from this one mapping.
const EVP_MD* mdOf(Digest d) {
  return d == Digest::Sha1 ? EVP_sha1() : EVP_sha256();
}

// Two lowercase digits per byte, high nibble first: byte 0xA7 gives 'a' (0xA7 >> 4 = 10), then '7'
// (0xA7 & 15 = 7); empty input gives an empty string.
std::string hexOf(std::string_view raw) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += hex[c >> 4];
    out += hex[c & 15];
  }
  return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  return core::base64Encode(bytes);
}

std::string base64Decode(std::string_view text) {
  // core::base64Decode reports bad input as an empty optional, which is turned into a CryptoError
  // here.
  auto out = core::base64Decode(text);
  if (!out) throw CryptoError("texto Base64 no válido");
  return std::move(*out);
}

std::string digest(Digest algorithm, std::string_view data) {
  // EVP_MAX_MD_SIZE fits any digest; len then reports the real size (20 bytes for SHA-1, 32 for
  // SHA-256), and only those bytes are returned.
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), md.data(), &len, mdOf(algorithm), nullptr) != 1)
    throw CryptoError("no se pudo calcular el resumen");
  return std::string(reinterpret_cast<const char*>(md.data()), len);
}

std::string digestHex(Digest algorithm, std::string_view data) {
  return hexOf(digest(algorithm, data));
}

std::string fileDigestHex(Digest algorithm, const std::filesystem::path& file) {
  // O_CLOEXEC keeps the descriptor from being inherited by programs started through exec while the
  // file is open.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw CryptoError("no se pudo leer " + file.string());
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  // When the context cannot be made or initialised, ok is false from the start, so the read loop
  // is skipped but the file is still closed and the failure reported below.
  bool ok = ctx && EVP_DigestInit_ex(ctx.get(), mdOf(algorithm), nullptr) == 1;
  // A fixed 1 MiB buffer, so a file of any size is hashed in bounded memory.
  std::vector<char> block(1 << 20);
  while (ok) {
    const ssize_t n = ::read(fd, block.data(), block.size());
    // A read interrupted by a signal is retried rather than counted as a failure.
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of file and ends the loop with success; any other negative result ends it
    // with failure.
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    ok = EVP_DigestUpdate(ctx.get(), block.data(), static_cast<size_t>(n)) == 1;
  }
  ::close(fd);
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  // Short-circuit evaluation means EVP_DigestFinal_ex is never reached with a null or
  // uninitialised context.
  if (!ok || EVP_DigestFinal_ex(ctx.get(), md.data(), &len) != 1)
    throw CryptoError("no se pudo calcular el resumen de " + file.string());
  return hexOf(std::string(reinterpret_cast<const char*>(md.data()), len));
}

std::string hmac(Digest algorithm, std::string_view key, std::string_view data) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int len = 0;
  // One-shot HMAC; the key length is narrowed to int, and a null result means failure.
  if (!HMAC(mdOf(algorithm), key.data(), static_cast<int>(key.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac.data(), &len))
    throw CryptoError("no se pudo calcular el código de autenticación");
  return std::string(reinterpret_cast<const char*>(mac.data()), len);
}

struct HmacKey::State {
  EVP_MAC_CTX* ctx = nullptr;
};

HmacKey::HmacKey(Digest algorithm, std::string_view key) : state_(new State) {
  // A failed fetch leaves ctx null, which the check after EVP_MAC_init catches together with a
  // failed init.
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  state_->ctx = mac ? EVP_MAC_CTX_new(mac) : nullptr;
  EVP_MAC_free(mac);  // the context holds its own reference
  // The provider takes the digest by name; any value other than Sha1 gives SHA256, matching mdOf.
  std::string name = algorithm == Digest::Sha1 ? "SHA1" : "SHA256";
  // A size of 0 lets OpenSSL take the length from the terminating zero of name, which lives until
  // EVP_MAC_init has run.
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, name.data(), 0),
                               OSSL_PARAM_construct_end()};
  if (!state_->ctx || EVP_MAC_init(state_->ctx, reinterpret_cast<const unsigned char*>(key.data()),
                                   key.size(), params) != 1) {
    // The constructor is about to throw, so the destructor will not run: the context and the State
    // are released here by hand.
    EVP_MAC_CTX_free(state_->ctx);
    delete state_;
    throw CryptoError("no se pudo preparar el código de autenticación");
  }
}

HmacKey::~HmacKey() {
  if (state_) EVP_MAC_CTX_free(state_->ctx);
  delete state_;
}

// The moved-from key is left with a null state_, so its destructor frees nothing and of() on it
// throws.
HmacKey::HmacKey(HmacKey&& other) noexcept : state_(std::exchange(other.state_, nullptr)) {}

HmacKey& HmacKey::operator=(HmacKey&& other) noexcept {
  if (this != &other) {
    if (state_) EVP_MAC_CTX_free(state_->ctx);
    delete state_;
    state_ = std::exchange(other.state_, nullptr);
  }
  return *this;
}

// Each call works on a duplicate of the prepared context, so the stored one stays freshly
// initialised and of() can be repeated on a const key; the duplicate is freed by the unique_ptr on
// every path.
std::string HmacKey::of(std::string_view data) const {
  std::unique_ptr<EVP_MAC_CTX, decltype(&EVP_MAC_CTX_free)> ctx(
      state_ ? EVP_MAC_CTX_dup(state_->ctx) : nullptr, &EVP_MAC_CTX_free);
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  size_t len = 0;
  if (!ctx ||
      EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1 ||
      EVP_MAC_final(ctx.get(), mac.data(), &len, mac.size()) != 1)
    throw CryptoError("no se pudo calcular el código de autenticación");
  return std::string(reinterpret_cast<const char*>(mac.data()), len);
}

// A count of 0 returns an empty string without calling RAND_bytes.
std::string randomBytes(std::size_t count) {
  std::string out(count, '\0');
  if (count > 0 && RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(count)) != 1)
    throw CryptoError("no se pudieron obtener bytes aleatorios");
  return out;
}

void cleanse(std::string& secret) {
  // Spare capacity may hold bytes of an earlier, longer value: wipe the whole buffer.
  secret.resize(secret.capacity());
  // OPENSSL_cleanse is a wipe that the optimiser cannot drop the way it may drop a plain memset;
  // clear() then leaves an empty string.
  if (!secret.empty()) OPENSSL_cleanse(secret.data(), secret.size());
  secret.clear();
}

// This object's old value is wiped, the other value is copied in, and the source buffer is then
// wiped, so the source ends empty.
Secret& Secret::operator=(Secret&& other) noexcept {
  if (this != &other) {
    cleanse(value_);
    value_ = other.value_;
    cleanse(other.value_);
  }
  return *this;
}

}  // namespace noravik::crypto
