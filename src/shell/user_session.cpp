/*
 * UserSession logs users in and out, creates a new company's first supervisor, authorizes single
 * actions and moves to another company's user files. The current ZUser holds the presence lock.
 * After every successful log-in or move, started() writes the log-in record and the journal entry,
 * installs a SessionRights copy for the windows and notes that the company has users.
 * LogInThrottle keeps one growing wait per upper-cased name, and both logIn and authorize consult
 * it before reading any file. One session can be installed as the process-wide one.
 */
#include "shell/user_session.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "foundation/files/environment.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/letter_case.h"
#include "ui/user_rights.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

// Upper bound of the wait after repeated failures, in seconds.
constexpr long long kMaxWaitSeconds = 30;

// One number for comparing two timestamps: the date's days converted to milliseconds plus the
// count of its time of day. Only differences are used.
long long millisOf(const core::Timestamp& t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t.date().sysDays().time_since_epoch())
             .count() +
         t.timeOfDay().count();
}

// Throttle key: "ana" and "ANA" share one wait.
std::string keyOf(std::string_view name) {
  return core::upperLetters(name);
}

// Only spaces are trimmed, at both ends, before upper-casing: "  ana " gives "ANA"; tabs stay.
std::string trimmedName(std::string_view name) {
  size_t begin = 0, end = name.size();
  while (begin < end && name[begin] == ' ') ++begin;
  while (end > begin && name[end - 1] == ' ') --end;
  return core::upperLetters(name.substr(begin, end - begin));
}

// What the windows see of the logged-in user: a copy taken at log-in.
class SessionRights : public ui::UserRights {
 public:
  // Copies rights 1 to kRightsCount at log-in (index 0 stays false), so a later change to the
  // ZUser is not seen until the next log-in.
  explicit SessionRights(const ZUser& user) : name_(user.cName), level_(user.nLevel) {
    for (int i = 1; i <= kRightsCount; ++i) rights_[i] = user.ItemEnabled(i);
  }
  std::string userName() const override { return name_; }
  int level() const override { return level_; }
  bool isSupervisor() const override { return level_ == kLevelSupervisor; }
  // Rights out of range are refused rather than read past the array.
  bool itemEnabled(int right) const override { return right >= 1 && right <= kRightsCount && rights_[right]; }

 private:
  std::string name_;
  int level_;
  std::array<bool, kRightsCount + 1> rights_{};
};

// Set by install and cleared only by the destructor of that same session.
UserSession* installedSession = nullptr;

// Host name, prefixed with "account@" when the account is known; a failed gethostname leaves the
// host empty. Reading one byte less than the buffer keeps a terminating zero.
std::string defaultWorkstation() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  std::string text = host;
  const std::string account = foundation::ZNETGETUSER();
  if (!account.empty()) text = account + "@" + text;
  return text;
}

}  // namespace

// Rounds up to whole seconds: 1500 ms left gives 2, and a time already passed gives 0.
long long LogInThrottle::secondsToWait(std::string_view name) const {
  const auto it = states_.find(keyOf(name));
  if (it == states_.end() || it->second.failures == 0) return 0;
  const long long left = millisOf(it->second.nextTry) - millisOf(core::Clock::current().now());
  return left <= 0 ? 0 : (left + 999) / 1000;
}

// Failures stop counting at 16, and each one restarts the wait from now: 1, 2, 4, 8, 16, then 30
// seconds for every later failure.
void LogInThrottle::failed(std::string_view name) {
  State& state = states_[keyOf(name)];
  state.failures = std::min(state.failures + 1, 16);
  const long long wait = std::min(kMaxWaitSeconds, 1LL << (state.failures - 1));
  state.nextTry = core::Clock::current().now().addSeconds(wait);
}

// A success wipes the name's count, so the next failure waits 1 second again.
void LogInThrottle::succeeded(std::string_view name) {
  states_.erase(keyOf(name));
}

// Confirmation must match byte for byte; only then is the length checked, in UTF-8 characters
// after trailing spaces (never leading ones) are dropped. Empty text means accepted.
std::string newPasswordError(std::string_view password, std::string_view confirm) {
  if (password != confirm) return "La contraseña nueva y su confirmación no coinciden.";
  size_t end = password.size();
  while (end > 0 && password[end - 1] == ' ') --end;
  if (core::utf8Length(password.substr(0, end)) < kMinPasswordLength)
    return "La contraseña debe tener al menos " + std::to_string(kMinPasswordLength) + " caracteres.";
  return {};
}

UserSession::UserSession(UserFiles files) : workstation(defaultWorkstation()), files_(std::move(files)) {}

