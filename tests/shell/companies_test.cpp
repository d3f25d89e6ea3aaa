/*
 * Tests company creation through CREAEMPRESA, the company list, switching the running company with
 * shell::Companies, and the TEmpresas window. The Companies fixture starts each test with reset
 * app data and a fresh installation folder inside a temporary directory. Its create helper
 * installs the shipped print formats and a first supervisor before it calls CREAEMPRESA. filesOf
 * points UserFiles at a company's Usuarios and Temp folders, with a key file under the temporary
 * directory. Tables written by a creation are read back by an external Python script with dbfread,
 * to check that they are readable outside the program.
 */
#include "shell/companies.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/installer.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "gui_app.h"
#include "platform/crypto/secret_store.h"
#include "printing/forms/shipped_formats.h"
#include "shell/companies_window.h"
#include "shell/shell_windows.h"
#include "shell/startup_defaults.h"
#include "shell/user_login.h"
#include "shell/user_session.h"
#include "test_support.h"
#include "ui/window_registry.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using foundation::APPDATA;
using foundation::appdataGet;
using noravik::testing::readFile;
using noravik::testing::TempDir;

// The shipped table structure text. Every creation and list open in this file gets it, so the
// created tables follow that file.
std::string structureText() {
  return readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// Every file below a folder with its bytes and time, to see that nothing changed.
std::map<std::string, std::pair<std::string, fs::file_time_type>> snapshot(const fs::path& root) {
  std::map<std::string, std::pair<std::string, fs::file_time_type>> files;
  // Keyed by the full path string, so two snapshots are equal only when the same set of files
  // exists with identical bytes and modification times.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[entry.path().string()] = {readFile(entry.path()), fs::last_write_time(entry.path())};
  return files;
}

class Companies : public ::testing::Test {
 protected:
  // The app data is reset and the installation folder is created before INITSYSTEM is pointed at
  // that folder.
  void SetUp() override {
    foundation::resetAppData();
    fs::create_directories(installation);
    INITSYSTEM(installation);
  }
  // Databases and data sources a test opened are closed before the app data is reset, so the next
  // test's SetUp finds no table still open.
  void TearDown() override {
    foundation::ZCLOSEDATABASES();
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
  }

  // The user files of a company's folders, signed with the test's own installation key.
  UserFiles filesOf(const fs::path& users, const fs::path& temp) const {
    UserFiles files;
    files.usersFolder = users;
    files.tempFolder = temp;
    // The key file lies inside the temporary directory, so every company one test creates shares
    // the same key, and the key goes away with the directory.
    files.secrets = std::make_shared<crypto::SecretStore>(dir / "llave" / "installation.key");
    return files;
  }
  // Overload for a company root: its users live in Usuarios and its temporary files in Temp.
  UserFiles filesOf(const fs::path& root) const { return filesOf(root / "Usuarios", root / "Temp"); }

  // Builds the options CREAEMPRESA needs: the structure text, a UserFiles factory for the new
  // company's folders, and a callback that creates the first supervisor with the given name and
  // one fixed password typed twice. A second name lets two companies share a supervisor. The
  // formats hook is set again on every call.
  CreateCompanyResult create(const std::string& folder, const std::string& supervisor = "SUPERVISOR") {
    // As the program does at start: new companies get the print formats it ships.
    setCompanyFilesHook([](const fs::path& root) { return printing::installCompanyFormats(root).errors; });
    CreateCompanyOptions options;
    options.structure = structureText();
    options.userFiles = [this](const fs::path& users, const fs::path& temp) { return filesOf(users, temp); };
    options.firstSupervisor = [supervisor](UserSession& session) {
      return session.createFirstSupervisor(supervisor, "Clave.Segura1", "Clave.Segura1");
    };
    return CREAEMPRESA(installation, folder, options);
  }

  TempDir dir;
  // Initialised from dir, so dir must stay declared above it, because members are built in
  // declaration order.
  fs::path installation = dir / "noravik";
};

TEST_F(Companies, CreatesTheTreeTheThreeFilesAndReadableTablesWithoutTouchingTheRunningCompany) {
  // The CFD settings are set before creation to show that the new company's SAT.VQ takes its
  // version and test flag from the running settings.
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  foundation::ZSETAPPDATA("CFD_Test", true);
  // Remembered so the test can prove that creating a company does not repoint the running
  // company's data folder.
  const std::string runningData = appdataGet<std::string>("DIR_Datos", "");
  const auto result = create("F1");
  ASSERT_TRUE(result.ok) << result.message;
  const fs::path root = installation / "F1";
  EXPECT_EQ(result.root, root);

  // Starts at one because recursive_directory_iterator does not yield root itself.
  size_t folders = 1;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_directory()) ++folders;
  EXPECT_EQ(folders, 13u);  // the company's folders, and the users' action log of the first supervisor
  for (const std::string& folder : companyFolders()) EXPECT_TRUE(fs::is_directory(root / folder)) << folder;

  const foundation::TIni ini(root / kMainIni);
  EXPECT_EQ(ini.entry("EMPRESA", "Nombre"), "");
  // Folder entries in the main ini are absolute paths that end in a slash.
  EXPECT_EQ(ini.entry("DIR", "Datos"), (root / "Datos/").string());
  EXPECT_EQ(ini.entry("DIR", "Formatos"), (root / "Formatos/").string());
  // The shipped print formats and their command table.
  EXPECT_TRUE(fs::exists(root / "Formatos" / "FacturaCFDi40.z"));
  EXPECT_TRUE(fs::exists(root / "Formatos" / "REPagosCFDi20.z"));
  EXPECT_TRUE(fs::exists(root / "Drivers" / "CommandsVars.tolv"));
  EXPECT_TRUE(fs::exists(root / "Imagenes" / "Cancelado.gif"));
  const foundation::TIni mail(root / "BLAT.ini");
  for (const char* section : {"GRAL", "Cotizaciones", "CFD"}) {
    EXPECT_EQ(mail.entry(section, "Servidor"), "") << section;  // no sample public server
    EXPECT_EQ(mail.entry(section, "Correo"), "") << section;
  }
  EXPECT_EQ(mail.entry("Cotizaciones", "Asunto"), "Cotización");
  EXPECT_EQ(mail.entry("CFD", "SSL"), ".t.");
  const foundation::TIni sat(root / "SAT" / "SAT.VQ");
  EXPECT_EQ(sat.entry("CFD", "VersionXML"), "CFDV4.0");
  // A true setting is written as .T. in SAT.VQ.
  EXPECT_EQ(sat.entry("CFD", "Test"), ".T.");
  EXPECT_EQ(sat.entry("CFD", "PAC"), "");
  EXPECT_EQ(sat.entry("CFD", "AlertaTimbres"), "10");
  EXPECT_EQ(sat.entry("SAT", "Dias"), "15");
  EXPECT_EQ(sat.entry("ProFACT", "DirCFDi"), (root / "XML/CFDi/").string());

  // The running company keeps its settings and its data source.
  EXPECT_EQ(appdataGet<std::string>("DIR_Datos", ""), runningData);
  EXPECT_FALSE(APPDATA().has("EMPRESA_RegistroPatronal"));
  // No data source is left registered, so the running program still has none after the creation.
  EXPECT_EQ(data::registeredDataSource(), nullptr);
  EXPECT_FALSE(fs::exists(root / "Datos" / "Empresas.dbf"));
  // The first supervisor's user file exists and is found through the same key file the fixture
  // gave the creation.
  EXPECT_TRUE(fs::exists(filesOf(root).fileOf("SUPERVISOR")));

  // Opens every .dbf in the data folder with dbfread as cp1252 and reads all its rows, so a
  // malformed table ends the script with a nonzero exit. It prints the table count and the number
  // of Params rows.
  const std::string script = R"(
import sys, glob, os
from dbfread import DBF
names = sorted(glob.glob(os.path.join(sys.argv[1], '*.dbf')))
for name in names:
    list(DBF(name, encoding='cp1252'))
params = list(DBF(os.path.join(sys.argv[1], 'Params.dbf'), encoding='cp1252'))
print(len(names), len(params))
)";
  const auto read = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, (root / "Datos").string()});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  // Takes everything from the first space on. For output "31 1\n" that is " 1\n", so Params must
  // hold exactly one row.
  EXPECT_EQ(read.output.substr(read.output.find(' ')), " 1\n");
  // stoi stops at the space, so this reads the table count, for example 31 from "31 1".
  EXPECT_GE(std::stoi(read.output), 29);

  // A second creation in the same folder changes no file.
  const auto before = snapshot(root);
  // Compared through snapshot, which records bytes and write times, so even rewriting a file with
  // identical content would fail the check.
  ASSERT_TRUE(create("F1").ok);
  EXPECT_EQ(snapshot(root), before);

  // A creation cut short leaves the data folder marked and a table half-written: the next creation
  // installs the tables again.
  data::markFolderAsNew(root / "Datos");
  // Cut to 20 bytes, Params.dbf is shorter than a DBF header. Output identical to the first read
  // therefore proves the table was installed again.
  fs::resize_file(root / "Datos" / "Params.dbf", 20);
  ASSERT_TRUE(create("F1").ok);
  // A creation that finishes clears the mark, so an interrupted run is noticed only until the next
  // complete one.
  EXPECT_FALSE(data::folderMarkedAsNew(root / "Datos"));
  const auto again = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, (root / "Datos").string()});
  ASSERT_EQ(again.exitCode, 0) << again.output;
  // The same table count and the single Params row, as after the first creation.
  EXPECT_EQ(again.output, read.output);
}

