#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/crypto/crypto.h"

namespace noravik::crypto {

// Secrets kept in settings files (key passwords, credentials) are stored enciphered with
// AES-256-GCM under a key of the installation. The key lives in its own file, readable only by its
// owner and kept outside the data folder, so a copy of the data (a backup) does not carry it. Every
// workstation that shares a company folder holds a copy of the same key file.
//
// A protected value reads "nvk1:" followed by Base64 of nonce, cipher text and tag. A value without
// that prefix is an old plain value: it is accepted as it stands and protected at the next save.
class SecretStore {
 public:
  // `keyFile` is where the installation key is read from, or created on first use.
  explicit SecretStore(std::filesystem::path keyFile);

  // The default key file: $XDG_CONFIG_HOME (else ~/.config) + "/noravik/installation.key".
  static std::filesystem::path defaultKeyFile();

  static bool isProtected(std::string_view stored);

  // Enciphers `plain`; `purpose` (e.g. "SAT/Clave") is bound to the value so that a protected value
  // cannot be moved to another setting. Creates the key file when it does not exist yet.
  std::string protect(std::string_view plain, std::string_view purpose = {}) const;
  // The plain value of a stored value. A plain (unprotected) value is returned unchanged. Throws
  // CryptoError when a protected value cannot be opened (other key, altered value).
  Secret unprotect(std::string_view stored, std::string_view purpose = {}) const;

  // A keyed digest (HMAC-SHA256) of `data` under a key derived from the installation key for
  // `purpose`, so that files of the shared data folder edited by hand are recognised. Creates the key
  // file when it does not exist yet.
  std::string authenticate(std::string_view data, std::string_view purpose) const;
  // True when `mac` is the digest authenticate() gives. Throws CryptoError when the installation key
  // is missing or unreadable (nothing can be verified then).
  bool verify(std::string_view data, std::string_view mac, std::string_view purpose) const;

  const std::filesystem::path& keyFile() const { return keyFile_; }

 private:
  std::string loadKey(bool create) const;
  std::string macOf(const std::string& key, std::string_view data, std::string_view purpose) const;
  std::filesystem::path keyFile_;
};

}  // namespace noravik::crypto
