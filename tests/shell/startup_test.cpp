/*
 * Tests the start of the program: choosing the installation folder, resolving folder settings,
 * checking settings files, screen scale, defaults from INITSYSTEM, and StartupSequence from
 * prepare through openTables, repair and closeTables. Also covered are the company identity, the
 * process flag, per-user settings, the tasks an update leaves and company settings. Driver stands
 * in for the user: its StartupHooks give canned answers and record every question, stop and repair
 * request, so tests check both a call's return value and what the user would have been told.
 * Appdata is global state shared by all tests, so the fixture resets it before each test and,
 * after each, closes databases and data sources before resetting it again.
 */
#include "shell/startup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_process_flag.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "shell/startup_defaults.h"
#include "test_support.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using foundation::APPDATA;
using foundation::appdataGet;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// The table structure text from the source tree's resources; prepare, runUpdateTasks and
// repairTable take it to know which tables to create.
std::string structureText() {
  return readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// Returns 0 for a missing folder as well as an empty one, so tests can prove nothing was made.
size_t entries(const fs::path& folder) {
  if (!fs::exists(folder)) return 0;
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// A start driven by answers given in advance; what it was told is kept.
struct Driver {
  // answer is returned to every confirm question and repair to every repair offer; the vectors
  // keep what was asked, in order.
  bool answer = true;
  bool repair = false;
  std::vector<std::string> questions, stops, repaired;

  // The hooks capture this, so a Driver must outlive any StartupSequence given its hooks.
  StartupHooks hooks() {
    StartupHooks h;
    h.confirm = [this](const std::string& q, const std::string&) {
      questions.push_back(q);
      return answer;
    };
    h.stop = [this](const std::string& text, const std::string&) { stops.push_back(text); };
    h.repairTable = [this](const std::string& table, const std::string&) {
      repaired.push_back(table);
      return repair;
    };
    return h;
  }
};

class Startup : public ::testing::Test {
 protected:
  void SetUp() override { foundation::resetAppData(); }
  // Tables are closed before appdata is reset, so the next test starts with no open tables and no
  // settings.
  void TearDown() override {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
  }
  TempDir dir;
};

// --carpeta, as a separate argument or with '=', takes precedence; otherwise the folder is noravik
// under XDG_DATA_HOME, and without that variable, under HOME/.local/share.
TEST_F(Startup, InstallationFolderComesFromTheCommandLineOrTheUsersDataFolder) {
  noravik::testing::ScopedEnv data("XDG_DATA_HOME", "/srv/datos");
  EXPECT_EQ(installationFolder({"noravik"}), fs::path("/srv/datos/noravik"));
  EXPECT_EQ(installationFolder({"noravik", "--carpeta", "/tmp/empresa"}), fs::path("/tmp/empresa"));
  EXPECT_EQ(installationFolder({"noravik", "--carpeta=/tmp/otra"}), fs::path("/tmp/otra"));
  // A nullptr value unsets the variable for this scope.
  noravik::testing::ScopedEnv noData("XDG_DATA_HOME", nullptr);
  noravik::testing::ScopedEnv home("HOME", "/home/ana");
  EXPECT_EQ(installationFolder({"noravik"}), fs::path("/home/ana/.local/share/noravik"));
}

// Backslashes become slashes, a relative folder starts at the installation, a trailing slash is
// added and ".." is resolved: "..\compartido\" under "/inst" gives "/inst/../compartido/", then
// "/compartido/". An empty setting means the installation itself.
TEST_F(Startup, SettingFoldersUseBackslashesAndStartFromTheInstallation) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"Datos\\", "/inst/Datos/"},
      {"Empresa\\Datos", "/inst/Empresa/Datos/"},
      {"PDF\\FichaTec\\", "/inst/PDF/FichaTec/"},
      {"/srv/empresa/", "/srv/empresa/"},
      {"..\\compartido\\", "/compartido/"},
      {"", "/inst/"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(resolveSettingFolder("DIR_Datos", c.text, "/inst"), c.expected) << c.text;
  // Drive letters and network paths, in either slash style, are refused with a core::Error whose
  // description names the setting.
  for (const char* foreign : {"X:\\Empresa\\Datos\\", "\\\\servidor\\datos\\", "//servidor/datos/"}) {
    try {
      resolveSettingFolder("DIR_Datos", foreign, "/inst");
      ADD_FAILURE() << "a folder of another system was accepted: " << foreign;
    } catch (const core::Error& e) {
      EXPECT_NE(e.description().find("DIR_Datos"), std::string::npos) << e.description();
    }
  }
}

TEST_F(Startup, ASettingsFileIsTextInSectionsOrItIsToldWhereItIsNot) {
  // An empty fault means the file reads well; otherwise the fault names the offending line. The
  // NUL case is built with an explicit length so that the embedded byte and the characters after
  // it stay in the string.
  struct Case {
    std::string text;
    std::string fault;  // empty: it reads well
  } cases[] = {
      {"", ""},
      {"; comentario\r\n\r\n[DIR]\r\nDatos=Datos\\\r\n# otro\r\n  [CONFIG]  \r\nSalir = .F.\n", ""},
      {"Datos=Datos\\\r\n[DIR]\r\n", "la línea 1 (\"Datos=Datos\\\") no es una sección"},
      {"[DIR]\r\nDatos\r\n", "la línea 2 (\"Datos\")"},
      {"[DIR] ; carpetas\r\nDatos=x\r\n", ""},
      {"\xEF\xBB\xBF[DIR]\r\nDatos=x\r\n", "la línea 1"},  // saved as UTF-8 with a mark
      {std::string("[DIR]\r\nDatos=x\0y\r\n", 17), "la línea 2 tiene caracteres que no son texto"},
  };
  for (const Case& c : cases) {
    writeFile(dir / "Noravik.Ini", c.text);
    const std::string fault = settingsFileFault(dir / "Noravik.Ini");
    if (c.fault.empty()) {
      EXPECT_EQ(fault, "") << c.text;
    } else {
      EXPECT_NE(fault.find(c.fault), std::string::npos) << c.text << " -> " << fault;
    }
  }
  // A missing file is not a fault.
  EXPECT_EQ(settingsFileFault(dir / "falta.ini"), "");
}

// The lower-case noravik.ini is read from [DESKTOP]. Escala is a percentage (125 gives 1.25), and
// Escalar=.F. forces 1.0 even beside Escala=900. Escalar=.T. or an unreadable Escala gives no
// value, leaving the choice to screenScale.
TEST_F(Startup, TheScaleIsTheSettingsElseWhatFitsTheScreen) {
  struct Case {
    const char* desktop;
    std::optional<double> scale;
  } cases[] = {
      {"", std::nullopt},
      {"Escala=125\r\n", 1.25},
      {"Escalar=.F.\r\n", 1.0},
      {"Escalar=.T.\r\n", std::nullopt},
      {"Escala=mucho\r\n", std::nullopt},
      {"Escala=900\r\nEscalar=.F.\r\n", 1.0},
  };
  for (const Case& c : cases) {
    writeFile(dir / "noravik.ini", std::string("[DESKTOP]\r\n") + c.desktop);
    EXPECT_EQ(configuredScale(dir.path()), c.scale) << c.desktop;
  }
  // The expected values agree with the smaller of width/1024 and height/768: 1920x1080 gives
  // 1080/768, 1366x768 gives 1.0, and 800x600 gives 0.78125 on both sides.
  EXPECT_DOUBLE_EQ(screenScale(1920, 1080), 1080 / 768.0);
  EXPECT_DOUBLE_EQ(screenScale(1366, 768), 1.0);
  EXPECT_DOUBLE_EQ(screenScale(800, 600), 800 / 1024.0);
}

TEST_F(Startup, DefaultsThenTheMainIniWhateverItsLetterCaseThenTheFolderTree) {
  // The file name is all upper case, yet INITSYSTEM still finds it as the main INI.
  writeFile(dir / "NORAVIK.INI",
            "[DIR]\r\nDatos=Empresa\\Datos\\\r\n[CONFIG]\r\nPrecioDecimales=4\r\n[REPORTES]\r\nLineaColor="
            "ROJO\r\n");
  INITSYSTEM(dir.path());
  const std::string base = dir.path().string();
  // A relative Datos setting resolves under the installation; keys the INI lacks keep their
  // defaults.
  EXPECT_EQ(appdataGet<std::string>("DIR_Datos", ""), base + "/Empresa/Datos/");
  EXPECT_EQ(appdataGet<std::string>("DIR_FichaTec", ""), base + "/PDF/FichaTec/");
  EXPECT_EQ(appdataGet<std::string>("DIR_XSLT", ""), base + "/SAT/XSLT/");
  EXPECT_EQ(appdataGet<std::string>("Dir_Sistema", ""), base + "/");
  EXPECT_EQ(foundation::appdataNumber("CONFIG_PrecioDecimales", 0).toInt(), 4);
  EXPECT_EQ(foundation::appdataNumber("CONFIG_TasaIVA", 0).toString(), "0.16");
  EXPECT_EQ(foundation::appdataNumber("CONFIG_TipoCosteo", 0).toInt(), 3);
  EXPECT_EQ(appdataGet<std::string>("CONFIG_ClaveMostrador", ""), "00001");
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_Nombre", ""), "EMPRESA INVALIDA");
  // Colours are stored as numbers: the default NEGRO is 0, and the INI's ROJO gives a non-zero
  // value.
  EXPECT_EQ(foundation::appdataNumber("REPORTES_TextoColor", -1).toInt(), 0);  // NEGRO
  EXPECT_GT(foundation::appdataNumber("REPORTES_LineaColor", 0).toInt(), 0);   // ROJO
  for (const char* sub :
       {"Imagenes", "Importados", "Usuarios", "Formatos", "SAT", "Temp", "XML", "Drivers", "PDF/FichaTec"})
    EXPECT_TRUE(fs::is_directory(dir / sub)) << sub;
  // Folders named by settings are not created here; the other listed subfolders are.
  EXPECT_FALSE(fs::exists(dir / "Empresa"));  // a data folder is made only for a new company
  EXPECT_TRUE(foundation::APPDATA().get("oSQLQuerySAT", core::Value()).isNil() == false);  // the SAT catalogs
}

// prepare reads the main INI first, so a drive letter stops the start with exactly one message
// naming the setting, before any folder is made.
TEST_F(Startup, ADriveLetterInTheMainIniStopsTheStartNamingTheSetting) {
  writeFile(dir / "Noravik.Ini", "[DIR]\r\nDatos=X:\\Empresa\\Datos\\\r\n");
  Driver driver;
  StartupSequence start(dir.path(), driver.hooks());
  EXPECT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Refused);
  ASSERT_EQ(driver.stops.size(), 1u);
  EXPECT_NE(driver.stops[0].find("DIR_Datos"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "Datos"));
}

