#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <memory>
#include <string>
#include <vector>

#include "platform/crypto/secret_store.h"
#include "shell/user_file.h"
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
