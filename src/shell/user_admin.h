#pragma once

#include <string>
#include <string_view>

#include "shell/user_file.h"

namespace noravik::shell {

// What the logged-in user may do to other users' files, and doing it. Every operation answers an
// empty text when done, else the message that says why not. The rules: only a user with the right to
// manage users (or a supervisor) manages them; only a supervisor makes, edits, duplicates or deletes
// users of the supervisor level or grants a right he lacks himself; nobody edits or deletes his own
// user; a name already taken is never overwritten; a logged-in user is neither edited nor deleted;
// the last supervisor stays.
class UserAdmin {
 public:
  explicit UserAdmin(const ZUser& actor) : actor_(actor) {}

  std::string mayManage() const;
  // Writes `user` (its name, level, rights, assignments and password). `isNew`: the name must be
  // free and a password set.
  std::string saveUser(ZUser& user, bool isNew) const;
  // A new user `newName` with the level, rights, assignments and password of `source`.
  std::string duplicateUser(std::string_view source, std::string_view newName) const;
  std::string deleteUser(std::string_view name) const;
  // Whether changing `target`'s password asks for the current one: a supervisor changing another
  // user's does not.
  bool needsCurrentPassword(std::string_view target) const;
  // Users of the supervisor level whose files can be read.
  int supervisorCount() const;

 private:
  std::string grantsBeyondActor(const ZUser& before, const ZUser& after) const;
  const ZUser& actor_;
};

}  // namespace noravik::shell
