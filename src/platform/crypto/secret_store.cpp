/*
 * Keeps the installation key in an owner-only file and uses it to seal setting values with
 * AES-256-GCM, derive per-purpose HMAC keys, give a public fingerprint, and export or restore the
 * key wrapped under a typed passphrase. Each public operation gets the key through loadKey.
 * loadKey returns the in-memory key set by fromWrapped, or else reads the key file after checking
 * its folder and permissions; only protect and authenticate create a missing file. Keys and
 * decrypted values live in local strings that are cleansed once used, also on throw paths. Key
 * files are written to a synced temporary file beside the target, which is then renamed or linked
 * into place, and the folder is synced.
 */
#include "platform/crypto/secret_store.h"

#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <vector>

#include "platform/core/durable_file.h"

namespace noravik::crypto {

namespace fs = std::filesystem;

namespace {

// Marks a value sealed by protect(); unprotect passes any other value through unchanged as a plain
// value.
constexpr std::string_view kPrefix = "nvk1:";
// AES-256 key length, and also the exact size a decoded key file or unwrapped key must have.
constexpr size_t kKeySize = 32;
// GCM nonce length; a fresh random nonce starts each sealed blob.
constexpr size_t kNonceSize = 12;
// Length of the GCM tag, which ends each sealed blob.
constexpr size_t kTagSize = 16;
// First header field of a wrapped text; unwrapping refuses a text that starts with anything else.
constexpr const char* kWrapTag = "nvk-envoltura-1";
// Label under which exportKey and fromWrapped wrap and unwrap the installation key.
constexpr const char* kKeyLabel = "llave";
// 2^17 * 128 * 8 bytes: 128 MiB and about half a second per try, on every workstation.
constexpr unsigned kWrapCostLog2 = 17;

struct CipherCtxDeleter {
  void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxDeleter>;

// A bare file name lives in the current folder, so its folder is "." rather than the empty path.
fs::path folderOf(const fs::path& file) {
  return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

// Whoever may write in the key's folder may swap the key file for one of their own: the folder has to
// be ours (or the system's) and closed to writes by anyone else, as the key file is closed to reads.
void checkKeyFolder(const fs::path& file) {
  const fs::path dir = folderOf(file);
  struct stat st {};
  if (::stat(dir.c_str(), &st) != 0) return;  // no folder: no key either, and it is made private
  // Refused when the path is not a folder, is owned by neither the effective user nor root, or is
  // writable by group or others; for example mode 0775 has S_IWGRP set and throws, while 0755
  // passes.
  if (!S_ISDIR(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0) ||
      (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
    throw CryptoError(
        "la carpeta de la llave de la instalación no está protegida (sólo su dueño debe poder escribir en "
        "ella)",
        "llave", {dir.string()});
}

// The key file is read only when it is a plain file of ours that nobody else can read, in a folder
// nobody else can write.
std::string readKeyFile(const fs::path& file, bool& missing) {
  // missing is set only when the file does not exist; every other problem throws.
  missing = false;
  checkKeyFolder(file);
  // O_NOFOLLOW refuses a symbolic link at the key path, so the checks below apply to the file
  // itself.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      missing = true;
      return {};
    }
    throw CryptoError("no se puede leer la llave de la instalación", "llave", {file.string()});
  }
  struct stat st {};
  // fstat checks the open descriptor, the very file about to be read: it must be a regular file
  // owned by the effective user with no group or other bits, so 0600 passes and 0640 fails.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
    ::close(fd);
    throw CryptoError("la llave de la instalación no está protegida (debe ser legible sólo por su dueño)",
                      "llave", {file.string()});
  }
  // A single read of at most 256 bytes; a 32-byte key encodes to 44 Base64 characters plus a
  // newline.
  std::string text(256, '\0');
  ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  if (n < 0) throw CryptoError("no se puede leer la llave de la instalación", "llave", {file.string()});
  text.resize(static_cast<size_t>(n));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  std::string key;
  // A decoding error is swallowed on purpose, so it falls into the size check below and is
  // reported as a damaged key after the text is wiped.
  try {
    key = base64Decode(text);
  } catch (const CryptoError&) {
  }
  cleanse(text);
  if (key.size() != kKeySize) {
    cleanse(key);
    throw CryptoError("la llave de la instalación está dañada", "llave", {file.string()});
  }
  return key;
}

// AES-256-GCM: nonce, cipher text and tag in one string; `aad` is bound to the seal. Empty on failure.
std::optional<std::string> sealGcm(const std::string& key, std::string_view aad, std::string_view plain) {
  // Layout: a 12-byte nonce, then cipher text as long as plain, then a 16-byte tag; a 5-byte value
  // gives a 33-byte blob.
  std::string blob(kNonceSize + plain.size() + kTagSize, '\0');
  auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
  auto* body = nonce + kNonceSize;
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  // Each step runs only if the previous one succeeded. The aad is fed with a null output, so it is
  // authenticated but not enciphered. The key size is checked first, so a key of the wrong length
  // never reaches OpenSSL.
  bool ok = key.size() == kKeySize && ctx && RAND_bytes(nonce, kNonceSize) == 1 &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), body, &len, reinterpret_cast<const unsigned char*>(plain.data()),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), body + len, &len) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize, body + plain.size()) == 1;
  if (!ok) {
    ERR_clear_error();
    return std::nullopt;
  }
  return blob;
}

