#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/crypto/secret_store.h"
#include "shell/user_file.h"
#include "shell/user_session.h"
#include "test_support.h"

namespace noravik::shell::testing {

// A users folder, a temporary folder and an installation key of their own.
struct UsersFolder {
  noravik::testing::TempDir dir;
  UserFiles files;

  UsersFolder() {
    files.usersFolder = dir / "Usuarios";
    files.tempFolder = dir / "Temp";
    files.secrets = std::make_shared<crypto::SecretStore>(dir / "llave" / "installation.key");
    std::filesystem::create_directories(files.usersFolder);
  }

  // Saves a user with the given level, granted rights and password.
  void addUser(const std::string& name, int level, const std::vector<int>& rights,
               const std::string& password, const std::string& seller = {},
               const std::string& cashier = {}) const {
    ZUser user(files);
    user.Reset(name);
    user.nLevel = level;
    for (int r : rights) user.ItemSet(r, true);
    user.cVendedor = seller;
    user.cCajero = cashier;
    if (!password.empty()) user.SetPassword(password);
    user.Save();
  }

  std::filesystem::path fileOf(const std::string& name) const { return files.fileOf(name); }
};

// Another workstation: a child process logged in as `name`, answered once its log-in holds, that waits
// until it is killed. Empty when the child could not log in.
inline std::optional<pid_t> spawnLoggedIn(const UsersFolder& users, const std::string& name,
                                          const std::string& password) {
  int ready[2];
  if (::pipe(ready) != 0) return std::nullopt;
  const pid_t pid = noravik::testing::spawn([&] {
    UserSession session(users.files);
    if (!session.logIn(name, password).ok) throw std::runtime_error("log-in failed");
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) throw std::runtime_error("pipe");
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char byte = 0;
  const bool up = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  if (!up) {
    noravik::testing::waitExit(pid);
    return std::nullopt;
  }
  return pid;
}

// The independent reader of the user file layout.
inline QJsonObject readWithTool(const std::filesystem::path& file) {
  const auto result = noravik::testing::runCommand(
      {noravik::testing::systemPython(), NORAVIK_USER_FILE_TOOL, "read", file.string()});
  if (result.exitCode != 0) return QJsonObject{{"error", QString::fromStdString(result.output)}};
  return QJsonDocument::fromJson(QByteArray::fromStdString(result.output)).object();
}

inline int writeOldWithTool(const std::filesystem::path& file, const std::string& password, int level,
                            const std::string& rights, const std::string& version = "3.1") {
  return noravik::testing::runCommand({noravik::testing::systemPython(), NORAVIK_USER_FILE_TOOL, "write31",
                                       file.string(), password, std::to_string(level), rights, "V01", "C02",
                                       version})
      .exitCode;
}

}  // namespace noravik::shell::testing
