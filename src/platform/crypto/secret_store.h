#pragma once

#include <filesystem>
#include <memory>
#include <optional>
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

  // A short public mark of the key (16 hexadecimal digits of a digest under it): two stores with the
  // same mark hold the same key; the mark tells nothing about the key. Throws CryptoError without a key.
  std::string fingerprint() const;
  // The key wrapped under `passphrase` (see wrapUnderPassphrase), to carry it to another workstation
  // or into a backup. Throws CryptoError when this store has no key.
  std::string exportKey(std::string_view passphrase) const;
  // A store that holds the key unwrapped from `wrapped` in memory only (nothing is written until
  // saveKeyTo). Throws CryptoError for a wrong passphrase or a damaged text.
  static SecretStore fromWrapped(std::string_view wrapped, std::string_view passphrase);
  // Writes this store's key as the key file `file` (owner-only, in one replace). A different key found
  // there is not lost: it is renamed beside it ("<file>.anterior-<seconds since 1970>") and that path
  // is returned. Throws CryptoError when the folder or file is not private or cannot be written.
  std::optional<std::filesystem::path> saveKeyTo(const std::filesystem::path& file) const;

 private:
  std::string loadKey(bool create) const;
  std::string macOf(const std::string& key, std::string_view data, std::string_view purpose) const;
  std::filesystem::path keyFile_;
  std::shared_ptr<const std::string> memoryKey_;  // set by fromWrapped: the file is not read
};

// A secret wrapped under a passphrase a person types: scrypt (N = 2^17, r = 8, p = 1, a random 16-byte
// salt) derives an AES-256-GCM key that seals the secret. The text reads
// "nvk-envoltura-1$<label>$ln=17,r=8,p=1$<salt>$<sealed>" (Base64), the whole header bound to the seal,
// so neither the label nor the parameters can be changed. `label` says what is wrapped ("llave").
std::string wrapUnderPassphrase(std::string_view secret, std::string_view passphrase, std::string_view label);
// The secret of a wrapped text with the expected `label`. Throws CryptoError ("la frase de paso no
// corresponde o el archivo está dañado") for a wrong passphrase, another label or an altered text;
// parameters above what a workstation can afford are refused before any work.
Secret unwrapUnderPassphrase(std::string_view wrapped, std::string_view passphrase, std::string_view label);

}  // namespace noravik::crypto
