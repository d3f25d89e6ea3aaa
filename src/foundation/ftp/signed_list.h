#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

// What the distribution server publishes is proven to be the maker's by a signed list: an INI text
// whose [Files] section gives "remote path=size,sha256[,seconds since 1970]" for every file, and
// beside it "<list>.sig", the Ed25519 signature of the list's bytes by the maker's key
// (resources/actualizaciones.pub.pem, built into the program). The program's update and the SAT
// catalog download check every file they fetch against such a list before it is used.
namespace noravik::foundation {

// The maker's public key (a "PUBLIC KEY" PEM block), built into the program.
std::string makerPublicKey();

// True when `signature` is the Ed25519 signature of `text` by `publicKeyPem`. An empty key, a key that
// is not an Ed25519 public key or a signature by another key answers false.
bool signedByMaker(std::string_view text, std::string_view signature, std::string_view publicKeyPem);

// A file a signed list names.
struct SignedFile {
  uint64_t size = 0;
  std::string sha256;           // lower-case hexadecimal
  std::optional<int64_t> time;  // seconds since 1970 (UTC)
};

// Reads "size,sha256[,seconds]", the list's entry for `remote`. Throws core::Error naming the file when
// the size, the digest or the time is not valid.
SignedFile readSignedFile(const std::string& remote, std::string_view entry);

// The [Files] section of a signed list's text: remote path -> its size and digest. `lowerCaseNames`
// keys the map by the path in lower case (a server that ignores letter case). Throws core::Error for
// a malformed entry.
std::map<std::string, SignedFile> readSignedFiles(std::string_view listText, bool lowerCaseNames = false);

// True when the file on disk has the size and the SHA-256 the list gives.
bool fileMatches(const std::filesystem::path& file, const SignedFile& signedFile);

}  // namespace noravik::foundation
