#include "shell/user_file.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <functional>
#include <map>

#include "child_process.h"
#include "platform/core/letter_case.h"
#include "shell/rights_tree.h"
#include "shell/user_session.h"
#include "user_fixture.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using testing::readWithTool;
using testing::UsersFolder;
using testing::writeOldWithTool;

std::vector<int> rightsOf(const QJsonObject& json) {
  std::vector<int> out;
  for (const auto& v : json["rights"].toArray()) out.push_back(v.toInt());
  return out;
}

TEST(UserFile, IndependentReaderSeesExactlyWhatWasSavedAndNoPassword) {
  UsersFolder users;
  users.addUser("CAJA1", 2, {3, 258}, "Secreta.2024", "V01", "C02");
  users.addUser("CAJA2", 2, {}, "Secreta.2024");

  const QJsonObject one = readWithTool(users.fileOf("CAJA1"));
  ASSERT_FALSE(one.contains("error")) << one["error"].toString().toStdString();
  EXPECT_EQ(one["version"].toString(), "4.0");
  EXPECT_EQ(one["level"].toInt(), 2);
  EXPECT_EQ(one["count"].toInt(), 300);
  EXPECT_EQ(rightsOf(one), (std::vector<int>{3, 258, 299, 300}));  // and the numbering's marks
  EXPECT_EQ(one["seller"].toString(), "V01");
  EXPECT_EQ(one["cashier"].toString(), "C02");
  EXPECT_EQ(one["end"].toInt(), one["size"].toInt());
  const int p = one["password"].toString().size();
  EXPECT_EQ(one["size"].toInt(), 78 + 2 + p + 2 + 2 + 300 + (2 + 1) + (2 + 4) + (2 + 4) + 2 + 32);

  // The password, in any letter case, is nowhere in the file.
  const std::string bytes = core::asciiUpper(noravik::testing::readFile(users.fileOf("CAJA1")));
  EXPECT_EQ(bytes.find("SECRETA"), std::string::npos);

  // One password, two users: different salt and hash.
  const QJsonObject two = readWithTool(users.fileOf("CAJA2"));
  const QStringList a = one["password"].toString().split('$'), b = two["password"].toString().split('$');
  ASSERT_EQ(a.size(), 5);
  EXPECT_EQ(a[1], "scrypt");
  EXPECT_NE(a[3], b[3]);
  EXPECT_NE(a[4], b[4]);

  ZUser read(users.files);
  ASSERT_TRUE(read.Open("caja1")) << read.cError;
  EXPECT_EQ(read.nLevel, 2);
  EXPECT_TRUE(read.ItemEnabled(258));
  EXPECT_FALSE(read.ItemEnabled(257));
  EXPECT_EQ(read.cVendedor, "V01");
  EXPECT_TRUE(read.PassWOk("Secreta.2024"));
  EXPECT_TRUE(read.PassWOk("Secreta.2024  "));  // trailing blanks are trimmed
  EXPECT_FALSE(read.PassWOk("secreta.2024"));
  EXPECT_FALSE(read.PassWOk(""));
}

TEST(UserFile, LevelsAndRightsRefuseByDefault) {
  UsersFolder users;
  ZUser user(users.files);
  for (int n : {0, 1, 150, 300, 301}) EXPECT_FALSE(user.ItemEnabled(n)) << n;
  user.OptionsEnable();
  EXPECT_TRUE(user.ItemEnabled(1));
  EXPECT_TRUE(user.ItemEnabled(300));
  EXPECT_FALSE(user.ItemEnabled(0));
  EXPECT_FALSE(user.ItemEnabled(301));
  user.ItemSet(301, true);  // outside the range: ignored
  user.Reset("X");
  EXPECT_FALSE(user.ItemEnabled(1));

  user.nLevel = 4;
  EXPECT_FALSE(user.UsrSupervisor());
  EXPECT_TRUE(user.UsrPropietario());
  EXPECT_EQ(user.UsrSupervisor(1), 5);
  EXPECT_FALSE(user.PassWOk("cualquiera"));  // no password set: nothing matches
}

