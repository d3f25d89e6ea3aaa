#include "shell/user_session.h"

#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "ui/user_rights.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

using testing::UsersFolder;

TEST(LogIn, WrongPasswordsWaitDoublingAndEachIsLogged) {
  UsersFolder users;
  users.addUser("CAJA", 1, {4}, "Secreta.2024");
  core::FixedClock clock(core::Timestamp(2026, 12, 14, 9, 0, 0));
  core::ScopedClock scoped(clock);
  UserSession session(users.files);
  session.workstation = "caja@mostrador";
  std::vector<std::string> logged;
  session.onFailure = [&](const std::string& line) { logged.push_back(line); };

  for (int wait : {1, 2, 4, 8, 16}) {
    const UserCheck wrong = session.logIn("CAJA", "otra-clave");
    EXPECT_EQ(wrong.message, "La Clave de Acceso no Coincide con el Usuario.\r\nVerifique y Reintente");
    // Until the wait is over even the right password is not tried.
    const UserCheck early = session.logIn("CAJA", "Secreta.2024");
    EXPECT_FALSE(early.ok);
    EXPECT_NE(early.message.find("Espere " + std::to_string(wait) + " segundo"), std::string::npos)
        << early.message;
    clock.set(clock.now().addSeconds(wait - 1));
    EXPECT_FALSE(session.logIn("CAJA", "Secreta.2024").ok);
    clock.set(clock.now().addSeconds(1));
  }
  ASSERT_EQ(logged.size(), 5u);
  EXPECT_EQ(logged[0], "Ingreso fallido: usuario CAJA, terminal caja@mostrador, 2026-12-14T09:00:00");
  EXPECT_EQ(ZUSERLOGGED(users.files), 0);  // failed tries leave no presence

  ASSERT_TRUE(session.logIn("CAJA", "Secreta.2024").ok);
  EXPECT_TRUE(ui::rightGranted(4));
  EXPECT_FALSE(ui::rightGranted(5));
  EXPECT_EQ(ui::currentUserRights()->userName(), "CAJA");
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);
  session.logOut();
  EXPECT_FALSE(ui::rightGranted(4));
  EXPECT_EQ(ZUSERLOGGED(users.files), 0);

  // The wait stops growing at 30 s.
  LogInThrottle throttle;
  for (int i = 0; i < 8; ++i) throttle.failed("X");
  EXPECT_EQ(throttle.secondsToWait("x"), 30);
}

TEST(LogIn, UnknownNameAnswersAsAWrongPasswordAndRecordsAreWritten) {
  UsersFolder users;
  users.addUser("CAJA", 1, {}, "Secreta.2024", "V01", "C02");
  UserSession session(users.files);
  session.onFailure = [](const std::string&) {};
  EXPECT_EQ(session.logIn("NADIE", "Secreta.2024").message,
            "La Clave de Acceso no Coincide con el Usuario.\r\nVerifique y Reintente");
  ASSERT_TRUE(session.logIn(" caja ", "Secreta.2024").ok);
  EXPECT_EQ(session.current()->cName, "CAJA");
  const std::string record = noravik::testing::readFile(users.files.tempFolder / "CAJA.uzr");
  EXPECT_NE(record.find("\r\nV01,\r\nC02,\r\n"), std::string::npos);
  EXPECT_TRUE(record.ends_with("IP\r\n"));
  // Logging in again as the same user (user change) keeps the presence it holds; changing to another
  // user hands it over.
  EXPECT_TRUE(session.logIn("CAJA", "Secreta.2024").ok);
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);
  users.addUser("JEFE", 2, {7}, "Gerencia.1");
  ASSERT_TRUE(session.logIn("JEFE", "Gerencia.1").ok);
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);
  EXPECT_FALSE(userLoggedIn(users.files, "CAJA"));
  EXPECT_TRUE(ui::rightGranted(7));
}

