#pragma once

#include <string>

#include "shell/workgroup.h"
#include "user_fixture.h"

namespace noravik::shell::testing {

// A workstation of a test: the system, data and users folders of `users`, the user and this
// workstation's id and address.
inline WorkgroupStation testStation(const UsersFolder& users, const std::string& user, const std::string& id,
                                    const std::string& ip, bool supervisor = false) {
  WorkgroupStation s;
  s.systemFolder = users.dir / "Sistema";
  s.dataFolder = users.dir / "Datos";
  s.users = users.files;
  s.user = user;
  s.supervisor = supervisor;
  s.workstation = id;
  s.netName = "caja";
  s.localIp = ip;
  return s;
}

}  // namespace noravik::shell::testing