TEST(UserFile, AlteredDamagedOrMovedFilesAreRefused) {
  UsersFolder users;
  users.addUser("CAJA", 1, {5}, "Secreta.2024");
  const std::string good = noravik::testing::readFile(users.fileOf("CAJA"));
  const std::string record = readWithTool(users.fileOf("CAJA"))["password"].toString().toStdString();
  const size_t rights = 84 + record.size();

  struct Case {
    const char* what;
    std::string bytes;
    int status;
  };
  std::string granted = good;
  granted[rights + 9] = 1;  // right 10 granted by hand
  std::string promoted = good;
  promoted[80 + record.size()] = 5;
  std::vector<Case> cases = {
      {"right granted by hand", granted, -3},
      {"level raised by hand", promoted, -3},
      {"truncated", good.substr(0, good.size() - 10), -2},
      {"no header", std::string(40, 'x'), -2},
  };
  for (const Case& c : cases) {
    noravik::testing::writeFile(users.fileOf("CAJA"), c.bytes);
    ZUser user(users.files);
    EXPECT_FALSE(user.Open("CAJA")) << c.what;
    EXPECT_EQ(user.nStatus, c.status) << c.what;
    EXPECT_NE(user.cError.find("CAJA"), std::string::npos) << c.what;
    EXPECT_FALSE(user.ItemEnabled(5)) << c.what;
  }

  // A file copied under another user's name does not carry its rights there.
  noravik::testing::writeFile(users.files.usersFolder / "JEFE.acz", good);
  ZUser moved(users.files);
  EXPECT_FALSE(moved.Open("JEFE"));
  EXPECT_EQ(moved.nStatus, -3);

  // A file signed under another installation's key is refused as well.
  noravik::testing::writeFile(users.fileOf("CAJA"), good);
  UsersFolder other;
  UserFiles foreign = users.files;
  foreign.secrets = other.files.secrets;
  other.addUser("OTRO", 1, {}, "Secreta.2024");  // creates the other key
  ZUser elsewhere(foreign);
  EXPECT_FALSE(elsewhere.Open("CAJA"));
  EXPECT_EQ(elsewhere.nStatus, -3);
}

// The register names the current generation of every user's file: a file of before a change, a
// deleted user's file put back, or any file once the register itself was edited, is refused; a
// company from before the register keeps its users and starts the register at its next save.
TEST(UserFile, OlderCopiesDeletedUsersAndAnEditedRegisterAreRefused) {
  UsersFolder users;
  auto opens = [&](const std::string& name) {
    ZUser user(users.files);
    const bool ok = user.Open(name);
    return ok ? std::string("ok") : user.cError;
  };
  // A signed file of before the register (generation 0), as an earlier version wrote it.
  {
    ZUser old(users.files);
    old.Reset("VIEJO");
    old.nLevel = 2;
    old.SetPassword("Secreta.2024");
    noravik::testing::writeFile(users.files.usersFolder / "VIEJO.AcZ", old.Encode());
  }
  EXPECT_EQ(opens("VIEJO"), "ok");
  users.addUser("CAJA", kLevelSupervisor, {5}, "Secreta.2024");
  EXPECT_TRUE(fs::exists(users.files.registerFile()));
  EXPECT_EQ(opens("VIEJO"), "ok");
  const std::string supervisor = noravik::testing::readFile(users.fileOf("CAJA"));
  const std::string oldVIEJO = noravik::testing::readFile(users.fileOf("VIEJO"));
  {
    ZUser caja(users.files);
    ASSERT_TRUE(caja.Open("CAJA"));
    caja.nLevel = 1;
    caja.Save();
    ZUser viejo(users.files);
    ASSERT_TRUE(viejo.Open("VIEJO"));
    viejo.Save();
  }
  const std::string current = noravik::testing::readFile(users.fileOf("CAJA"));
  noravik::testing::writeFile(users.fileOf("CAJA"), supervisor);
  EXPECT_NE(opens("CAJA").find("no es el vigente"), std::string::npos);
  noravik::testing::writeFile(users.fileOf("VIEJO"), oldVIEJO);
  EXPECT_NE(opens("VIEJO").find("no es el vigente"), std::string::npos);
  noravik::testing::writeFile(users.fileOf("CAJA"), current);
  EXPECT_EQ(opens("CAJA"), "ok");

  // Deleted, then its file put back.
  users.files.forget("CAJA");
  EXPECT_NE(opens("CAJA").find("no está en el registro"), std::string::npos);

  // The register edited by hand (CAJA put back in it): nobody signed is accepted.
  std::string reg = noravik::testing::readFile(users.files.registerFile());
  reg.insert(reg.find("VIEJO="), "CAJA=" + std::to_string(1000) + "\r\n");
  noravik::testing::writeFile(users.files.registerFile(), reg);
  EXPECT_NE(opens("CAJA").find("registro de usuarios"), std::string::npos);
  EXPECT_NE(opens("VIEJO").find("registro de usuarios"), std::string::npos);
  EXPECT_THROW(users.addUser("NUEVO", 1, {}, "Secreta.2024"), UserFileError);
}