// Each name is refused with a message containing "no es válida", and nothing is created. The names
// cover parent and current folder, both separators, a space, an empty name, nine characters and a
// non-ASCII letter.
TEST_F(Companies, AFolderNameThatIsNotOneShortFolderCreatesNothing) {
  for (const char* name : {"../x", "a b", "x/y", "", "ABCDEFGHI", "..", ".", "Año", "a\\b"}) {
    const auto result = create(name);
    EXPECT_FALSE(result.ok) << name;
    EXPECT_NE(result.message.find("no es válida"), std::string::npos) << name;
  }
  // Whatever the installation holds must be a folder, and none may be named x, so "x/y" made
  // nothing. The next check confirms that "../x" did not land beside the installation.
  for (const auto& entry : fs::directory_iterator(installation))
    EXPECT_TRUE(entry.is_directory() && entry.path().filename() != "x") << entry.path();
  EXPECT_FALSE(fs::exists(dir / "x"));
  // An empty string means the name is accepted. The eight characters of Sucursal pass where the
  // nine of ABCDEFGHI failed.
  for (const char* name : {"F", "Sucursal", "a_1-B"}) EXPECT_EQ(companyFolderError(name), "") << name;
}

// Opening the list twice yields one row each time for the running company. Its location is the
// installation folder with a trailing slash, and the second open adds no duplicate.
TEST_F(Companies, TheListStartsWithTheRunningCompanyOnce) {
  foundation::ZSETAPPDATA("EMPRESA_Nombre", "COMERCIAL DEL NORTE");
  for (int open = 0; open < 2; ++open) {
    auto list = openCompanies(installation, structureText());
    const auto rows = readCompanies(*list);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "COMERCIAL DEL NORTE");
    EXPECT_EQ(rows[0].location, installation.string() + "/");
    // The list is closed before the next round opens it again from the same files.
    list->Close();
  }
}

