#include "ui/user_rights.h"

#include <mutex>

#include "foundation/logs/debug.h"

namespace noravik::ui {

namespace {
std::mutex rightsMutex;
std::shared_ptr<const UserRights> installedRights;
}  // namespace

void installUserRights(std::shared_ptr<const UserRights> rights) {
  std::lock_guard lock(rightsMutex);
  installedRights = std::move(rights);
}

std::shared_ptr<const UserRights> currentUserRights() {
  std::lock_guard lock(rightsMutex);
  return installedRights;
}

bool rightGranted(int right) {
  const auto rights = currentUserRights();
  if (!rights) return false;
  try {
    return rights->itemEnabled(right);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error al consultar el derecho ") + std::to_string(right) + ": " +
                         e.what());
    return false;
  }
}

bool currentUserIsSupervisor() {
  const auto rights = currentUserRights();
  if (!rights) return false;
  try {
    return rights->isSupervisor();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error al consultar el nivel del usuario: ") + e.what());
    return false;
  }
}

}  // namespace noravik::ui
