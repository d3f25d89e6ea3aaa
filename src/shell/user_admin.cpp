/*
 * Applies the account-management rules on behalf of actor_, returning an empty string on success
 * or else the message to show. All three operations first call mayManage. Where a check applies,
 * the operations also refuse: touching one's own user, a user logged in at a terminal, a name
 * already taken, granting rights the actor lacks, supervisor-level changes by a non-supervisor,
 * and removing the last supervisor. Errors from Save or from file removal come back as their
 * description.
 */
#include "shell/user_admin.h"

#include "platform/core/letter_case.h"
#include "platform/dbf/file_io.h"
#include "shell/rights_tree.h"

namespace noravik::shell {

namespace {

const char* const kNoRight = "No tiene derecho a administrar usuarios.";
const char* const kSupervisorOnly =
    "Sólo un supervisor puede crear, modificar, duplicar o eliminar usuarios de nivel Supervisor.";
const char* const kOwnUser = "No puede modificar ni eliminar su propio usuario.";
const char* const kExists = "El usuario ya existe.";
const char* const kGrant = "No puede otorgar derechos que usted no tiene.";
const char* const kInUse = "El usuario está siendo usado en una terminal.\r\nVerifique y Reintente";
const char* const kLastSupervisor =
    "No se puede eliminar ni quitar el nivel Supervisor al último supervisor.";
const char* const kNoPassword =
    "Ingrese la Contraseña no ha sido Ingresada.\r\nUse la opción Cambiar Contraseña";

// Any error from the filesystem check counts as the file not existing.
bool exists(const UserFiles& files, std::string_view name) {
  std::error_code ec;
  return std::filesystem::is_regular_file(files.fileOf(name), ec);
}

}  // namespace

std::string UserAdmin::mayManage() const {
  // Empty means allowed: either the user-control right or the supervisor level is enough.
  return actor_.ItemEnabled(kRightUserControl) || actor_.UsrSupervisor() ? std::string() : kNoRight;
}

// Only a supervisor editing someone else may skip the current password. The target is
// upper-lettered first, so supervisor ANA editing "ana" still needs it.
bool UserAdmin::needsCurrentPassword(std::string_view target) const {
  return !(actor_.UsrSupervisor() && core::upperLetters(target) != actor_.cName);
}

// Opens every user file; files that fail to open are not counted.
int UserAdmin::supervisorCount() const {
  int count = 0;
  for (const std::string& name : actor_.files().names()) {
    ZUser user(actor_.files());
    if (user.Open(name) && user.UsrSupervisor()) ++count;
  }
  return count;
}

// Supervisors pass every check. For anyone else, supervisor level before or after is refused, as
// is any right from 1 to kRightsCount switched on that the actor lacks. Rights the user already
// held may stay.
std::string UserAdmin::grantsBeyondActor(const ZUser& before, const ZUser& after) const {
  if (actor_.UsrSupervisor()) return {};
  if (before.UsrSupervisor() || after.UsrSupervisor()) return kSupervisorOnly;
  for (int i = 1; i <= kRightsCount; ++i)
    if (after.ItemEnabled(i) && !before.ItemEnabled(i) && !actor_.ItemEnabled(i)) return kGrant;
  return {};
}

std::string UserAdmin::saveUser(ZUser& user, bool isNew) const {
  if (std::string error = mayManage(); !error.empty()) return error;
  if (std::string error = userNameError(user.cName); !error.empty()) return error;
  const UserFiles& files = actor_.files();
  ZUser before(files);
  bool beforeRead = false;
  if (isNew) {
    if (exists(files, user.cName)) return kExists;
    // A new user must already carry a hashed password.
    if (user.passwordKind() != ZUser::Password::Hashed) return kNoPassword;
  } else {
    if (user.cName == actor_.cName) return kOwnUser;
    if (userLoggedIn(files, user.cName)) return kInUse;
    beforeRead = before.Open(user.cName);
    if (!beforeRead) {
      // A status of -1 is a read error and is returned as is; any other failure is treated as a
      // file altered outside the program.
      if (before.nStatus == -1) return before.cError;
      // A file altered outside the program is treated as holding everything: only a supervisor
      // may write over it.
      before.nLevel = kLevelSupervisor;
      before.OptionsEnable();
    }
  }
  if (std::string error = grantsBeyondActor(before, user); !error.empty()) return error;
  // The count includes this user, so 1 or less means they are the last supervisor; with two
  // supervisors, a demotion goes ahead.
  if (beforeRead && before.UsrSupervisor() && !user.UsrSupervisor() && supervisorCount() <= 1)
    return kLastSupervisor;
  try {
    user.Save();
  } catch (const core::Error& e) {
    return e.description();
  }
  return {};
}

std::string UserAdmin::duplicateUser(std::string_view sourceName, std::string_view newName) const {
  if (std::string error = mayManage(); !error.empty()) return error;
  if (std::string error = userNameError(newName); !error.empty()) return error;
  const UserFiles& files = actor_.files();
  if (exists(files, newName)) return kExists;
  ZUser source(files);
  if (!source.Open(sourceName)) return source.cError;
  ZUser copy(files);
  copy.Reset(newName);
  copy.copyFrom(source);
  // Compared with a blank user, every right of the copy counts as newly granted. A non-supervisor
  // can therefore duplicate only non-supervisor users whose rights they all hold.
  const ZUser nobody(files);
  if (std::string error = grantsBeyondActor(nobody, copy); !error.empty()) return error;
  try {
    copy.Save();
  } catch (const core::Error& e) {
    return e.description();
  }
  return {};
}

std::string UserAdmin::deleteUser(std::string_view typed) const {
  if (std::string error = mayManage(); !error.empty()) return error;
  // The typed name is normalized before the own-user check and every lookup.
  const std::string name = core::upperLetters(typed);
  if (name == actor_.cName) return kOwnUser;
  const UserFiles& files = actor_.files();
  if (userLoggedIn(files, name)) return kInUse;
  ZUser target(files);
  const bool read = target.Open(name);
  if (!read && target.nStatus == -1) return target.cError;
  // A file altered outside the program may claim any level: only a supervisor removes it.
  if ((!read || target.UsrSupervisor()) && !actor_.UsrSupervisor()) return kSupervisorOnly;
  // Only a file that was read and is at supervisor level counts here; an unreadable file has
  // already been limited to supervisors.
  if (read && target.UsrSupervisor() && supervisorCount() <= 1) return kLastSupervisor;
  try {
    // Out of the register first: a copy of the file put back later is refused.
    files.forget(name);
    const std::filesystem::path file = files.fileOf(name);
    dbf::removeFile(file);
    dbf::syncFolder(file.parent_path());
  } catch (const core::Error& e) {
    return e.description();
  }
  return {};
}

}  // namespace noravik::shell