// The files of this process that lie inside `folder`.
std::vector<std::string> openFilesUnder(const fs::path& folder) {
  std::vector<std::string> open;
  // canonical resolves symlinks so the prefix matches the resolved targets in /proc/self/fd. The
  // trailing slash keeps a sibling folder such as A2 from matching A.
  const std::string prefix = fs::canonical(folder).string() + "/";
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    // The error_code overload skips a descriptor that closed between listing and reading, instead
    // of throwing.
    const fs::path target = fs::read_symlink(entry.path(), ec);
    if (!ec && target.string().starts_with(prefix)) open.push_back(target.string());
  }
  return open;
}

// Both companies have the same supervisor. A also gets a config entry and a second user that B
// lacks, and B gets its own name, so the settings show which company is running.
TEST_F(Companies, SwitchingStartsTheSettingsOverAndLeavesNothingOfTheOldCompanyOpen) {
  ASSERT_TRUE(create("A", "ANA").ok);
  ASSERT_TRUE(create("B", "ANA").ok);
  const fs::path a = installation / "A", b = installation / "B";
  foundation::TIni(a / kMainIni).set("CONFIG", "SoloEnA", true);
  foundation::TIni(b / kMainIni).set("EMPRESA", "Nombre", "EMPRESA B");
  {
    // Scoped so that the second user is saved and the ZUser is gone before the session opens A's
    // users.
    ZUser pedro(filesOf(a));
    pedro.Reset("PEDRO");
    pedro.SetPassword("Clave.Pedro1");
    pedro.Save();
  }
  // A setting that is not company data, which must survive every switch.
  foundation::ZSETAPPDATA("cApplication", "Sistema de Control: Noravik");

  UserSession session(filesOf(a));
  std::vector<std::string> stops;
  int logIns = 0;
  CompanyContext context;
  context.installation = installation;
  context.structure = structureText();
  context.session = &session;
  context.hooks.stop = [&](const std::string& text, const std::string&) { stops.push_back(text); };
  std::vector<std::string> checked;  // the company's checks run on the company switched to
  // Records the data folder each time the certificate check runs, showing which company it ran
  // against.
  context.checks.certificate = [&] { checked.push_back(appdataGet<std::string>("DIR_Datos", "")); };
  context.userFiles = [this] {
    return filesOf(foundation::localPath(appdataGet<std::string>("DIR_Usuarios", "")),
                   foundation::localPath(appdataGet<std::string>("DIR_Temp", "")));
  };
  // Counts each time a user is asked to log in and refuses every time by returning false.
  context.logIn = [&](UserSession&) {
    ++logIns;
    return false;
  };
  shell::Companies companies(context);

  // SelectEmpresa returns an empty string on success; any other text is the reason the switch
  // failed.
  ASSERT_EQ(companies.SelectEmpresa(a), "");
  ASSERT_TRUE(session.logIn("ANA", "Clave.Segura1").ok);
  EXPECT_TRUE(appdataGet<bool>("CONFIG_SoloEnA", false));
  // A has files open here, which gives meaning to the later check that none stay open under A.
  EXPECT_FALSE(openFilesUnder(a).empty());

  // The debug log is put in A's Temp so the switch can be seen to move it to the same name under
  // B. It is then reset to a bare name so no later test writes into this temporary tree.
  foundation::ZFILELOGDEBUG(a / "Temp" / "bitacora.txt");
  ASSERT_EQ(companies.SelectEmpresa(b), "");
  EXPECT_EQ(foundation::ZFILELOGDEBUG(), b / "Temp" / "bitacora.txt");
  foundation::ZFILELOGDEBUG("bitacora.txt");
  EXPECT_EQ(companies.current(), b);
  // The settings are rebuilt from B rather than merged: an entry that only A had is gone, and B's
  // name has come in.
  EXPECT_FALSE(APPDATA().has("CONFIG_SoloEnA"));
  EXPECT_EQ(appdataGet<std::string>("EMPRESA_Nombre", ""), "EMPRESA B");
  EXPECT_EQ(appdataGet<std::string>("DIR_Datos", ""), (b / "Datos/").string());
  // The certificate check ran once for A and once for B, each time after that company's data
  // folder was set.
  EXPECT_EQ(checked, (std::vector<std::string>{(a / "Datos/").string(), (b / "Datos/").string()}));
  EXPECT_EQ(appdataGet<std::string>("cApplication", ""), "Sistema de Control: Noravik");
  EXPECT_EQ(openFilesUnder(a), std::vector<std::string>{});
  ASSERT_NE(session.current(), nullptr);
  EXPECT_EQ(session.current()->cName, "ANA");  // B knows her: no new log-in
  // The logged-in mark has moved with the user from A's users folder to B's.
  EXPECT_TRUE(userLoggedIn(filesOf(b), "ANA"));
  EXPECT_FALSE(userLoggedIn(filesOf(a), "ANA"));
  EXPECT_EQ(logIns, 0);
  ASSERT_NE(companies.sequence()->table("Clientes"), nullptr);
  // The startup sequence's tables now read from B's data folder.
  EXPECT_EQ(companies.sequence()->table("Clientes")->oDataSource()->folder(), b / "Datos/");

  // B does not know PEDRO: he is asked to log in; refusing takes him back to A.
  ASSERT_EQ(companies.SelectEmpresa(a), "");
  ASSERT_TRUE(session.logIn("PEDRO", "Clave.Pedro1").ok);
  // Refusing the log-in returns the reason and undoes the switch: A is current again with its own
  // settings, the session keeps the second user, and no file of B stays open.
  const std::string refused = companies.SelectEmpresa(b);
  EXPECT_NE(refused.find("no está registrado"), std::string::npos) << refused;
  EXPECT_EQ(logIns, 1);
  EXPECT_EQ(companies.current(), a);
  EXPECT_TRUE(appdataGet<bool>("CONFIG_SoloEnA", false));
  ASSERT_NE(session.current(), nullptr);
  EXPECT_EQ(session.current()->cName, "PEDRO");
  EXPECT_EQ(openFilesUnder(b), std::vector<std::string>{});

  // A company folder that is not there changes nothing.
  EXPECT_NE(companies.SelectEmpresa(installation / "C"), "");
  // A switch to a missing folder fails and leaves A running with its settings.
  EXPECT_EQ(companies.current(), a);
  EXPECT_TRUE(appdataGet<bool>("CONFIG_SoloEnA", false));
}