// The plain text of a sealGcm(); empty when the key, the aad or the blob do not match.
std::optional<std::string> openGcm(const std::string& key, std::string_view aad, std::string blob) {
  // A blob shorter than nonce plus tag is refused before any work; a blob of exactly 28 bytes
  // opens to an empty string.
  if (key.size() != kKeySize || blob.size() < kNonceSize + kTagSize) return std::nullopt;
  const size_t bodySize = blob.size() - kNonceSize - kTagSize;
  auto* nonce = reinterpret_cast<unsigned char*>(blob.data());
  auto* body = nonce + kNonceSize;
  std::string plain(bodySize, '\0');
  CipherCtxPtr ctx(EVP_CIPHER_CTX_new());
  int len = 0;
  bool ok = ctx &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr,
                               reinterpret_cast<const unsigned char*>(key.data()), nonce) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(aad.data()),
                              static_cast<int>(aad.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len, body,
                              static_cast<int>(bodySize)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, body + bodySize) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) == 1;
  if (!ok) {
    // plain may already hold decrypted bytes that failed authentication, so they are wiped before
    // being dropped.
    cleanse(plain);
    ERR_clear_error();
    return std::nullopt;
  }
  return plain;
}

// The key's folder, made private when missing, and checked.
void makeKeyFolder(const fs::path& file) {
  std::error_code ec;
  const fs::path dir = file.parent_path();
  // Only a folder that does not exist yet is created and set to 0700; an existing folder is left
  // unchanged and must still pass checkKeyFolder.
  if (!dir.empty() && !fs::exists(dir)) {
    fs::create_directories(dir, ec);
    if (ec)
      throw CryptoError("no se puede crear la carpeta de la llave de la instalación", "llave",
                        {dir.string()});
    ::chmod(dir.c_str(), 0700);
  }
  checkKeyFolder(file);
}

// `text` (the key file's text) written whole to a new owner-only file beside `file`, then cleansed
// from memory; the new file's name. Throws `failure` when it cannot be written whole.
fs::path writeKeyBeside(const fs::path& file, std::string& text, const char* failure) {
  fs::path tmp = file;
  // The process id in the name keeps processes from using the same temporary file; O_EXCL with
  // O_NOFOLLOW refuses any file or link already there, and 0600 makes it owner-only from creation.
  tmp += ".tmp" + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    cleanse(text);
    throw CryptoError(failure, "llave", {file.string()});
  }
  // A short write counts as a failure; fsync makes the bytes durable before the file is renamed or
  // linked into place.
  const bool ok =
      ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ::close(fd);
  cleanse(text);
  if (!ok) {
    ::unlink(tmp.c_str());
    throw CryptoError(failure, "llave", {file.string()});
  }
  return tmp;
}

// Writes `key` as the key file in one replace, owner-only; the folder is made private when missing.
void writeKeyFile(const fs::path& file, const std::string& key) {
  constexpr const char* kFailure = "no se puede escribir la llave de la instalación";
  makeKeyFolder(file);
  std::string text = base64Encode(key) + "\n";
  const fs::path tmp = writeKeyBeside(file, text, kFailure);
  // rename replaces any existing key file in one step, so a reader sees either the old key or the
  // new one, never a partial file.
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    ::unlink(tmp.c_str());
    throw CryptoError(kFailure, "llave", {file.string()});
  }
  // Syncing the folder makes the rename itself durable.
  core::syncFolder(folderOf(file));
}

void createKeyFile(const fs::path& file) {
  makeKeyFolder(file);
  std::string key(kKeySize, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), static_cast<int>(key.size())) != 1)
    throw CryptoError("no se pudo generar la llave de la instalación");
  std::string text = base64Encode(key) + "\n";
  cleanse(key);
  constexpr const char* kFailure = "no se puede crear la llave de la instalación";
  const fs::path tmp = writeKeyBeside(file, text, kFailure);
  // link() never replaces: when another process made the key first, theirs is kept.
  const bool ok = ::link(tmp.c_str(), file.c_str()) == 0 || errno == EEXIST;
  ::unlink(tmp.c_str());
  // EEXIST also counts as success, since the existing key is then the one read back by loadKey.
  if (!ok) throw CryptoError(kFailure, "llave", {file.string()});
  // A key lost to a power cut would leave every value protected with it unreadable.
  try {
    core::syncFolder(folderOf(file));
  } catch (const core::Error& e) {
    throw CryptoError("no se puede crear la llave de la instalación: " + e.description(), "llave",
                      {file.string()});
  }
}

}  // namespace

