/*
 * Tests the logging and reporting layer. Messages, warnings and questions go to the debug output
 * or to installed hooks. It covers the debug log file, the per-user daily action log and its
 * header, and appends from two processes that lose no line. Logs must not follow links, second
 * names or pipes planted in their place, and error reports must have the expected text. The
 * fixture resets the settings, saves and restores the debug log path, and pins the clock to a
 * fixed moment so file names and time stamps are known.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <regex>
#include <sstream>

#include "foundation/files/names.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/error_report.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

core::Timestamp at(const char* date, int h, int m, int s) {
  // Builds a timestamp from a day/month/year text plus a time of day. The text must be a valid
  // date, because the optional is dereferenced.
  return core::Timestamp(*core::Date::fromText(date),
                         std::chrono::hours(h) + std::chrono::minutes(m) + std::chrono::seconds(s));
}

class Logs : public ::testing::Test {
 protected:
  void SetUp() override {
    resetAppData();
    // Called with no argument, ZFILELOGDEBUG answers the current log path. TearDown puts it back
    // so no test leaves it pointing into a removed folder.
    previousLog = ZFILELOGDEBUG();
  }
  void TearDown() override {
    ZFILELOGDEBUG(previousLog);
    resetAppData();
  }
  fs::path previousLog;
  core::FixedClock clock{at("13/12/2026", 9, 5, 7)};
  // Installs the fixed clock while the fixture lives. clock.set calls later in a test move the
  // time.
  core::ScopedClock scoped{clock};
};

// Without a window the layers below the boxes still tell and ask: to the debug output, and a question
// takes its preselected answer; once hooks are installed, each kind reaches its own.
TEST_F(Logs, MessagesWarningsAndQuestionsGoToTheirHooks) {
  std::string debug;
  setDebugOutput([&](std::string_view text) { debug += std::string(text) + "\n"; });
  // With no hook, the warning reaches the debug output with a heading, and each question answers
  // its preselected value.
  showSystemWarning("Índice sin etiqueta");
  EXPECT_TRUE(askSystemQuestion("¿ Desea continuar ?", true));
  EXPECT_FALSE(askSystemQuestion("¿ Desea continuar ?", false));
  setDebugOutput({});
  EXPECT_NE(debug.find("¡ATENCIÓN!: Índice sin etiqueta"), std::string::npos) << debug;

  std::vector<std::string> told;
  setMessageHook(
      [&](std::string_view, std::string_view text) { told.push_back("stop:" + std::string(text)); });
  setWarningHook(
      [&](std::string_view, std::string_view text) { told.push_back("warning:" + std::string(text)); });
  setQuestionHook([&](std::string_view title, std::string_view text, bool defaultYes) {
    told.push_back("question:" + std::string(title) + ":" + std::string(text) +
                   (defaultYes ? ":yes" : ":no"));
    // The hook answers the opposite of the default, so the true result below shows the hook was
    // asked.
    return !defaultYes;
  });
  showSystemMessage("Falló");
  showSystemWarning("Cuidado");
  // The third argument reaches the hook as the title.
  EXPECT_TRUE(askSystemQuestion("¿Sigo?", false, "Reemplazar"));
  setMessageHook({});
  setWarningHook({});
  setQuestionHook({});
  EXPECT_EQ(told,
            (std::vector<std::string>{"stop:Falló", "warning:Cuidado", "question:Reemplazar:¿Sigo?:no"}));
}

TEST_F(Logs, DebugLogAppendsOneLinePerCall) {
  TempDir dir;
  EXPECT_EQ(ZFILELOGDEBUG(dir / "bitacora.txt"), dir / "bitacora.txt");
  // Values are joined by spaces: the decimal as written, true as .T. and an empty date as blanks
  // with slashes. A call with no values writes a dashed line, and every entry ends in CR LF.
  ZLOGDEBUG({"Timbrado", core::Decimal::fromText("12.50"), true});
  ZLOGDEBUG();
  ZLOGDEBUG({"Niño", core::Date()});
  EXPECT_EQ(readFile(dir / "bitacora.txt"), "Timbrado 12.50 .T.\r\n-----\r\nNiño   /  /    \r\n");
  // This call leaves the current log empty.
  ZFILELOGDEBUG({}, true);
  EXPECT_EQ(readFile(dir / "bitacora.txt"), "");
}

TEST_F(Logs, UserActionLogStartsWithItsHeaderAndAppendsActions) {
  TempDir dir;
  zBitacora log("CAJA1", dir / "Usuarios");
  // The file lies in a Bitacoras folder under the given folder, named after the user and the day.
  EXPECT_EQ(log.file(), dir / "Usuarios" / "Bitacoras" / "CAJA1(2026-12-13).txt");
  log.Action("Ingresando");
  // Entries take the time at which they are written, while the header keeps the opening time.
  clock.set(at("13/12/2026", 9, 6, 0));
  log.Action(Value::array({"Factura", "A", core::Decimal(15)}));
  // No argument logs a dashed line.
  log.Action();
  EXPECT_EQ(readFile(log.file()),
            "Bitácora: 13/12/2026-09:05:07\r\n09:05:07: Ingresando\r\n09:06:00: Factura A 15\r\n09:06:00: "
            "-----\r\n");

  // A second log-in the same day keeps what is there; Reset starts over.
  zBitacora again("CAJA1", dir / "Usuarios");
  again.Action("Otra terminal");
  // rfind at 0 is a prefix test: the second log appended after the first log's header and entry
  // instead of rewriting them.
  EXPECT_EQ(readFile(log.file()).rfind("Bitácora: 13/12/2026-09:05:07\r\n09:05:07: Ingresando\r\n", 0), 0u);
  again.Reset();
  // Reset rewrites the file with a fresh header stamped with the current clock time.
  EXPECT_EQ(readFile(log.file()), "Bitácora: 13/12/2026-09:06:00\r\n");
}

TEST_F(Logs, UserActionLogFolderComesFromTheSettings) {
  TempDir dir;
  ZSETAPPDATA("DIR_Usuarios", dir.path().string() + "\\Usuarios\\");
  zBitacora log("Admin.cfg");
  // The backslash folder from the settings goes through localPath, and the ".cfg" ending is
  // dropped from the name.
  EXPECT_EQ(log.file(),
            localPath(dir.path().string() + "\\Usuarios\\") / "Bitacoras" / "Admin(2026-12-13).txt");
  // The constructor creates the file before any action is logged.
  EXPECT_TRUE(fs::exists(log.file()));
  // Folders and files another workstation made are found whatever their letter case.
  fs::create_directories(dir / "Otros" / "BITACORAS");
  writeFile(dir / "Otros" / "BITACORAS" / "caja2(2026-12-13).TXT", "Bitácora: 13/12/2026-08:00:00\r\n");
  zBitacora("CAJA2", dir / "Otros").Action("Hola");
  EXPECT_EQ(readFile(dir / "Otros" / "BITACORAS" / "caja2(2026-12-13).TXT"),
            "Bitácora: 13/12/2026-08:00:00\r\n09:05:07: Hola\r\n");
  // The existing upper-case folder and file were reused, so no second folder appeared.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "Otros"), fs::directory_iterator()), 1);
  // A name from data never leads out of the folder.
  EXPECT_EQ(zBitacora("..\\..\\etc/passwd", dir.path()).file(), dir / "Bitacoras" / "passwd(2026-12-13).txt");
  for (const char* bad : {"", "..", "a\\..\\..\\x/.."})
    EXPECT_THROW(zBitacora(bad, dir.path()), core::Error) << bad;
}

TEST_F(Logs, TwoProcessesAppendingLoseNoLine) {
  TempDir dir;
  const int perProcess = 1000;
  std::vector<pid_t> children;
  for (int p = 0; p < 2; ++p) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // Each child writes 1000 lines of about 210 bytes. It reports any exception through its exit
    // code and leaves with _exit, so the parent's copied test state is not torn down twice.
    if (pid == 0) {
      int code = 0;
      try {
        zBitacora log("CAJA1", dir.path());
        const std::string text = std::string(p ? "segunda" : "primera") + std::string(200, p ? 'b' : 'a');
        for (int i = 0; i < perProcess; ++i) log.Action(text + " " + std::to_string(i));
      } catch (...) {
        code = 1;
      }
      ::_exit(code);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A status of 0 means the child exited normally with code 0.
    EXPECT_EQ(status, 0);
  }
  std::istringstream in(readFile(dir / "Bitacoras" / "CAJA1(2026-12-13).txt"));
  std::string line;
  std::getline(in, line);
  // getline splits at LF only, so each line keeps its CR.
  EXPECT_EQ(line, "Bitácora: 13/12/2026-09:05:07\r");
  // Group 2 matches only for the first process's lines, and group 4 is the line's sequence number.
  const std::regex whole(R"(09:05:07: (primera(a{200})|segunda(b{200})) (\d+)\r)");
  std::vector<int> next(2, 0);
  int lines = 0, broken = 0;
  while (std::getline(in, line)) {
    ++lines;
    std::smatch m;
    if (!std::regex_match(line, m, whole)) {
      ++broken;
      continue;
    }
    int who = m[2].matched ? 0 : 1;
    // next holds each process's expected next number, so a lost or reordered line fails here.
    EXPECT_EQ(std::stoi(m[4]), next[who]++);  // each process's lines in its own order
  }
  EXPECT_EQ(lines, 2 * perProcess);
  // All 2000 lines arrived whole, none cut or interleaved.
  EXPECT_EQ(broken, 0);
}

// Logs lie in folders other workstations share (the users folder, the temporary folder): a link (a
// symbolic one, or a second name of a file elsewhere on the share) or a pipe planted under a log's name,
// or in its folder's place, is never followed, written or emptied.
TEST_F(Logs, NoLogFollowsWhatIsPlantedInItsPlace) {
  TempDir dir;
  const fs::path outside = dir / "fuera.txt";
  const fs::path users = dir / "Usuarios";
  const fs::path logs = users / "Bitacoras";
  fs::create_directories(logs);
  struct Case {
    const char* what;
    fs::path name;
    std::function<void()> write;
  };
  const std::vector<Case> cases = {
      {"bitácora de acciones", logs / "CAJA1(2026-12-13).txt",
       [&] { zBitacora("CAJA1", users).Action("Ingresando"); }},
      {"bitácora de depuración", dir / "bitacora.txt",
       [&] {
         ZFILELOGDEBUG(dir / "bitacora.txt", true);
         ZLOGDEBUG({"Timbrado"});
       }},
      {"traza del sello", dir / "XMLtrace.log", [&] { ZFILELOGDEBUG(dir / "XMLtrace.log", true); }},
  };
  std::vector<std::string> said;
  setDebugOutput([&](std::string_view text) { said.emplace_back(text); });
  enum class Planted { Link, DanglingLink, HardLink };
  for (const Case& c : cases) {
    for (const Planted planted : {Planted::Link, Planted::DanglingLink, Planted::HardLink}) {
      const bool dangling = planted == Planted::DanglingLink;
      SCOPED_TRACE(std::string(c.what) + (dangling                       ? ", enlace a nada"
                                          : planted == Planted::HardLink ? ", otro nombre del archivo"
                                                                         : ", enlace a un archivo"));
      fs::remove(outside);
      if (!dangling) writeFile(outside, "intacto\r\n");
      // Each round rebuilds the scene: the outside file, absent for the dangling case, and a fresh
      // link under the log's name.
      fs::remove(c.name);
      if (planted == Planted::HardLink)
        fs::create_hard_link(outside, c.name);
      else
        fs::create_symlink(outside, c.name);
      // A refusal may throw core::Error. Only its effect on the planted entries is checked.
      try {
        c.write();
      } catch (const core::Error&) {
      }
      EXPECT_EQ(fs::exists(outside), !dangling);
      if (!dangling) {
        EXPECT_EQ(readFile(outside), "intacto\r\n");  // neither appended to nor emptied
      }
      // The planted entry is still there: the symbolic links stay links, and the second name of
      // the file is never replaced by a new file.
      EXPECT_EQ(fs::is_symlink(fs::symlink_status(c.name)), planted != Planted::HardLink);
    }
    // A pipe in the log's place holds nobody up and takes nothing.
    fs::remove(c.name);
    // Opening a FIFO for writing blocks until a reader appears, so a log that followed the pipe
    // would hang this test.
    ASSERT_EQ(::mkfifo(c.name.c_str(), 0666), 0);
    try {
      c.write();
    } catch (const core::Error&) {
    }
    EXPECT_TRUE(fs::is_fifo(c.name)) << c.what;
    fs::remove(c.name);
  }
  setDebugOutput({});
  // The refusals were reported on the debug output.
  EXPECT_FALSE(said.empty());

  // The logs' folder itself replaced by a link: nothing is written where it leads.
  fs::remove_all(logs);
  fs::create_directories(dir / "otra");
  // The logs folder itself becomes a link to another folder.
  fs::create_directory_symlink(dir / "otra", logs);
  EXPECT_THROW(zBitacora("CAJA1", users).Action("Ingresando"), core::Error);
  EXPECT_TRUE(fs::is_empty(dir / "otra"));
}

TEST_F(Logs, ErrorReportNamesOperationDescriptionArgumentsAndPlace) {
  struct Case {
    std::function<void()> raise;
    std::vector<std::string> lines;
  } cases[] = {
      {[] { throw core::Error("No existe el archivo"); },
       {"Operation: ", "Description: No existe el archivo", "Cargo: "}},
      {[] {
         // Empty arguments are left out of the report.
         throw core::Error("Fallo", "Timbrar", {"FAC-1", "", "PAC"});
       },
       {"Operation: Timbrar", "Description: Fallo", "Cargo: ", "FAC-1", "PAC"}},
      {[] { throw std::runtime_error("otra cosa"); }, {"Operation: ", "Description: otra cosa", "Cargo: "}},
  };
  for (const auto& c : cases) {
    std::string report;
    int line = 0;
    try {
      c.raise();
    } catch (const std::exception& e) {
      line = __LINE__ + 1;
      report = ERRORCATCH(e);
    }
    std::string expected;
    for (const auto& l : c.lines) expected += l + "\r\n";
    char place[16];
    std::snprintf(place, sizeof place, "%10d", line);
    expected += std::string("TestBody-") + place + "\r\n";
    EXPECT_EQ(report, expected);
  }
}

TEST_F(Logs, FullErrorReportGoesToItsOwnLogFile) {
  TempDir dir;
  // The temporary folder is given in backslash form with a trailing separator.
  ZSETAPPDATA("DIR_Temp", dir.path().string() + "\\");
  auto user = Value::object();
  user.asObject().set("cName", "CAJA1");
  ZSETAPPDATA("TAppUser", user);
  ::setenv("CLIENTNAME", "TERMINAL2", 1);
  // With true, the full report carries user, terminal and code lines, and it is also written to a
  // log file.
  std::string report = ERRORCATCH(core::Error("Fallo", "Guardar", {"Facturas"}), true);
  ::unsetenv("CLIENTNAME");
  const std::string head =
      "User: CAJA1\r\nTerminal: TERMINAL2\r\nError: 0\r\nSubC: 0\r\nOSCode: 0\r\nSubSystem: NORAVIK\r\n"
      "Operation: Guardar\r\nDescription: Fallo\r\nCargo: \r\nFacturas\r\n";
  EXPECT_EQ(report.substr(0, head.size()), head);
  // The file is named "Error", then the timestamp, then ".zLog".
  const fs::path log = dir / "Error20261213 090507.zLog";
  EXPECT_EQ(readFile(log), report);
  // After the report, the debug log path points to this file.
  EXPECT_EQ(ZFILELOGDEBUG(), log);
}

}  // namespace
}  // namespace noravik::foundation
