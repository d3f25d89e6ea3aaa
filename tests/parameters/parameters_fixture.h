/*
 * Shared test support for the parameter pages. TestRights and ScopedUser install a fake logged-in
 * user for a scope. CompanyTest builds a company folder tree in a temporary directory and points
 * app data at it. answerAll answers every message box with one option, and shown strips the line
 * ends a box's text carries.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "ui/user_rights.h"

namespace noravik::parameters::testing {

namespace fs = std::filesystem;

// Supervisors report level 5 and others level 2; a right is enabled only if it is in the given
// set.
class TestRights : public ui::UserRights {
 public:
  TestRights(std::string name, bool supervisor, std::set<int> rights)
      : name_(std::move(name)), supervisor_(supervisor), rights_(std::move(rights)) {}
  std::string userName() const override { return name_; }
  int level() const override { return supervisor_ ? 5 : 2; }
  bool isSupervisor() const override { return supervisor_; }
  bool itemEnabled(int right) const override { return rights_.count(right) > 0; }

 private:
  std::string name_;
  bool supervisor_;
  std::set<int> rights_;
};

// Logs a test user in for its lifetime.
struct ScopedUser {
  ScopedUser(std::string name, bool supervisor, std::set<int> rights = {}) {
    ui::installUserRights(std::make_shared<TestRights>(std::move(name), supervisor, std::move(rights)));
  }
  // Uninstalls the user, so the next test starts with nobody logged in.
  ~ScopedUser() { ui::installUserRights(nullptr); }
};

// A company's folder tree in the settings, with a cash table in its data folder.
class CompanyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    // Clears app data so values set by an earlier test do not leak into this one.
    foundation::resetAppData();
    for (const char* f :
         {"Datos", "XML", "PDF", "Imagenes", "Formatos", "Drivers", "Usuarios", "SAT", "Temp"}) {
      fs::create_directories(root() / f);
      // Each DIR_ value ends with "/" because callers append file names directly.
      foundation::ZSETAPPDATA(std::string("DIR_") + f, core::Value((root() / f).string() + "/"));
    }
    foundation::ZSETAPPDATA("Dir_Sistema", core::Value(root().string() + "/"));
    // Tests compare the INI byte for byte against this text to prove a page wrote nothing.
    noravik::testing::writeFile(root() / "Noravik.Ini", "[CONFIG]\r\nNombre=Prueba\r\n");
  }

  fs::path root() const { return dir.path() / "empresa"; }
  fs::path datos() const { return root() / "Datos"; }

  noravik::testing::TempDir dir;
};

// Tests keep the returned object in a local for the test's length and read asked() from it.
inline foundation::ScopedMsgAnswers answerAll(int option) {
  return foundation::ScopedMsgAnswers::answering([option](const foundation::MsgRequest&) {
    foundation::MsgAnswer answer;
    answer.option = option;
    return answer;
  });
}

// A box's text without the line end the boxes add.
inline std::string shown(const foundation::MsgRequest& request) {
  std::string text = request.text;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

}  // namespace noravik::parameters::testing
