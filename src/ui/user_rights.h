#pragma once

#include <memory>
#include <string>
#include <string_view>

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

// A right is the one tick the users window shows for it. With no rights installed, or when the answer
// cannot be had, every check denies.
bool rightGranted(int right);
bool currentUserIsSupervisor();

// The captions of the rights as the users window's tree shows them (the main window registers its
// menu, tool bar and extra rows); a right already named keeps its first caption.
void nameRight(int right, const std::string& caption);
// The caption of a right, or empty text when none was registered.
std::string rightCaption(int right);
// What a refused action tells: which right is missing, by its caption and number, and that a
// supervisor grants it in "Control de Usuarios". `needsSupervisor`: the action is also kept to the
// supervisor level, which the message names when the user lacks it.
// `first` is the message's first line.
std::string missingRightMessage(int right, bool needsSupervisor = false,
                                std::string_view first = "No tiene derecho para usar esta opción.");

}  // namespace noravik::ui