// Declining the single question must leave the installation folder uncreated.
TEST_F(Startup, AFirstRunAsksThenInstallsEveryTableAndOpensThem) {
  const fs::path inst = dir / "noravik";
  {
    Driver no;
    no.answer = false;
    StartupSequence start(inst, no.hooks());
    EXPECT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Declined);
    ASSERT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(no.questions[0], "¿Crear una empresa nueva en " + inst.string() + "?");
    EXPECT_FALSE(fs::exists(inst));
  }
  Driver yes;
  StartupSequence start(inst, yes.hooks());
  ASSERT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Installed)
      << ::testing::PrintToString(yes.stops);
  const fs::path data = inst / "Datos";
  // Installing leaves no EmpresaNueva.qvd in the data folder.
  EXPECT_FALSE(fs::exists(data / "EmpresaNueva.qvd"));
  EXPECT_TRUE(fs::exists(inst / "Drivers" / "Instalar.Tolv"));

  // Every start-up table a plain DBF reader can read.
  std::string script =
      "import sys, dbfread\nfor n in sys.argv[2:]:\n"
      "    t = dbfread.DBF(sys.argv[1] + '/' + n + '.dbf', ignorecase=True, load=True)\n"
      "    print(n, len(t.records))\n";
  std::vector<std::string> argv = {noravik::testing::systemPython(), "-c", script, data.string()};
  for (const CompanyTable& t : CARGADBFS())
    if (!t.optional) argv.push_back(t.table);
  const auto read = noravik::testing::runCommand(argv);
  EXPECT_EQ(read.exitCode, 0) << read.output;
  EXPECT_NE(read.output.find("Params 1"), std::string::npos) << read.output;

  // A fresh install opens every table without asking for a repair.
  start.openTables();
  EXPECT_TRUE(start.unopened().empty()) << ::testing::PrintToString(start.unopened());
  EXPECT_TRUE(yes.repaired.empty());
  ASSERT_NE(start.table("Params"), nullptr);
  // Tables are looked up by member name as well as by file name.
  EXPECT_NE(start.table("CFDPagoRelsImpuestos"), nullptr);  // by member name
  EXPECT_TRUE(appdataGet<bool>("lConected", false));
  EXPECT_GE(APPDATA().openTables.size(), 28u);
  start.closeTables();  // a company switch: every table of this company closed and unlisted
  EXPECT_TRUE(APPDATA().openTables.empty());
  EXPECT_EQ(start.table("Params"), nullptr);

  // The next start finds the company as it was, and the installation's list of companies.
  foundation::ZCLOSEDATABASES();
  foundation::resetAppData();
  // The next start must also pick up the installation's QUARNEL.INI.
  writeFile(inst / "QUARNEL.INI", "[EMPRESA]\r\nMultiEmpresa=2\r\n");
  Driver again;
  StartupSequence next(inst, again.hooks());
  // Ready, not Installed: an existing company asks nothing.
  EXPECT_EQ(next.prepare(structureText()), StartupSequence::Prepared::Ready);
  EXPECT_TRUE(again.questions.empty());
  EXPECT_EQ(appdataGet<std::string>("MultiEmpresa", ""), "2");
}

