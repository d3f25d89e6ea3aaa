#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/date.h"
#include "shell/user_file.h"
#include "ui/user_rights.h"

namespace noravik::shell {

// Slows down guessing: after a failed log-in or authorisation of a name, the next try of that name
// waits 1 s, then 2, 4, 8, 16 and at most 30 s; a success starts over. Time comes from core::Clock.
class LogInThrottle {
 public:
  // Whole seconds the name must still wait before it may be tried (0: it may be tried now).
  long long secondsToWait(std::string_view name) const;
  void failed(std::string_view name);
  void succeeded(std::string_view name);

 private:
  struct State {
    int failures = 0;
    core::Timestamp nextTry;
  };
  std::map<std::string, State> states_;
};

// The answer of a log-in or an authorisation: ok, or the message to show.
struct UserCheck {
  bool ok = false;
  std::string message;
  int status = 0;  // kStatusInUse when the user is logged in elsewhere
};

// The logged-in user of this workstation: log-in, user change and log-out, the presence lock, the
// rights the windows ask, and the authorisations other users give. The program has one (the shell
// creates it at start-up and installs it); tests make their own.
class UserSession {
 public:
  explicit UserSession(UserFiles files);
  ~UserSession();

  const UserFiles& files() const { return files_; }
  LogInThrottle& throttle() { return throttle_; }
  // Where failed log-ins and authorisations are recorded (user, workstation, time); the debug log
  // unless replaced.
  std::function<void(const std::string& line)> onFailure;
  // The workstation's name as the failure records give it.
  std::string workstation;

  // True when the users folder holds no user file yet.
  bool hasNoUsers() const;
  // True while no user file of the current (signed) version exists and nothing says the company ever
  // had one (UserFiles::usersSign): a new company on any workstation, moved or not, or one whose users
  // all come from an older version of the program. The first supervisor is created then. Moving the
  // user files aside does not make a company new again.
  bool needsFirstSupervisor() const;
  // The users folder is empty and something says the company had signed users (or this workstation
  // cannot tell): the reason no first supervisor is offered and what brings the users back, to show;
  // empty text otherwise.
  std::string missingUsersMessage() const;
  // Writes `what` to the company's action log (and the debug log) with this workstation's name: the
  // first supervisor's offer and what came of it.
  void logCompanyEvent(const std::string& what) const;
  // A supervisor whose file is of the current (signed) version exists.
  bool signedSupervisorExists() const;
  // Asks for the approval of a supervisor to convert the file of an older version of the program
  // (`question` says whose): the approving user's name, empty when nobody approved. Without it such a
  // file cannot be converted while a signed supervisor exists.
  std::function<std::string(const std::string& question)> approveConversion;
  // The first supervisor: refused once a user of the current version exists. The password is asked
  // twice and has at least 8 characters. Empty text when created, else the message.
  std::string createFirstSupervisor(std::string_view name, std::string_view password,
                                    std::string_view confirm);

  // Logs `name` in with `password`. On success the user is the current one, the presence lock is
  // held, the log-in record and the action log are written, and the user's rights are installed for
  // the windows. Logging in as the current user again only checks the password.
  // A file of an older version carries no signature, so its level and rights are not trusted: while a
  // signed supervisor exists it is converted (rewritten signed, as it is) only with that supervisor's
  // approval and refused without it; while none exists the user comes in at the lowest level with no
  // rights and the file stays as it is. Each case is written to the debug log.
  UserCheck logIn(std::string_view name, std::string_view password);
  // Releases the current user (exit or before another log-in) and withdraws the rights.
  void logOut();
  // The company changed: the presence lock and the rights taken in the old users folder are released
  // and the session works on `files` from now on. The same user goes on when the new folder holds his
  // file and no other workstation holds it (level and rights come from that file); otherwise nobody is
  // logged in and the answer says why. `name` names the user to go on with when it is not the current
  // one (going back after a failed switch).
  UserCheck moveTo(UserFiles files, std::string_view name = {});
  // The logged-in user, or null.
  const ZUser* current() const { return current_.get(); }

  // Another user approves one action that needs right `item`: the name, the password and the right
  // are checked together and any failure gives one message. The approver's file is read without
  // taking the presence lock, so a supervisor logged in elsewhere may approve; the current user may
  // not approve his own action.
  UserCheck authorize(std::string_view name, std::string_view password, int item);

  // The session the program's windows use.
  static void install(UserSession* session);
  static UserSession* installed();

 private:
  void recordFailure(std::string_view what, std::string_view name);
  void writeLogInRecord(const ZUser& user) const;
  // The log-in record, the action log and the rights of the user just made current.
  void started();
  std::optional<UserCheck> throttled(const std::string& name) const;

  UserFiles files_;
  LogInThrottle throttle_;
  std::unique_ptr<ZUser> current_;
  std::shared_ptr<const ui::UserRights> rights_;
};

// Minimum length of a new password.
inline constexpr size_t kMinPasswordLength = 8;
// Why a new password cannot be used (too short, confirmation differs): empty text when it can.
std::string newPasswordError(std::string_view password, std::string_view confirm);

}  // namespace noravik::shell