TEST_F(Companies, TheWindowAddsACompanyOnceAndRunsTheOneChosen) {
  // Makes sure a Qt application exists before any widget is built.
  noravik::testing::guiApp();
  foundation::ZSETAPPDATA("EMPRESA_Nombre", "MATRIZ");
  CompanyContext context;
  context.installation = installation;
  context.structure = structureText();
  shell::Companies companies(context);
  ui::WindowRegistry registry;
  registerShellWindows(registry, companies);
  ASSERT_NE(registry.Find("TEmpresas"), nullptr);
  ASSERT_NE(registry.Find("zParametros"), nullptr);
  EXPECT_EQ(registry.Find("zParametros")->right, 131);

  // The new company's first supervisor is typed in its window; other boxes close unanswered.
  noravik::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  // XDG_CONFIG_HOME points into the temporary directory for this test. The callback fills both
  // password fields of the first-supervisor dialog before it presses create.
  auto boxes = foundation::ScopedMsgAnswers::driving([](QDialog& box) {
    if (auto* first = qobject_cast<TFirstSupervisor*>(&box)) {
      first->oPassword->setText("Clave.Segura1");
      first->oConfirm->setText("Clave.Segura1");
      first->BtnCrearClick();
    }
  });
  TEmpresas window(companies);
  // Before any creation, the list shows only the running company.
  EXPECT_EQ(window.oBrowse->ShownRowCount(), 1);
  EXPECT_TRUE(window.oCarpeta->isHidden());
  // The folder field is shown only while a new company is being entered.
  window.NuevoClick();
  EXPECT_FALSE(window.oCarpeta->isHidden());
  window.oEmpresa->setText("SUCURSAL NORTE");
  window.oCarpeta->setText("NORTE");
  ASSERT_TRUE(window.CrearClick());
  EXPECT_EQ(window.oBrowse->ShownRowCount(), 2);
  EXPECT_TRUE(fs::is_directory(installation / "NORTE" / "Datos"));
  EXPECT_TRUE(fs::exists(installation / "NORTE" / "Usuarios" / "SUPERVISOR.AcZ"));

  // The same folder for another company, or a folder that leaves the installation: refused.
  for (const char* folder : {"norte", "../x"}) {
    window.NuevoClick();
    window.oEmpresa->setText("OTRA");
    window.oCarpeta->setText(folder);
    // "norte" differs from the existing NORTE only in case and is still refused, so folder names
    // are compared without regard to case.
    EXPECT_FALSE(window.CrearClick()) << folder;
    // Cancelling ends the entry, so the next round starts a fresh one.
    window.CancelarClick();
  }
  EXPECT_EQ(window.oBrowse->ShownRowCount(), 2);

  // Row 2, counting from one, is the new company. Selecting it switches the running company and
  // closes the window with result 1.
  ASSERT_TRUE(window.oBrowse->GoToRow(2));
  ASSERT_TRUE(window.SelectEmpresa());
  EXPECT_EQ(window.result(), 1);
  EXPECT_EQ(companies.current(), installation / "NORTE/");
  EXPECT_EQ(appdataGet<std::string>("DIR_Datos", ""), (installation / "NORTE" / "Datos/").string());
}

}  // namespace
}  // namespace noravik::shell