// An existing but empty folder counts as a first run: one question, and nothing written when
// declined.
TEST_F(Startup, AnEmptyFolderMadeForTheProgramIsAFirstRun) {
  const fs::path inst = dir / "vacia";
  fs::create_directories(inst);
  {
    Driver no;
    no.answer = false;
    StartupSequence start(inst, no.hooks());
    EXPECT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Declined);
    EXPECT_EQ(no.questions.size(), 1u);
    EXPECT_EQ(entries(inst), 0u);  // nothing made in it
  }
  Driver yes;
  StartupSequence start(inst, yes.hooks());
  EXPECT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Installed)
      << ::testing::PrintToString(yes.stops);
  EXPECT_EQ(yes.questions.size(), 1u);
}

// A data folder that exists but is empty and unmarked is treated as possibly an unconnected
// network drive: the start is refused with one message naming the folder, nothing is installed
// into it, and no question is asked.
TEST_F(Startup, AnEmptyDataFolderWithoutTheMarkIsNeverInstalledInto) {
  fs::create_directories(dir / "Datos");
  writeFile(dir / "Noravik.Ini", "[CONFIG]\r\nSalir=.F.\r\n");
  Driver driver;
  StartupSequence start(dir.path(), driver.hooks());
  EXPECT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Refused);
  ASSERT_EQ(driver.stops.size(), 1u);
  EXPECT_NE(driver.stops[0].find((dir / "Datos").string()), std::string::npos);
  EXPECT_NE(driver.stops[0].find("unidad de red esté conectada"), std::string::npos);
  EXPECT_EQ(entries(dir / "Datos"), 0u);
  EXPECT_TRUE(driver.questions.empty());
}

