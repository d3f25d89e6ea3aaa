#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace noravik::crypto {

// A failure of a cryptographic operation or a malformed certificate, key or encoded value.
class CryptoError : public core::Error {
 public:
  using core::Error::Error;
};

enum class Digest { Sha1, Sha256 };

std::string base64Encode(std::string_view bytes);
// Decodes standard Base64; blanks and line breaks are skipped. Throws CryptoError on anything else.
std::string base64Decode(std::string_view text);

// The raw digest of `data`.
std::string digest(Digest algorithm, std::string_view data);
// The digest as lower-case hexadecimal text.
std::string digestHex(Digest algorithm, std::string_view data);

// The digest of a file's content as lower-case hexadecimal text, read a block at a time (a large
// file is never held in memory whole). Throws CryptoError when the file cannot be read.
std::string fileDigestHex(Digest algorithm, const std::filesystem::path& file);

// The keyed digest (HMAC) of `data` under `key`.
std::string hmac(Digest algorithm, std::string_view key, std::string_view data);

// An HMAC key made ready once: of(data) equals hmac(algorithm, key, data) without finding the
// algorithm again for each message (that look-up costs many times a short message's digest). The
// key lives only inside the prepared state, which is wiped when dropped.
class HmacKey {
 public:
  HmacKey(Digest algorithm, std::string_view key);
  ~HmacKey();
  HmacKey(HmacKey&& other) noexcept;
  HmacKey& operator=(HmacKey&& other) noexcept;
  HmacKey(const HmacKey&) = delete;
  HmacKey& operator=(const HmacKey&) = delete;
  std::string of(std::string_view data) const;

 private:
  struct State;
  State* state_ = nullptr;
};
// `count` bytes from the system's cryptographic random source. Throws CryptoError when it fails.
std::string randomBytes(std::size_t count);

// The scrypt key derivation (RFC 7914) of `password` with `salt`: `length` bytes. `costLog2` is the
// log2 of the CPU and memory cost N, `blockSize` r and `parallelism` p. Parameters outside what a
// password check can afford (N above 2^20, r above 32, p above 16) are refused with CryptoError, so a
// damaged or planted parameter cannot make the program take all the memory.
std::string scrypt(std::string_view password, std::string_view salt, unsigned costLog2, unsigned blockSize,
                   unsigned parallelism, std::size_t length);

// True when `signature` is a valid Ed25519 signature of `data` by the public key in `publicKeyPem`
// (a "PUBLIC KEY" PEM block). A key that is not an Ed25519 public key throws CryptoError; a signature
// of the wrong length or made by another key answers false.
bool verifyEd25519(std::string_view publicKeyPem, std::string_view data, std::string_view signature);

// Compares two byte strings in time that depends only on their lengths (hashes, MACs).
bool equalConstantTime(std::string_view a, std::string_view b);

// Overwrites the bytes of a text that held a secret, then empties it.
void cleanse(std::string& secret);

// A secret text (a password) that is wiped when it is dropped and never copied by accident.
class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string value) : value_(std::move(value)) {}
  Secret(const Secret&) = delete;
  Secret& operator=(const Secret&) = delete;
  Secret(Secret&& other) noexcept : value_(other.value_) { cleanse(other.value_); }
  Secret& operator=(Secret&& other) noexcept;
  ~Secret() { cleanse(value_); }

  const std::string& reveal() const { return value_; }
  bool empty() const { return value_.empty(); }
  void clear() { cleanse(value_); }

 private:
  std::string value_;
};

}  // namespace noravik::crypto
