#pragma once

#include <memory>
#include <string>

namespace noravik::ui {

// What the logged-in user may do. The shell installs one at log-in and at every user change; the
// windows ask through the functions below when an action runs, not only when a menu is drawn.
class UserRights {
 public:
  virtual ~UserRights() = default;
  virtual std::string userName() const = 0;
  virtual int level() const = 0;                  // 1 to 5
  virtual bool isSupervisor() const = 0;          // level 5
  virtual bool itemEnabled(int right) const = 0;  // rights 1 to 300
};

// Replaces the installed rights; nullptr removes them (log-out).
void installUserRights(std::shared_ptr<const UserRights> rights);
std::shared_ptr<const UserRights> currentUserRights();

// With no rights installed, or when the answer cannot be had, every check denies.
bool rightGranted(int right);
bool currentUserIsSupervisor();

}  // namespace noravik::ui