// The damaged table is offered for repair once; the Driver's default repair=false declines, so the
// table stays unopened while the rest open.
TEST_F(Startup, ATableThatCannotBeOpenedIsOfferedForRepairAndLeftOutOnCancel) {
  const fs::path inst = dir / "noravik";
  Driver driver;
  StartupSequence first(inst, driver.hooks());
  ASSERT_EQ(first.prepare(structureText()), StartupSequence::Prepared::Installed);
  // A damaged header: not a table any more.
  fs::path clientes;
  // The installer's file-name case is not fixed here, so the file is found by comparing
  // upper-cased names.
  for (const auto& e : fs::directory_iterator(inst / "Datos"))
    if (core::asciiUpper(e.path().filename().string()) == "CLIENTES.DBF") clientes = e.path();
  ASSERT_FALSE(clientes.empty());
  writeFile(clientes, "esto no es una tabla");

  StartupSequence start(inst, driver.hooks());
  start.openTables();
  EXPECT_EQ(driver.repaired, std::vector<std::string>{"Clientes"});
  EXPECT_EQ(start.unopened(), std::vector<std::string>{"Clientes"});
  EXPECT_EQ(start.table("Clientes"), nullptr);
  EXPECT_NE(start.table("Facturas"), nullptr);  // the others still open
}

