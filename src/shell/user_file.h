#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/error.h"
#include "platform/crypto/crypto.h"
#include "platform/dbf/file_io.h"

namespace noravik::crypto {
class SecretStore;
}

namespace noravik::shell {

inline constexpr int kRightsCount = 300;
// The last flags of a file mark the rights as this version numbers them (see ZUser::Open); no row of
// the users window carries them: 300, the mail server apart from "Mantenimiento"; 299, the advanced
// data import apart from "Parámetros".
inline constexpr int kRightsLayoutMark = kRightsCount;
inline constexpr int kRightsImportsMark = kRightsCount - 1;
inline constexpr int kFirstRightsMark = kRightsImportsMark;
inline constexpr int kLevelSupervisor = 5;
// The status of a user file that another workstation holds (the user is logged in there).
inline constexpr int kStatusInUse = 32;
inline constexpr const char* kUserFileVersion = "4.0";

// A user file that cannot be read, written or trusted; the description says why, in Spanish.
class UserFileError : public core::Error {
 public:
  using core::Error::Error;
};

// Where the user files live and what signs them. Every user is one file "<NAME>.AcZ" in the users
// folder (the extension in any letter case); beside it "<file>.lck", never replaced, whose lock marks
// the user as logged in.
struct UserFiles {
  std::filesystem::path usersFolder;
  std::filesystem::path tempFolder;  // log-in records "<NAME>.uzr"
  std::shared_ptr<const crypto::SecretStore> secrets;
  // The company's other shared folders (data and SAT) where it keeps the sign that it has had users
  // ("ConUsuarios.qvd"), so that a users folder emptied or moved aside does not look like a new
  // company's.
  std::vector<std::filesystem::path> markFolders;

  // DIR_Usuarios, DIR_Temp and the installation key of this account.
  static UserFiles fromSettings();

  // The file of `name`: an existing one whatever the letter case of its name, else "<name>.AcZ".
  std::filesystem::path fileOf(std::string_view name) const;
  static std::filesystem::path lockOf(const std::filesystem::path& userFile);
  // The names (without extension) of every user file, in directory order.
  std::vector<std::string> names() const;

  // The users' register "Usuarios.reg", signed like the user files: the generation of every user's
  // current file and a counter that every change raises. Each save gives the file a new generation,
  // bound to its signature, so a copy of an older file (before a demotion or a password change) or of
  // a deleted user is refused; each workstation keeps beside its key the highest counter it saw, so
  // the register of an earlier day put back with that day's files is refused too.
  std::filesystem::path registerFile() const;
  // Takes `name` out of the register (its file was deleted). Throws UserFileError.
  void forget(std::string_view name) const;
  // What says that this company has had signed users, beyond its user files.
  enum class UsersSign {
    None,         // nothing: a company that never had a user
    InCompany,    // its register, a presence or register lock, or the sign left in markFolders
    SeenHere,     // this workstation saw them (noted beside its key, sealed under it)
    NoteDamaged,  // this workstation's note does not hold its seal: it cannot tell
  };
  UsersSign usersSign() const;
  // True when this company has had signed users (usersSign is not None). Moving or removing the user
  // files does not make it false.
  bool hadUsers() const { return usersSign() != UsersSign::None; }
  // Leaves the sign that the company has users in each of markFolders that lacks it. Best effort.
  void markUsers() const;
  // This workstation's sealed note of the companies whose users it saw (beside its key).
  std::filesystem::path seenNoteFile() const;
  // The users folder was restored from a backup by a supervisor: its register, older than the one this
  // workstation saw, becomes the current one (its counter raised past it). Throws core::Error.
  void adoptRestoredUsers() const;
  // Notes beside the installation key that this company has users.
  void noteUsers() const;
  // Notes beside the installation key that this workstation installed the company anew in this folder
  // (what it saw there before is dropped). Throws core::Error when it cannot be written.
  void noteNewCompany() const;
};

// Why a typed user name cannot be a user's (it is a file name): empty text when it can.
std::string userNameError(std::string_view name);

// The number of users logged in on any workstation, this one's own user included: the user files
// whose presence lock another open file holds. Nothing is locked or written.
int ZUSERLOGGED(const UserFiles& files);
// True when the user's presence is held by some open file (a workstation where the user is logged in).
bool userLoggedIn(const UserFiles& files, std::string_view name);

// One user: level, rights, assignments and the password's salted hash, read from and written to the
// user's file. Reading takes no lock; Lock() marks the user as logged in until Close().
class ZUser {
 public:
  enum class Password {
    None,          // no password set: nothing matches
    Hashed,        // salted scrypt hash
    LegacyPlain,   // a file of version "3.1": plain text, compared ignoring case, rewritten at log-in
    LegacyCipher,  // a file of version "3.3" or older: its cipher is not available here
  };