// The users folder of an earlier moment (user files and register together) put back: refused on a
// workstation that saw a later register, whatever the change was, until a supervisor's restore takes
// it as current; then every workstation that saw as much takes it.
TEST(UserFile, AnEarlierUsersFolderIsRefusedUntilARestoreTakesIt) {
  UsersFolder users;
  // A second workstation: its own copy of the company's key.
  noravik::testing::TempDir other;
  UserFiles second = users.files;
  users.addUser("JEFE", 4, {5}, "Secreta.2024");
  fs::create_directories(other / "llave");
  fs::permissions(other / "llave", fs::perms::owner_all, fs::perm_options::replace);
  fs::copy_file(users.files.secrets->keyFile(), other / "llave" / "installation.key");
  second.secrets = std::make_shared<crypto::SecretStore>(other / "llave" / "installation.key");
  auto level = [](const UserFiles& files, std::string& error) {
    ZUser user(files);
    if (user.Open("JEFE")) return user.nLevel;
    error = user.cError;
    return 0;
  };
  auto snapshot = [&] {
    std::map<fs::path, std::string> files;
    for (const auto& e : fs::directory_iterator(users.files.usersFolder))
      if (e.is_regular_file()) files[e.path()] = noravik::testing::readFile(e.path());
    return files;
  };
  auto putBack = [](const std::map<fs::path, std::string>& files) {
    for (const auto& [path, bytes] : files) noravik::testing::writeFile(path, bytes);
  };
  struct Change {
    const char* what;
    std::function<void()> apply;
  } changes[] = {
      {"degradado",
       [&] {
         ZUser jefe(users.files);
         ASSERT_TRUE(jefe.Open("JEFE"));
         jefe.nLevel = 1;
         jefe.Save();
       }},
      {"eliminado", [&] { users.files.forget("JEFE"); }},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    std::string error;
    ASSERT_EQ(level(second, error), 4) << error;  // the second workstation saw the folder as it was
    const auto before = snapshot();
    c.apply();
    level(second, error);  // and sees the change
    putBack(before);
    for (const UserFiles* files : {&users.files, &second}) {
      error.clear();
      EXPECT_EQ(level(*files, error), 0);
      EXPECT_NE(error.find("es anterior al que esta estación ya vio"), std::string::npos) << error;
    }
    // A supervisor restored that folder on the first workstation: both take it.
    users.files.adoptRestoredUsers();
    for (const UserFiles* files : {&users.files, &second}) EXPECT_EQ(level(*files, error), 4) << error;
  }
}

TEST(UserFile, NamesAreCheckedAsFileNames) {
  struct Case {
    std::string name;
    bool valid;
  };
  const Case cases[] = {
      {"SUPERVISOR", true},
      {"CAJA 2", true},
      {"NUÑEZ", true},
      {"", false},
      {"caja", false},
      {"../ROOT", false},
      {"A/B", false},
      {"A\\B", false},
      {"..", false},
      {std::string("A\x01"), false},
      {"A:B", false},
      {std::string(21, 'A'), false},
      {std::string(20, 'A'), true},
      {" CAJA", false},
  };
  for (const Case& c : cases) EXPECT_EQ(userNameError(c.name).empty(), c.valid) << c.name;

  UsersFolder users;
  ZUser user(users.files);
  user.Reset("../FUERA");
  EXPECT_THROW(user.Save(), UserFileError);
  EXPECT_FALSE(std::filesystem::exists(users.dir / "FUERA.AcZ"));
}