// readIdentity loads the company's RFC and postal code from the opened tables without stopping the
// start.
TEST_F(Startup, TheIdentityIsReadPlainAndTheCompanyChecked) {
  const fs::path inst = dir / "noravik";
  Driver driver;
  StartupSequence start(inst, driver.hooks());
  ASSERT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Installed);
  start.openTables();
  start.readIdentity();
  EXPECT_TRUE(APPDATA().has("EMPRESA_RFC"));
  EXPECT_TRUE(APPDATA().has("EMPRESA_CodigoPostal"));
  EXPECT_TRUE(driver.stops.empty()) << driver.stops[0];

  struct Case {
    const char* rfc;
    bool ok;
  } rfcs[] = {{"ABC010203XY1", true},   {"ÑAND010203AB1", true},  {"A&CD010203AB1", true},
              {"ABC,010203XY1", false}, {"xABC010203XY1", false}, {"ABC010203XY1Z", false},
              {"ABCD010203XY", false},  {"abc010203xy1", false},  {"", false}};
  // The accepted cases are 3 or 4 upper-case letters (Ñ and & included), six digits and three
  // characters; lower case, a comma, a leading extra letter, a wrong length and an empty string
  // are rejected.
  for (const auto& c : rfcs) EXPECT_EQ(rfcWellFormed(c.rfc), c.ok) << c.rfc;

  std::vector<std::string> stops;
  auto stop = [&](const std::string& text, const std::string&) { stops.push_back(text); };
  // An RFC with two extra leading letters passes VALIDAEMPRESA while electronic invoicing is off,
  // and fails with one "Mal estructurado" message once it is on.
  foundation::ZSETAPPDATA("EMPRESA_RFC", "XXABC010203XY1");
  EXPECT_TRUE(VALIDAEMPRESA(stop));  // electronic invoicing off: nothing to check
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
  EXPECT_FALSE(VALIDAEMPRESA(stop));
  ASSERT_EQ(stops.size(), 1u);
  EXPECT_NE(stops[0].find("Mal estructurado"), std::string::npos);
  foundation::ZSETAPPDATA("EMPRESA_RFC", "ABC010203XY1");
  EXPECT_TRUE(VALIDAEMPRESA(stop));
}

// processRunning reads ZControl.qvd in the system folder: no file, or Proccess=0, means no
// process. A non-zero value stops the start with a message naming the user, the terminal and the
// start time.
TEST_F(Startup, AProcessMarkedInTheSystemFolderStopsTheStartNamingWhoAndSince) {
  Driver driver;
  StartupSequence start(dir.path(), driver.hooks());
  EXPECT_FALSE(start.processRunning());  // no flag file
  writeFile(dir / "ZControl.qvd",
            "[Zystem]\r\nProccess=2\r\nUsuario=ANA\r\nTerminal=CAJA1\r\nInicio=14/12/2026 09:15:00\r\n");
  EXPECT_TRUE(start.processRunning());
  ASSERT_EQ(driver.stops.size(), 1u);
  EXPECT_TRUE(driver.stops[0].starts_with("Existe un Proceso del Sistema en curso...")) << driver.stops[0];
  for (const char* part : {"ANA", "CAJA1", "14/12/2026 09:15:00"})
    EXPECT_NE(driver.stops[0].find(part), std::string::npos) << part;
  writeFile(dir / "ZControl.qvd", "[Zystem]\r\nProccess=0\r\n");
  EXPECT_FALSE(start.processRunning());
}

// A mark with no live holder is cleared only if authorizeClear returns a name: the empty answer
// leaves it, "JEFE" clears it to 0. A mark raised by a live ZControlFlag stays, although the hook
// is asked again.
TEST_F(Startup, AMarkLeftByADeadProcessIsClearedOnlyWithASupervisorsAuthorisation) {
  writeFile(dir / "ZControl.qvd", "[Zystem]\r\nProccess=2\r\nUsuario=ANA\r\n");  // nobody holds it
  Driver driver;
  std::string supervisor;
  int asked = 0;
  StartupHooks hooks = driver.hooks();
  hooks.authorizeClear = [&](const std::string&) {
    ++asked;
    return supervisor;
  };
  StartupSequence start(dir.path(), hooks);
  EXPECT_TRUE(start.processRunning());  // not authorised
  EXPECT_EQ(asked, 1);
  supervisor = "JEFE";
  EXPECT_FALSE(start.processRunning());
  EXPECT_EQ(data::ZControlFlag(dir.path()).read().process, 0);

  data::ZControlFlag live(dir.path());  // a live holder is never cleared
  ASSERT_TRUE(live.raise(data::ZControlFlag::kMaintenance, "ANA"));
  EXPECT_TRUE(start.processRunning());
  EXPECT_EQ(asked, 2);
  live.lower();
}