SecretStore::SecretStore(fs::path keyFile) : keyFile_(std::move(keyFile)) {}

fs::path SecretStore::defaultKeyFile() {
  // Uses XDG_CONFIG_HOME when set and non-empty; otherwise $HOME/.config, or ./.config when HOME
  // is unset or empty.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  fs::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home && *home ? home : ".") / ".config";
  }
  return base / "noravik" / "installation.key";
}

bool SecretStore::isProtected(std::string_view stored) {
  // substr clamps to the string's length, so a value shorter than the prefix simply compares
  // unequal.
  return stored.substr(0, kPrefix.size()) == kPrefix;
}

std::string SecretStore::loadKey(bool create) const {
  // An in-memory key from fromWrapped always wins; its keyFile_ is empty and is never read.
  if (memoryKey_) return *memoryKey_;
  bool missing = false;
  std::string key = readKeyFile(keyFile_, missing);
  if (!missing) return key;
  if (!create) throw CryptoError("no existe la llave de la instalación", "llave", {keyFile_.string()});
  // After creation the file is read back through the same checks, so a key made at the same time
  // by another process is the one used.
  createKeyFile(keyFile_);
  key = readKeyFile(keyFile_, missing);
  if (missing) throw CryptoError("no existe la llave de la instalación", "llave", {keyFile_.string()});
  return key;
}

std::string SecretStore::protect(std::string_view plain, std::string_view purpose) const {
  std::string key = loadKey(true);
  // purpose becomes the GCM aad, so opening the value with another purpose fails authentication.
  std::optional<std::string> blob = sealGcm(key, purpose, plain);
  cleanse(key);
  if (!blob) throw CryptoError("no se pudo proteger el valor");
  return std::string(kPrefix) + base64Encode(*blob);
}

Secret SecretStore::unprotect(std::string_view stored, std::string_view purpose) const {
  if (!isProtected(stored)) return Secret(std::string(stored));
  std::string blob;
  try {
    blob = base64Decode(stored.substr(kPrefix.size()));
  } catch (const CryptoError&) {
    throw CryptoError("el valor protegido está dañado");
  }
  // The length is checked before the key is loaded, so a damaged value fails without touching the
  // key file.
  if (blob.size() < kNonceSize + kTagSize) throw CryptoError("el valor protegido está dañado");
  // With create false, a missing key file throws rather than creating a new key that could never
  // open existing values.
  std::string key = loadKey(false);
  std::optional<std::string> plain = openGcm(key, purpose, std::move(blob));
  cleanse(key);
  if (!plain) throw CryptoError("el valor protegido no se puede abrir con la llave de esta instalación");
  return Secret(std::move(*plain));
}

std::string SecretStore::macOf(const std::string& key, std::string_view data,
                               std::string_view purpose) const {
  // The key that seals secrets is not used directly for digests: each purpose gets its own.
  std::string subkey = hmac(Digest::Sha256, key, std::string("nvk-mac:") + std::string(purpose));
  std::string mac = hmac(Digest::Sha256, subkey, data);
  cleanse(subkey);
  return mac;
}

std::string SecretStore::authenticate(std::string_view data, std::string_view purpose) const {
  std::string key = loadKey(true);
  std::string mac = macOf(key, data, purpose);
  cleanse(key);
  return mac;
}

bool SecretStore::verify(std::string_view data, std::string_view mac, std::string_view purpose) const {
  std::string key = loadKey(false);
  const std::string expected = macOf(key, data, purpose);
  cleanse(key);
  // Constant-time comparison; a mac of another length gives false.
  return equalConstantTime(expected, mac);
}

std::string SecretStore::fingerprint() const {
  std::string key = loadKey(false);
  // Only the first 8 of the 32 HMAC bytes are shown, as 16 hexadecimal digits.
  const std::string mark = hmac(Digest::Sha256, key, "nvk-huella");
  cleanse(key);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < 8; ++i) {
    const auto byte = static_cast<unsigned char>(mark[i]);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 15];
  }
  return hex;
}

std::string SecretStore::exportKey(std::string_view passphrase) const {
  std::string key = loadKey(false);
  std::string wrapped;
  try {
    // The catch-all makes sure the key is wiped when wrapping throws, before the exception goes
    // on.
    wrapped = wrapUnderPassphrase(key, passphrase, kKeyLabel);
  } catch (...) {
    cleanse(key);
    throw;
  }
  cleanse(key);
  return wrapped;
}