TEST(UserFile, OldPlainFileLogsInIgnoringCaseOnceThenOnlyTheExactPassword) {
  UsersFolder users;
  const auto file = users.files.usersFolder / "VENTAS.AcZ";
  ASSERT_EQ(writeOldWithTool(file, "clave123", 3, "7,8,266"), 0);

  users.addUser("SUPERVISOR", 5, {}, "Secreta.2024");

  core::FixedClock clock(core::Timestamp(2026, 12, 14, 9, 0, 0));
  core::ScopedClock scoped(clock);
  UserSession session(users.files);
  session.onFailure = [](const std::string&) {};
  std::vector<std::string> asked;
  session.approveConversion = [&asked](const std::string& question) {
    asked.push_back(question);
    return std::string("SUPERVISOR");
  };
  const UserCheck first = session.logIn("ventas", "CLAVE123");
  ASSERT_EQ(asked.size(), 1u);  // the conversion was approved by the signed supervisor
  ASSERT_TRUE(first.ok) << first.message;
  session.logOut();

  const QJsonObject json = readWithTool(file);
  EXPECT_EQ(json["version"].toString(), "4.0");
  // The last flags mark the new numbering.
  EXPECT_EQ(rightsOf(json), (std::vector<int>{7, 8, 266, 299, 300}));
  EXPECT_EQ(json["level"].toInt(), 3);
  EXPECT_EQ(json["seller"].toString(), "V01");
  EXPECT_EQ(core::asciiUpper(noravik::testing::readFile(file)).find("CLAVE123"), std::string::npos);

  EXPECT_FALSE(session.logIn("VENTAS", "CLAVE123").ok);
  clock.set(clock.now().addSeconds(1));
  EXPECT_TRUE(session.logIn("VENTAS", "clave123").ok);
}

// A file of an older version has no signature, so anyone who can write the users folder could make one
// that claims to be a supervisor: its level and rights are never taken on its word.
TEST(UserFile, AnOldFileClaimingSupervisorIsRefusedOrReducedNeverTrusted) {
  struct Case {
    const char* what;
    bool signedSupervisor;  // a supervisor of the current version exists
    bool approved;          // that supervisor approves the conversion
    bool logsIn;
    int level;
    const char* version;  // the file's version afterwards
  };
  const Case cases[] = {
      {"no signed supervisor yet: the lowest level, the file kept", false, false, true, 1, "3.1"},
      {"a signed supervisor who does not approve: refused", true, false, false, 0, "3.1"},
      {"a signed supervisor who approves: converted as it is", true, true, true, 5, "4.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UsersFolder users;
    const auto file = users.files.usersFolder / "INTRUSO.AcZ";
    ASSERT_EQ(writeOldWithTool(file, "clave123", 5, "3,258,268"), 0);
    if (c.signedSupervisor) users.addUser("SUPERVISOR", 5, {}, "Secreta.2024");
    UserSession session(users.files);
    session.onFailure = [](const std::string&) {};
    session.approveConversion = [&c](const std::string&) {
      return std::string(c.approved ? "SUPERVISOR" : "");
    };
    EXPECT_EQ(session.needsFirstSupervisor(), !c.signedSupervisor);
    const UserCheck check = session.logIn("INTRUSO", "clave123");
    EXPECT_EQ(check.ok, c.logsIn) << check.message;
    if (check.ok) {
      EXPECT_EQ(session.current()->nLevel, c.level);
      EXPECT_EQ(session.current()->ItemEnabled(258), c.level == 5);
      // Its rights approve nothing while the file is unsigned.
      UserSession other(users.files);
      if (!c.approved) {
        EXPECT_FALSE(other.authorize("INTRUSO", "clave123", 258).ok);
      }
    }
    session.logOut();
    EXPECT_EQ(readWithTool(file)["version"].toString().toStdString(), c.version);
  }
  // An installation whose users all come from an older version gets its first supervisor.
  UsersFolder users;
  ASSERT_EQ(writeOldWithTool(users.files.usersFolder / "VIEJO.AcZ", "clave123", 5, "258"), 0);
  UserSession session(users.files);
  EXPECT_EQ(session.createFirstSupervisor("JEFE", "Secreta.2024", "Secreta.2024"), "");
  EXPECT_FALSE(session.needsFirstSupervisor());
  EXPECT_NE(session.createFirstSupervisor("OTRO", "Secreta.2024", "Secreta.2024"), "");
}

// Files of earlier numberings keep what the supervisor set: before the mail server had its own right,
// 120 carried its tick (its row decided); before the advanced data import had one, 131 ("Parámetros")
// carried it. The file marks (300, then 299) tell the numbering; a file of this version is read as
// saved.
TEST(UserFile, TheRightsOfAnEarlierNumberingKeepWhatTheSupervisorSet) {
  UsersFolder users;
  struct Case {
    const char* what;
    const char* rights;
    bool mail;
    bool imports;
  };
  for (const Case& c : {Case{"first numbering, both ticked", "120,131", true, true},
                        Case{"first numbering, neither", "3", false, false},
                        Case{"first numbering, parameters only", "131", false, true},
                        Case{"mail server apart, import not yet", "120,131,300", false, true},
                        Case{"mail server apart, its own tick", "120,281,300", true, false},
                        Case{"both apart", "120,131,299,300", false, false}}) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(writeOldWithTool(users.files.usersFolder / "VIEJO.AcZ", "clave123", 3, c.rights), 0);
    ZUser old(users.files);
    ASSERT_TRUE(old.Open("VIEJO")) << old.cError;
    EXPECT_EQ(old.ItemEnabled(kRightMailServer), c.mail);
    EXPECT_EQ(old.ItemEnabled(kRightDataImports), c.imports);
    EXPECT_EQ(old.ItemEnabled(kRightMaintenance), std::string(c.rights).starts_with("120"));
    EXPECT_EQ(old.ItemEnabled(ui::kRightParameters), std::string(c.rights).find("131") != std::string::npos);
  }
  ZUser now(users.files);
  now.Reset("NUEVO");
  now.ItemSet(kRightMaintenance, true);
  now.ItemSet(ui::kRightParameters, true);
  now.SetPassword("Secreta.2024");
  now.Save();
  ZUser read(users.files);
  ASSERT_TRUE(read.Open("NUEVO")) << read.cError;
  EXPECT_TRUE(read.ItemEnabled(kRightMaintenance));
  EXPECT_FALSE(read.ItemEnabled(kRightMailServer));
  EXPECT_FALSE(read.ItemEnabled(kRightDataImports));
}