// The user name is trimmed and upper-cased: ana.cfg in the installation is read, then moved to
// Usuarios/ANA.cfg, so it is moved only once. A name containing a path is refused before any file
// is touched.
TEST_F(Startup, PerUserSettingsComeFromTheUsersFolderMovedThereOnce) {
  INITSYSTEM(dir.path());
  writeFile(dir / "ana.cfg", "[BACKUP]\r\nTimer=14:30:00\r\n");
  UsuarioConfig("ANA ");
  EXPECT_EQ(appdataGet<std::string>("BACKUP_Timer", ""), "14:30:00");
  EXPECT_FALSE(fs::exists(dir / "ana.cfg"));
  EXPECT_TRUE(fs::exists(dir / "Usuarios" / "ANA.cfg"));
  UsuarioConfig("../ANA");  // not a user name: nothing read, nothing moved
  EXPECT_TRUE(fs::exists(dir / "Usuarios" / "ANA.cfg"));
}

// runUpdateTasks returns false when the main INI has no task flags.
TEST_F(Startup, TheTasksAnUpdateLeavesRunInOrderOnceAndClearTheirFlags) {
  const fs::path inst = dir / "noravik";
  Driver driver;
  StartupSequence first(inst, driver.hooks());
  ASSERT_EQ(first.prepare(structureText()), StartupSequence::Prepared::Installed);
  EXPECT_FALSE(first.runUpdateTasks(structureText()));  // no main INI, no tasks

  writeFile(inst / "Noravik.Ini", "[UpdateSys]\r\nNormalize=.T.\r\nReindex=.T.\r\n");
  foundation::resetAppData();
  std::vector<std::string> lines;
  StartupHooks hooks = driver.hooks();
  hooks.status = [&](const std::string& line) { lines.push_back(line); };
  StartupSequence start(inst, hooks);
  ASSERT_EQ(start.prepare(structureText()), StartupSequence::Prepared::Ready);
  // Normalize and Reindex run in that order with one status line each, and their flags are written
  // back as .F., so the next call has nothing to do.
  EXPECT_TRUE(start.runUpdateTasks(structureText()));
  EXPECT_TRUE(driver.stops.empty()) << driver.stops[0];
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("Normalización"), std::string::npos);
  EXPECT_NE(lines[1].find("Reindexar"), std::string::npos);
  const std::string ini = readFile(inst / "Noravik.Ini");
  EXPECT_NE(ini.find("Normalize=.F."), std::string::npos) << ini;
  EXPECT_NE(ini.find("Reindex=.F."), std::string::npos) << ini;
  EXPECT_FALSE(start.runUpdateTasks(structureText()));  // once only
  start.openTables();
  EXPECT_TRUE(start.unopened().empty());

  // The SAT catalogs: downloaded by whoever brings the download, then the flag is cleared; a start
  // without it leaves the task for one that has it.
  foundation::TIni(inst / "Noravik.Ini").set("UpdateSys", "catSAT", true);
  // Without a downloadCatalogs hook the catSAT flag stays set for a start that has one.
  StartupSequence without(inst, driver.hooks());
  without.runUpdateTasks(structureText());
  EXPECT_TRUE(foundation::TIni(inst / "Noravik.Ini").get("UpdateSys", "catSAT", false).asLogical());
  int downloads = 0;
  hooks.downloadCatalogs = [&] { ++downloads; };
  StartupSequence with(inst, hooks);
  // The catalog download returns false because it is not a data task; it runs once and clears its
  // flag, so the second call does not download again.
  EXPECT_FALSE(with.runUpdateTasks(structureText()));  // not a data task: no post-update calls
  with.runUpdateTasks(structureText());
  EXPECT_EQ(downloads, 1);
  EXPECT_FALSE(foundation::TIni(inst / "Noravik.Ini").get("UpdateSys", "catSAT", true).asLogical());
}