// Clears the installed pointer only when it is this session, then releases the user's lock.
UserSession::~UserSession() {
  if (installedSession == this) installedSession = nullptr;
  if (current_) logOut();
}

void UserSession::install(UserSession* session) {
  installedSession = session;
}

UserSession* UserSession::installed() {
  return installedSession;
}

bool UserSession::hasNoUsers() const {
  return files_.names().empty();
}

// Any sign of users in the company's folders or noted on this workstation, or any readable,
// damaged or altered file of the current version, blocks a new first supervisor. Older-version
// files that open do not block it.
bool UserSession::needsFirstSupervisor() const {
  // Any sign of users, in the company's folders or noted here, and the users folder was emptied.
  if (files_.hadUsers()) return false;
  for (const std::string& name : files_.names()) {
    ZUser user(files_);
    if (user.Open(name) && user.cVersion == kUserFileVersion) return false;
    // A damaged or altered file of the current version counts as one: nobody may start over past it.
    if (user.nStatus == -2 || user.nStatus == -3) return false;
  }
  return true;
}

// Only files that read and verify in the current version count; an older-version supervisor
// vouches for nothing.
bool UserSession::signedSupervisorExists() const {
  for (const std::string& name : files_.names()) {
    ZUser user(files_);
    if (user.Open(name) && user.cVersion == kUserFileVersion && user.UsrSupervisor()) return true;
  }
  return false;
}

// Empty text when the folder still has user files or the company never had users. A damaged note
// on this workstation gets the advice to delete it when the company is new; any other sign gets
// only the restore instructions.
std::string UserSession::missingUsersMessage() const {
  if (!files_.names().empty()) return {};
  const std::string folder = files_.usersFolder.string();
  // What brings the users back without a user logged in (a restore needs a supervisor).
  const std::string putBack =
      "copie a esa carpeta los archivos de la carpeta Usuarios de su respaldo más reciente (los *.AcZ y "
      "Usuarios.reg) y abra el programa de nuevo.";
  const UserFiles::UsersSign sign = files_.usersSign();
  if (sign == UserFiles::UsersSign::None) return {};
  if (sign == UserFiles::UsersSign::NoteDamaged)
    return "La carpeta de usuarios de la empresa está vacía:\r\n" + folder +
           "\r\nEsta estación no puede saber si la empresa tuvo usuarios: su anotación de las empresas "
           "con usuarios (" +
           files_.seenNoteFile().string() +
           ") está dañada o fue modificada.\r\nSi la empresa es nueva, borre ese archivo y abra el programa "
           "de nuevo para crear su primer supervisor. Si tuvo usuarios, " +
           putBack;
  return "La empresa ya tuvo usuarios y sus archivos no están en la carpeta de usuarios:\r\n" + folder +
         "\r\nNo se ofrece crear un primer supervisor. Para recuperarlos, " + putBack;
}

// The event goes to the debug log and to Bitacora.txt in the users folder; a failure to write the
// latter is only logged, so callers never see it.
void UserSession::logCompanyEvent(const std::string& what) const {
  const std::string line = what + " (terminal " + workstation + ")";
  foundation::LOGDEBUG(line);
  try {
    foundation::zBitacora("Bitacora.txt", files_.usersFolder).Action(core::Value(line));
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Bitácora: " + e.description());
  }
}

// Checks again that the company is new, so this cannot add a supervisor once users exist. An empty
// name becomes "SUPERVISOR"; the name is checked before the password, and the user is saved with
// every right and supervisor level. Empty text on success.
std::string UserSession::createFirstSupervisor(std::string_view name, std::string_view password,
                                               std::string_view confirm) {
  if (!needsFirstSupervisor()) {
    logCompanyEvent("Primer supervisor negado: la empresa ya tiene o tuvo usuarios");
    return "La empresa ya tiene o tuvo usuarios: el primer supervisor sólo se crea en una empresa nueva.";
  }
  const std::string wanted = trimmedName(name.empty() ? std::string_view("SUPERVISOR") : name);
  if (std::string error = userNameError(wanted); !error.empty()) return error;
  if (std::string error = newPasswordError(password, confirm); !error.empty()) return error;
  ZUser user(files_);
  user.Reset(wanted);
  user.nLevel = kLevelSupervisor;
  user.OptionsEnable();
  user.SetPassword(password);
  try {
    user.Save();
  } catch (const core::Error& e) {
    return e.description();
  }
  logCompanyEvent("Primer supervisor creado: " + wanted);
  return {};
}

