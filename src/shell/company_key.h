#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/user_session.h"

namespace noravik::shell {

// The company's key: the user files of a company folder are signed, and its protected passwords
// enciphered, under one installation key that every workstation sharing the folder must hold.
enum class CompanyKeyState {
  Ours,     // a signed user file opens under this workstation's key (or there is none to check)
  Missing,  // signed user files exist and this workstation has no key at all
  Foreign,  // signed user files exist and none opens under this workstation's key
};

// Tells whether this workstation's key is the company's, from the company's signed user files.
CompanyKeyState companyKeyState(const UserFiles& files);

// The start-up message for a company made under a key this workstation lacks.
std::string joiningMessage(CompanyKeyState state);

// Minimum length of the passphrase that wraps a key.
inline constexpr size_t kMinPassphraseLength = 12;

// Writes the company's key, wrapped under `passphrase` (typed twice), into `destination` (owner-only),
// for the logged-in supervisor of `session`. Empty text when written, else the message. Logged (who,
// where, the key's public mark) in the debug log and the user's action log, never the passphrase.
std::string exportCompanyKey(const UserSession& session, const std::filesystem::path& destination,
                             std::string_view passphrase, std::string_view confirm);

// What an import answers: empty `error` when the key was installed; `setAside` names the key this
// workstation had before, kept beside the new one.
struct KeyImport {
  std::string error;
  std::filesystem::path setAside;
};

// Installs the key wrapped in `source` as this workstation's key file `keyFile`. The key must be the
// company's, and a supervisor of the company proves it: `supervisor` and `password` are checked
// against the company's user files under the key being imported, before anything is written. Logged
// without the passphrase or the password.
KeyImport importCompanyKey(const UserFiles& files, const std::filesystem::path& source,
                           std::string_view passphrase, std::string_view supervisor,
                           std::string_view password, const std::filesystem::path& keyFile);

}  // namespace noravik::shell