TEST_F(Startup, AMissingTableIsRepairedAndOpensOnTheRetry) {
  const fs::path inst = dir / "noravik";
  Driver driver;
  StartupSequence first(inst, driver.hooks());
  ASSERT_EQ(first.prepare(structureText()), StartupSequence::Prepared::Installed);
  for (const auto& e : fs::directory_iterator(inst / "Datos"))
    if (core::asciiUpper(e.path().stem().string()) == "CLIENTES") fs::remove(e.path());

  // The hook needs the sequence it is given to, which does not exist until the hooks have been
  // copied into it, so it reaches it through a pointer set right after construction.
  StartupSequence* self = nullptr;
  StartupHooks hooks = driver.hooks();
  std::vector<std::string> failures;
  hooks.repairTable = [&](const std::string& table, const std::string&) {
    failures.push_back(table);
    // repairTable returns an empty text on success; the hook then answers true and openTables
    // retries the table.
    return self->repairTable(table, structureText()).empty();
  };
  StartupSequence start(inst, hooks);
  self = &start;
  start.openTables();
  EXPECT_EQ(failures, std::vector<std::string>{"Clientes"});
  EXPECT_TRUE(start.unopened().empty());
  ASSERT_NE(start.table("Clientes"), nullptr);
}

// EmpresaConfig loads SAT/sat.vq and Blat.ini into appdata. An old CFDV3.3 becomes CFDV4.0, both
// in appdata and in the file.
TEST_F(Startup, CompanySettingsLoadAndAnOldCfdiVersionMovesToFour) {
  INITSYSTEM(dir.path());
  writeFile(dir / "SAT" / "sat.vq", "[CFD]\r\nVersionXML=CFDV3.3\r\nPAC=PRUEBA\r\n");
  writeFile(dir / "Blat.ini", "[SMTP]\r\nServidor=correo.ejemplo.mx\r\n");
  EmpresaConfig();
  EXPECT_EQ(appdataGet<std::string>("CFD_VersionXML", ""), "CFDV4.0");
  EXPECT_EQ(appdataGet<std::string>("CFD_PAC", ""), "PRUEBA");
  EXPECT_EQ(appdataGet<std::string>("SMTP_Servidor", ""), "correo.ejemplo.mx");
  EXPECT_TRUE(appdataGet<bool>("lPrecioxCliente", false));
  EXPECT_TRUE(APPDATA().has("EMPRESA_RazonSocial"));
  EXPECT_NE(readFile(dir / "SAT" / "sat.vq").find("VersionXML=CFDV4.0"), std::string::npos);
}

// A check that throws does not stop EmpresaConfig: the settings after it are still loaded.
// providerOptions runs only when CFD_FacturaElectronica is "Si", and empty checks are skipped.
TEST_F(Startup, RegisteredCompanyChecksRunInTheirGuardsAndTheProviderOnlyForElectronicInvoicing) {
  INITSYSTEM(dir.path());
  std::vector<std::string> ran;
  CompanyChecks checks;
  checks.certificate = [&] {
    ran.push_back("certificado");
    throw core::Error("certificado vencido");  // written to the debug output; the start goes on
  };
  checks.providerOptions = [&] { ran.push_back("pac"); };
  EmpresaConfig(checks);
  EXPECT_EQ(ran, std::vector<std::string>{"certificado"});
  EXPECT_TRUE(APPDATA().has("lPrecioxCliente"));
  ran.clear();
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
  EmpresaConfig(checks);
  EXPECT_EQ(ran, (std::vector<std::string>{"certificado", "pac"}));
  EmpresaConfig({});  // nothing registered: both skipped
}

// With a fixed clock, the working date keeps its stored value until CONFIG_FechaSesionPC is set,
// and then follows the clock's date.
TEST_F(Startup, TheWorkingDateFollowsTheComputerOnlyWhenSetSo) {
  INITSYSTEM(dir.path());
  core::FixedClock clock(core::Timestamp(2026, 12, 14, 9, 0, 0));
  core::ScopedClock useClock(clock);
  foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2026, 11, 30));
  EmpresaConfig();
  EXPECT_EQ(APPDATA().get("bFechadeTrabajo").call(), core::Value(core::Date(2026, 11, 30)));
  foundation::ZSETAPPDATA("CONFIG_FechaSesionPC", true);
  EmpresaConfig();
  EXPECT_EQ(APPDATA().get("bFechadeTrabajo").call(), core::Value(core::Date(2026, 12, 14)));
}

}  // namespace
}  // namespace noravik::shell