TEST(Authorize, NameRightAndPasswordAreCheckedTogether) {
  UsersFolder users;
  users.addUser("SUPER", 5, {266}, "Supervisa.1");
  users.addUser("GERENTE", 2, {10}, "Gerencia.1");
  users.addUser("CAJA", 1, {266}, "Secreta.2024");
  // The supervisor is logged in at another workstation.
  UserSession elsewhere(users.files);
  ASSERT_TRUE(elsewhere.logIn("SUPER", "Supervisa.1").ok);

  UserSession session(users.files);
  session.onFailure = [](const std::string&) {};
  ASSERT_TRUE(session.logIn("CAJA", "Secreta.2024").ok);
  const std::string refused = "Usuario o clave no válidos para autorizar.";
  struct Case {
    const char* name;
    const char* password;
    bool ok;
  };
  const Case cases[] = {
      {"SUPER", "Supervisa.1", true},    // holds the right, logged in elsewhere
      {"GERENTE", "Gerencia.1", false},  // right refused
      {"CAJA", "Secreta.2024", false},   // the current user himself
      {"SUPER", "mala", false},          // wrong password
      {"NADIE", "Supervisa.1", false},   // no such user
  };
  core::FixedClock clock(core::Timestamp(2026, 12, 14, 9, 0, 0));
  core::ScopedClock scoped(clock);
  for (const Case& c : cases) {
    clock.set(clock.now().addSeconds(60));  // past any wait of an earlier case
    const UserCheck check = session.authorize(c.name, c.password, 266);
    EXPECT_EQ(check.ok, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(check.message, refused) << c.name;
    }
  }
  EXPECT_EQ(ZUSERLOGGED(users.files), 2);  // the authorisation took no presence
}

TEST(FirstSupervisor, CreatedOnlyInAnEmptyFolderWithAConfirmedPassword) {
  UsersFolder users;
  // The company's data folder, where it keeps the sign that it had users.
  users.files.markFolders = {users.dir / "Datos"};
  std::filesystem::create_directories(users.dir / "Datos");
  UserSession session(users.files);
  EXPECT_TRUE(session.hasNoUsers());
  // A users folder emptied on the share, the sign of its users left in the data folder.
  noravik::testing::writeFile(users.dir / "Datos" / "ConUsuarios.qvd", "");
  EXPECT_FALSE(session.needsFirstSupervisor());
  EXPECT_FALSE(session.createFirstSupervisor("SUPERVISOR", "Larga.2024", "Larga.2024").empty());
  // Without any sign, the company is a new one, on any workstation.
  std::filesystem::remove(users.dir / "Datos" / "ConUsuarios.qvd");
  EXPECT_TRUE(session.needsFirstSupervisor());
  EXPECT_EQ(session.createFirstSupervisor("SUPERVISOR", "corta", "corta"),
            "La contraseña debe tener al menos 8 caracteres.");
  EXPECT_EQ(session.createFirstSupervisor("SUPERVISOR", "Larga.2024", "Larga.2024 "),
            "La contraseña nueva y su confirmación no coinciden.");
  EXPECT_FALSE(session.createFirstSupervisor("../X", "Larga.2024", "Larga.2024").empty());
  EXPECT_TRUE(session.hasNoUsers());
  ASSERT_EQ(session.createFirstSupervisor("", "Larga.2024", "Larga.2024"), "");

  EXPECT_TRUE(std::filesystem::exists(users.dir / "Datos" / "ConUsuarios.qvd")) << "the sign is left";
  ZUser user(users.files);
  ASSERT_TRUE(user.Open("SUPERVISOR"));
  EXPECT_TRUE(user.UsrSupervisor());
  EXPECT_TRUE(user.ItemEnabled(1) && user.ItemEnabled(258) && user.ItemEnabled(300));
  EXPECT_FALSE(session.createFirstSupervisor("OTRO", "Larga.2024", "Larga.2024").empty());
  EXPECT_TRUE(session.logIn("SUPERVISOR", "Larga.2024").ok);
}

}  // namespace
}  // namespace noravik::shell