TEST(UserFile, OldCipheredFileNeedsASupervisor) {
  UsersFolder users;
  ASSERT_EQ(writeOldWithTool(users.files.usersFolder / "VIEJO.AcZ", "x7#kq", 2, "1,2", "3.3"), 0);
  ZUser user(users.files);
  ASSERT_TRUE(user.Open("VIEJO")) << user.cError;  // rights and level are still readable
  EXPECT_EQ(user.passwordKind(), ZUser::Password::LegacyCipher);
  EXPECT_TRUE(user.ItemEnabled(2));

  UserSession session(users.files);
  const UserCheck check = session.logIn("VIEJO", "x7#kq");
  EXPECT_FALSE(check.ok);
  EXPECT_NE(check.message.find("supervisor"), std::string::npos);
  EXPECT_EQ(ZUSERLOGGED(users.files), 0);  // a refused log-in leaves no presence
}

TEST(UserPresence, OtherProcessCountsLoginsAndSavesDoNotFreeThem) {
  UsersFolder users;
  users.addUser("CAJA", 1, {}, "Secreta.2024");
  users.addUser("JEFE", 2, {}, "Secreta.2024");
  EXPECT_EQ(ZUSERLOGGED(users.files), 0);

  const auto child = spawnLoggedIn(users, "CAJA", "Secreta.2024");
  ASSERT_TRUE(child);
  const pid_t a = *child;
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);
  EXPECT_TRUE(userLoggedIn(users.files, "CAJA"));

  UserSession b(users.files);
  const UserCheck refused = b.logIn("CAJA", "Secreta.2024");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.message, "Usuario ya Ingresado en otra Terminal.\r\nVerifique y Reintente");
  EXPECT_EQ(refused.status, kStatusInUse);

  // Saving the user (the file is replaced) leaves the other process counted.
  ZUser edited(users.files);
  ASSERT_TRUE(edited.Open("CAJA"));
  edited.ItemSet(9, true);
  edited.Save();
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);

  ASSERT_TRUE(b.logIn("JEFE", "Secreta.2024").ok);
  EXPECT_EQ(ZUSERLOGGED(users.files), 2);  // this workstation's own user counts too

  ::kill(a, SIGKILL);
  EXPECT_EQ(noravik::testing::waitExit(a), -1);
  EXPECT_EQ(ZUSERLOGGED(users.files), 1);
  UserSession c(users.files);
  EXPECT_TRUE(c.logIn("CAJA", "Secreta.2024").ok);
  EXPECT_EQ(ZUSERLOGGED(users.files), 2);
}

}  // namespace
}  // namespace noravik::shell
