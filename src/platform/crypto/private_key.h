#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/crypto/certificate.h"
#include "platform/crypto/crypto.h"

namespace noravik::crypto {

// Why a key could not be opened.
class KeyError : public CryptoError {
 public:
  enum class Reason { Malformed, WrongPassword };
  KeyError(Reason reason, const std::string& description) : CryptoError(description), reason_(reason) {}
  Reason reason() const { return reason_; }

 private:
  Reason reason_;
};

// A private key decrypted in memory only; its parts are wiped when the object goes.
class PrivateKey {
 public:
  // The SAT's key form: password-encrypted PKCS#8 in DER. Throws KeyError.
  static PrivateKey fromEncryptedPkcs8Der(std::string_view der, const Secret& password);
  static PrivateKey fromEncryptedPkcs8File(const std::filesystem::path& file, const Secret& password);

  bool matches(const Certificate& certificate) const;
  // RSA PKCS#1 v1.5 signature of `data`.
  std::string sign(std::string_view data, Digest digest) const;

  struct Impl;

 private:
  explicit PrivateKey(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace noravik::crypto