  explicit ZUser(UserFiles files);
  ZUser(const ZUser&) = delete;
  ZUser& operator=(const ZUser&) = delete;
  ZUser(ZUser&&) noexcept = default;
  ZUser& operator=(ZUser&&) noexcept = default;
  ~ZUser();

  std::string cName;
  int nLevel = 1;
  std::string cAlmacen, cVendedor, cCaja, cCajero, cTurno;
  std::string Cargo = std::string(12, ' ');
  std::string cVersion = kUserFileVersion;
  std::string cNetName, cLocalIP;
  bool lNuevo = true;
  bool lOpen = false;  // the presence lock is held
  // 0 read; -1 no file; -2 damaged; -3 altered outside the program, an older copy or not registered;
  // kStatusInUse held elsewhere
  int nStatus = 0;
  std::string cError;  // the message for a failed Open or Lock
  // The register's generation of the file read or written (0: a file from before the register).
  uint64_t nGeneration = 0;

  // Every right refused, level 1, no password, no assignments.
  void Reset(std::string_view name = {});
  // Reads the file of `name` (default the current name). False with nStatus and cError set when it
  // is missing, damaged or fails its signature; the object is then reset.
  bool Open(std::string_view name = {});
  // Writes the file of `name` (default cName) in the current version, signed, replacing the old one
  // in one step. A "3.1" password is hashed on the way. Throws UserFileError.
  void Save(std::string_view name = {});
  // Takes the presence lock. False (nStatus kStatusInUse) when another holder has it.
  bool Lock();
  // Releases the presence lock.
  void Close();

  // The password's salted hash replaces the stored password (right-trimmed, as it is checked).
  void SetPassword(std::string_view plain);
  bool PassWOk(std::string_view input) const;
  Password passwordKind() const { return password_; }
  // The stored password field as it is written (the hash record); for the independent readers' tests.
  std::string passwordRecord() const;

  bool ItemEnabled(int n) const;
  void ItemSet(int n, bool granted);
  void OptionsDisable();
  void OptionsEnable();

  bool UsrGeneral() const { return nLevel == 1; }
  bool UsrGerente() const { return nLevel == 2; }
  bool UsrAdministrador() const { return nLevel == 3; }
  bool UsrPropietario() const { return nLevel == 4; }
  bool UsrSupervisor() const { return nLevel == kLevelSupervisor; }
  int UsrGeneral(int) const { return 1; }
  int UsrGerente(int) const { return 2; }
  int UsrAdministrador(int) const { return 3; }
  int UsrPropietario(int) const { return 4; }
  int UsrSupervisor(int) const { return kLevelSupervisor; }
  int UsrNivel() const { return nLevel; }

  const UserFiles& files() const { return files_; }
  std::filesystem::path file() const { return files_.fileOf(cName); }
  // The bytes Save writes (signed): for tests and benchmarks.
  std::string Encode() const;
  // Copies level, rights, assignments and password (hash or legacy text) of `other`.
  void copyFrom(const ZUser& other);

 private:
  UserFiles files_;
  std::array<bool, kRightsCount + 1> access_{};
  Password password_ = Password::None;
  crypto::Secret passwordText_;  // the hash record, or the plain text of a "3.1" file
  dbf::FileHold presence_;
};

}  // namespace noravik::shell