std::optional<UserCheck> UserSession::throttled(const std::string& name) const {
  const long long wait = throttle_.secondsToWait(name);
  if (wait == 0) return std::nullopt;
  return UserCheck{false,
                   "Demasiados intentos fallidos. Espere " + std::to_string(wait) +
                       (wait == 1 ? " segundo" : " segundos") + " antes de reintentar.",
                   0};
}

// The throttle is raised before the line is written; an onFailure handler replaces the debug log.
void UserSession::recordFailure(std::string_view what, std::string_view name) {
  throttle_.failed(name);
  const std::string line = std::string(what) + ": usuario " + std::string(name) + ", terminal " +
                           workstation + ", " + core::Clock::current().now().toIso();
  if (onFailure) {
    onFailure(line);
  } else {
    foundation::ZLOGDEBUG({core::Value(line)});
  }
}

// Order matters: throttle, read, lock, password, version, then install. A refused password
// releases the lock taken for it, and an unknown name is counted as a failure just like a wrong
// password.
UserCheck UserSession::logIn(std::string_view typedName, std::string_view password) {
  const std::string name = trimmedName(typedName);
  if (auto wait = throttled(name)) return *wait;
  const UserCheck wrong{false, "La Clave de Acceso no Coincide con el Usuario.\r\nVerifique y Reintente", 0};

  // Logging in again as the current user (the user-change window) keeps the lock already held.
  const bool same = current_ && current_->cName == name;
  auto user = std::make_unique<ZUser>(files_);
  if (!user->Open(name)) {
    if (user->nStatus == -1) {
      // An unknown name is answered as a wrong password, so names cannot be probed.
      recordFailure("Ingreso fallido", name);
      return wrong;
    }
    // Damaged, altered or unreadable files report their own status and message and are not counted
    // by the throttle.
    return UserCheck{false, user->cError, user->nStatus};
  }
  // Another workstation holding the user's presence refuses the log-in with kStatusInUse.
  if (!same && !user->Lock()) return UserCheck{false, user->cError, user->nStatus};
  // An unreadable or missing password releases the lock and is not counted as a failure: no typed
  // text could ever match.
  if (user->passwordKind() == ZUser::Password::LegacyCipher ||
      user->passwordKind() == ZUser::Password::None) {
    user->Close();
    return UserCheck{false,
                     "La contraseña del usuario " + name +
                         " no se puede leer en esta versión.\r\nUn supervisor debe asignarle una contraseña "
                         "nueva en Control de Usuarios.",
                     0};
  }
  if (!user->PassWOk(password)) {
    user->Close();
    recordFailure("Ingreso fallido", name);
    return wrong;
  }
  // The wait is cleared as soon as the password matches, even when the conversion below is then
  // refused.
  throttle_.succeeded(name);
  // With a signed supervisor, an older file needs an approver's name from approveConversion;
  // without one, the user enters at level 1 with every right refused and the file stays as it is.
  if (user->cVersion != kUserFileVersion) {
    if (signedSupervisorExists()) {
      const std::string approver =
          approveConversion ? approveConversion("El usuario " + name +
                                                " es de una versión anterior del programa.\r\nUn supervisor "
                                                "debe autorizar su conversión.")
                            : std::string();
      if (approver.empty()) {
        user->Close();
        foundation::LOGDEBUG("Usuario " + name +
                             " de una versión anterior: ingreso negado sin autorización.");
        return UserCheck{false,
                         "El usuario " + name +
                             " es de una versión anterior del programa.\r\nUn supervisor debe autorizar su "
                             "conversión.",
                         0};
      }
      // Rewritten in the current version, signed: the plain password leaves the file.
      try {
        // A failed conversion is only logged: the user still logs in with the file's level and
        // rights.
        user->Save();
        foundation::LOGDEBUG("Usuario " + name + " convertido de una versión anterior; autorizó " + approver +
                             ".");
      } catch (const core::Error& e) {
        foundation::LOGDEBUG("No se pudo convertir el archivo del usuario " + name + ": " + e.description());
      }
    } else {
      // Nobody can vouch for the level and rights the file claims: the lowest until a supervisor exists.
      user->nLevel = 1;
      user->OptionsDisable();
      foundation::LOGDEBUG(
          "Usuario " + name +
          " de una versión anterior: ingresa con el nivel más bajo y sin derechos hasta que un "
          "supervisor lo autorice.");
    }
  }
  if (same) {
    // The lock stays with the object that holds it.
    current_->copyFrom(*user);
  } else {
    // The previous user's presence lock is released before the new object takes over.
    if (current_) current_->Close();
    current_ = std::move(user);
  }
  started();
  return UserCheck{true, {}, 0};
}

