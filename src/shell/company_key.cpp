/*
 * Checks whether this workstation holds the company's key and moves that key between workstations.
 * Export wraps the session's key under a passphrase into a file. Import unwraps such a file and
 * installs it only after a supervisor's signed user file opens under it and the password matches.
 * The users folder is read through UserFiles and ZUser, and the key through the SecretStore that
 * UserFiles carries. Events go to the debug log and, for a named user, to that user's action log.
 */
#include "shell/company_key.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/durable_file.h"
#include "platform/crypto/secret_store.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

// A wrapped key file is a few hundred bytes: anything much larger is not one.
constexpr std::uintmax_t kMaxWrappedSize = 4096;

// Gives empty text for a missing, unreadable, empty or oversized file; importCompanyKey reads
// empty as "not an exported key".
std::string readWrapped(const fs::path& source) {
  std::error_code ec;
  const auto size = fs::file_size(source, ec);
  if (ec) return {};
  if (size > kMaxWrappedSize) return {};
  std::ifstream in(source, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The debug log is always written. The action log is written only for a named user, and a failure
// there is only logged, so the caller's result stands.
void logEvent(const std::string& user, const fs::path& usersFolder, const std::string& text) {
  foundation::LOGDEBUG(text);
  if (user.empty()) return;
  try {
    foundation::zBitacora(user, usersFolder).Action(core::Value(text));
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("No se pudo escribir la bitácora: " + e.description());
  }
}

}  // namespace

// Answers Ours as soon as one file of the current version opens under the current key.
CompanyKeyState companyKeyState(const UserFiles& files) {
  bool signedFiles = false;
  for (const std::string& name : files.names()) {
    ZUser user(files);
    if (user.Open(name)) {
      // An opened file of another version neither decides the answer nor counts as signed.
      if (user.cVersion == kUserFileVersion) return CompanyKeyState::Ours;
      continue;
    }
    // Only files refused with nStatus -3 count as signed; with none of them there is nothing to
    // check, and the answer is Ours.
    if (user.nStatus == -3) signedFiles = true;
  }
  if (!signedFiles) return CompanyKeyState::Ours;
  std::error_code ec;
  // Whether the answer is Missing or Foreign rests only on whether a key file exists; no
  // SecretStore at all also gives Missing.
  const bool haveKey = files.secrets && fs::exists(files.secrets->keyFile(), ec);
  return haveKey ? CompanyKeyState::Foreign : CompanyKeyState::Missing;
}

std::string joiningMessage(CompanyKeyState state) {
  const std::string start =
      state == CompanyKeyState::Missing
          ? "Esta estación de trabajo no tiene la llave de la empresa."
          : "Los archivos de esta empresa se hicieron con la llave de otra estación de trabajo; la llave de "
            "esta estación no es la de la empresa.";
  return start +
         "\r\nSin ella no se reconocen los usuarios ni se leen las contraseñas protegidas.\r\n\r\nEn una "
         "estación que ya trabaja con la empresa, un supervisor exporta la llave (Control de Usuarios, "
         "\"Exportar Llave\") con una frase de paso; aquí se importa ese archivo con la misma frase.";
}

// Checks run in this order: supervisor, passphrase length in bytes (11 is refused, 12 passes),
// confirmation, destination. A destination such as "llaves/" has no filename and is refused.
std::string exportCompanyKey(const UserSession& session, const fs::path& destination,
                             std::string_view passphrase, std::string_view confirm) {
  const ZUser* user = session.current();
  if (!user || !user->UsrSupervisor()) return "Sólo un supervisor puede exportar la llave de la empresa.";
  if (passphrase.size() < kMinPassphraseLength)
    return "La frase de paso debe tener al menos " + std::to_string(kMinPassphraseLength) + " caracteres.";
  if (passphrase != confirm) return "La frase de paso y su confirmación no coinciden.";
  if (destination.empty() || destination.filename().empty())
    return "Indique el archivo donde se exporta la llave.";
  const crypto::SecretStore& store = *session.files().secrets;
  try {
    const std::string wrapped = store.exportKey(passphrase);
    // The permission is narrowed only after the file is written.
    core::replaceFileDurably(destination, wrapped);
    ::chmod(destination.c_str(), 0600);
    // A company whose key went out has had a supervisor, whatever its users folder holds later.
    session.files().markUsers();
    logEvent(user->cName, session.files().usersFolder,
             "Llave de la empresa exportada por " + user->cName + " a " + destination.string() + " (huella " +
                 store.fingerprint() + ").");
  } catch (const core::Error& e) {
    return "No se pudo exportar la llave: " + e.description();
  }
  return {};
}

KeyImport importCompanyKey(const UserFiles& files, const fs::path& source, std::string_view passphrase,
                           std::string_view supervisor, std::string_view password, const fs::path& keyFile) {
  const std::string wrapped = readWrapped(source);
  if (wrapped.empty()) return {"El archivo " + source.string() + " no es una llave exportada.", {}};
  std::shared_ptr<crypto::SecretStore> candidate;
  try {
    // A wrong passphrase or a damaged file throws here, before any user file is read.
    candidate = std::make_shared<crypto::SecretStore>(crypto::SecretStore::fromWrapped(wrapped, passphrase));
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Importar llave: el archivo " + source.string() + " no se abrió con la frase dada.");
    return {"No se puede abrir la llave: " + e.description() + ".", {}};
  }
  // The key is the company's when a supervisor's signed file opens under it and the password matches.
  UserFiles underCandidate = files;
  // Only the key is swapped in the copy, so the same users folder is read under the candidate key
  // and the caller's files stay untouched.
  underCandidate.secrets = candidate;
  ZUser user(underCandidate);
  const std::string name(supervisor);
  // Every failed condition gives the same message, so the answer does not tell whether the key,
  // the user or the password was wrong.
  if (!user.Open(name) || user.cVersion != kUserFileVersion || !user.UsrSupervisor() ||
      !user.PassWOk(password)) {
    foundation::LOGDEBUG("Importar llave: negado para " + name + ".");
    return {"La llave no es la de esta empresa, o el supervisor y su contraseña no son válidos.", {}};
  }
  KeyImport result;
  try {
    // setAside is filled only when saveKeyTo reports a previous key it moved aside.
    if (auto aside = candidate->saveKeyTo(keyFile)) result.setAside = *aside;
  } catch (const core::Error& e) {
    return {"No se pudo guardar la llave: " + e.description(), {}};
  }
  // This workstation now knows the company has users, whatever its users folder holds later.
  try {
    // A failure here is only logged: the key is already installed, and the import still succeeds.
    UserFiles installed = files;
    installed.secrets = std::make_shared<crypto::SecretStore>(keyFile);
    installed.noteUsers();
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Importar llave: no se pudo anotar la empresa junto a la llave: " + e.description());
  }
  logEvent(user.cName, files.usersFolder,
           "Llave de la empresa importada por " + user.cName + " desde " + source.string() + " (huella " +
               candidate->fingerprint() + ")" +
               (result.setAside.empty() ? std::string(".")
                                        : "; la llave anterior quedó en " + result.setAside.string() + "."));
  return result;
}

}  // namespace noravik::shell
