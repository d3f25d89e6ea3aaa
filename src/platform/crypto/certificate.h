#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/date.h"
#include "platform/crypto/crypto.h"

namespace noravik::crypto {

// An X.509 certificate read in process from its DER bytes.
class Certificate {
 public:
  // Throws CryptoError when the bytes are not one DER certificate.
  static Certificate fromDer(std::string_view der);
  static Certificate fromFile(const std::filesystem::path& file);

  const std::string& der() const;
  // The serial number as upper-case hexadecimal digits.
  std::string serialHex() const;
  // The SAT writes the certificate number as the ASCII codes of its digits; this gives the digits
  // (e.g. 3330303031... -> "30001..."), or an empty text when the serial is not of that form.
  std::string serialDigits() const;

  // The subject entries in order as {short name, UTF-8 value} ("CN", "x500UniqueIdentifier",
  // "serialNumber", "OU", ...).
  std::vector<std::pair<std::string, std::string>> subject() const;
  // The first value of a subject entry by short or long name, or an empty text.
  std::string subjectField(std::string_view name) const;
  // "/CN=.../x500UniqueIdentifier=.../..." as the subject line is printed in slash form.
  std::string subjectLine() const;

  // Validity in UTC.
  core::Timestamp notBefore() const;
  core::Timestamp notAfter() const;

  // Key usage bits that a sealing certificate (CSD) does not carry but an e.firma (FIEL) does:
  // key or data encipherment, key agreement.
  bool allowsEncipherment() const;

  // Checks `signature` over `data` with the certificate's public key (RSA PKCS#1 v1.5).
  bool verify(std::string_view data, std::string_view signature, Digest digest) const;

  struct Impl;
  const Impl& impl() const { return *impl_; }

 private:
  explicit Certificate(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<const Impl> impl_;
};

}  // namespace noravik::crypto