SecretStore SecretStore::fromWrapped(std::string_view wrapped, std::string_view passphrase) {
  Secret key = unwrapUnderPassphrase(wrapped, passphrase, kKeyLabel);
  // Rejects a correctly wrapped secret of another size, so a store never holds a key that sealGcm
  // would refuse.
  if (key.reveal().size() != kKeySize)
    throw CryptoError("el archivo no contiene una llave de la instalación");
  SecretStore store{fs::path()};
  // memoryKey_ is a shared pointer, so copies of this store share the one key string.
  store.memoryKey_ = std::make_shared<const std::string>(key.reveal());
  return store;
}

std::optional<fs::path> SecretStore::saveKeyTo(const fs::path& file) const {
  std::string key = loadKey(false);
  std::optional<fs::path> setAside;
  try {
    bool missing = false;
    std::string present;
    try {
      // A file that exists but fails the checks counts as present, so it is set aside rather than
      // overwritten.
      present = readKeyFile(file, missing);
    } catch (const CryptoError&) {
      missing = !fs::exists(file);  // a damaged or exposed key is set aside as well
    }
    // The same key is already there: nothing is written and no path is returned.
    if (!missing && equalConstantTime(present, key)) {
      cleanse(present);
      cleanse(key);
      return std::nullopt;
    }
    cleanse(present);
    if (!missing) {
      fs::path aside = file;
      // The suffix is the current time in seconds since the epoch.
      aside += ".anterior-" + std::to_string(::time(nullptr));
      if (::rename(file.c_str(), aside.c_str()) != 0)
        throw CryptoError("no se puede apartar la llave anterior de la instalación", "llave",
                          {file.string()});
      setAside = aside;
    }
    writeKeyFile(file, key);
  } catch (...) {
    cleanse(key);
    throw;
  }
  cleanse(key);
  return setAside;
}

std::string wrapUnderPassphrase(std::string_view secret, std::string_view passphrase,
                                std::string_view label) {
  // '$' separates the header fields, so a label containing one would shift the fields when
  // unwrapping.
  if (label.find('$') != std::string_view::npos) throw CryptoError("etiqueta de envoltura no válida");
  const std::string salt = randomBytes(16);
  // The salt is random for each wrap, so wrapping the same secret twice gives different texts.
  const std::string header = std::string(kWrapTag) + "$" + std::string(label) +
                             "$ln=" + std::to_string(kWrapCostLog2) + ",r=8,p=1$" + base64Encode(salt);
  std::string key = scrypt(passphrase, salt, kWrapCostLog2, 8, 1, kKeySize);
  // The whole header is the aad, so any change to the label, cost or salt breaks the tag.
  std::optional<std::string> blob = sealGcm(key, header, secret);
  cleanse(key);
  if (!blob) throw CryptoError("no se pudo envolver la llave");
  return header + "$" + base64Encode(*blob) + "\n";
}

Secret unwrapUnderPassphrase(std::string_view wrapped, std::string_view passphrase, std::string_view label) {
  const CryptoError refused("la frase de paso no corresponde o el archivo está dañado");
  // At most 4096 characters are considered, and trailing newlines, returns and spaces are trimmed,
  // so the line end added by wrapUnderPassphrase does not reach the last field.
  std::string text(wrapped.substr(0, 4096));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  std::vector<std::string> parts;
  size_t from = 0;
  // Splits on every '$'; Base64 never contains one, so a valid text has exactly five fields: tag,
  // label, parameters, salt and sealed blob.
  for (size_t at; (at = text.find('$', from)) != std::string::npos; from = at + 1)
    parts.push_back(text.substr(from, at - from));
  parts.push_back(text.substr(from));
  // Every parse failure throws the same refused error, so a wrong passphrase cannot be told apart
  // from a damaged text.
  if (parts.size() != 5 || parts[0] != kWrapTag || parts[1] != label) throw refused;
  unsigned ln = 0, r = 0, p = 0;
  if (std::sscanf(parts[2].c_str(), "ln=%u,r=%u,p=%u", &ln, &r, &p) != 3) throw refused;
  std::string salt, blob;
  try {
    salt = base64Decode(parts[3]);
    blob = base64Decode(parts[4]);
  } catch (const CryptoError&) {
    throw refused;
  }
  // A salt shorter than the 16 bytes wrapUnderPassphrase uses is refused.
  if (salt.size() < 16) throw refused;
  // scrypt refuses costs above what a workstation can afford before doing any work.
  std::string key = scrypt(passphrase, salt, ln, r, p, kKeySize);
  // The aad is the text up to the last '$', taken as given rather than rebuilt from the parsed
  // values, so it matches the header that was sealed.
  const std::string header = text.substr(0, text.rfind('$'));
  std::optional<std::string> plain = openGcm(key, header, std::move(blob));
  cleanse(key);
  if (!plain) throw refused;
  return Secret(std::move(*plain));
}

}  // namespace noravik::crypto