// The record and journal writes may fail without stopping the log-in. The rights are installed
// before the company is noted, and only a current-version user leaves the workstation note and the
// company marks.
void UserSession::started() {
  current_->cNetName = foundation::ZNETGETUSER();
  current_->cLocalIP = foundation::ZGETLOCALIP();
  try {
    writeLogInRecord(*current_);
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("No se pudo escribir el registro de ingreso: " + e.description());
  }
  try {
    foundation::zBitacora(current_->cName, files_.usersFolder).Action(core::Value("Ingresando"));
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("Bitácora: " + e.description());
  }
  rights_ = std::make_shared<SessionRights>(*current_);
  ui::installUserRights(rights_);
  // A workstation that saw the company's users remembers it had them, whatever the folder holds later.
  if (current_->cVersion == kUserFileVersion) {
    try {
      files_.noteUsers();
    } catch (const core::Error& e) {
      foundation::LOGDEBUG("No se pudo anotar la empresa junto a la llave: " + e.description());
    }
    // So does the company, for the workstations that did not see them (a company of an earlier version).
    files_.markUsers();
  }
}

// The name is taken before logOut drops the current user; no password is asked. The files are
// switched even when the move fails, which leaves the session with no user.
UserCheck UserSession::moveTo(UserFiles files, std::string_view wanted) {
  const std::string name = !wanted.empty() ? trimmedName(wanted) : current_ ? current_->cName : std::string();
  logOut();
  files_ = std::move(files);
  if (name.empty()) return UserCheck{false, "No hay un usuario en sesión.", 0};
  auto user = std::make_unique<ZUser>(files_);
  if (!user->Open(name))
    return UserCheck{false, "El usuario " + name + " no está registrado en esta empresa.", user->nStatus};
  if (user->passwordKind() == ZUser::Password::LegacyCipher || user->passwordKind() == ZUser::Password::None)
    return UserCheck{false, "El usuario " + name + " no tiene una contraseña válida en esta empresa.", 0};
  if (!user->Lock()) return UserCheck{false, user->cError, user->nStatus};
  current_ = std::move(user);
  started();
  return UserCheck{true, {}, 0};
}

// Another session's rights, installed later, are left in place.
void UserSession::logOut() {
  // Only the rights this session installed are withdrawn.
  if (rights_ && ui::currentUserRights() == rights_) ui::installUserRights(nullptr);
  rights_.reset();
  if (current_) current_->Close();
  current_.reset();
}

// The file read and the password are checked as one, so an unknown name and a wrong password get
// the same refusal. No lock is taken.
UserCheck UserSession::authorize(std::string_view typedName, std::string_view password, int item) {
  const std::string name = trimmedName(typedName);
  if (auto wait = throttled(name)) return *wait;
  // One answer for every failure: nothing tells whether the name exists or holds the right.
  const UserCheck refused{false, "Usuario o clave no válidos para autorizar.", 0};
  ZUser user(files_);
  const bool read = user.Open(name);
  const bool passes = read && user.PassWOk(password);
  if (!passes) {
    recordFailure("Autorización fallida", name);
    return refused;
  }
  throttle_.succeeded(name);
  // A file of an older version carries no signature: its rights approve nothing.
  if (user.cVersion != kUserFileVersion || !user.ItemEnabled(item) || (current_ && current_->cName == name)) {
    recordFailure("Autorización negada", name);
    return refused;
  }
  return UserCheck{true, {}, 0};
}

// Seven CRLF lines in CP1252: date, time, the three assignments each followed by a comma, the
// workstation and "IP". Nothing is written without a temp folder; a write failure throws and
// started only logs it.
void UserSession::writeLogInRecord(const ZUser& user) const {
  if (files_.tempFolder.empty()) return;
  std::error_code ec;
  fs::create_directories(files_.tempFolder, ec);
  const core::Timestamp now = core::Clock::current().now();
  // Where the user is, for the lists of who is connected: the remote desktop's client, else this
  // machine and its address.
  const char* client = std::getenv("CLIENTNAME");
  // The remote desktop's client name is used when set; otherwise the host name followed by the
  // local address.
  std::string workstation = client ? client : "";
  if (workstation.empty()) {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) == 0) workstation = host;
    if (!user.cLocalIP.empty()) workstation += (workstation.empty() ? "" : " ") + user.cLocalIP;
  }
  std::string text;
  for (const std::string& line : {now.date().toString(), now.timeText(), user.cAlmacen + ",", user.cVendedor + ",",
                                  user.cCajero + ",", workstation, std::string("IP")})
    text += line + "\r\n";
  core::replaceFileDurably(files_.tempFolder / (user.cName + ".uzr"), core::utf8ToCp1252(text, "registro"));
}

}  // namespace noravik::shell
