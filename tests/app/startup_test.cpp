// The program's start as `main` runs it (app::ProgramStart over shell::StartupSequence), told through
// the boxes a user would see.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/startup_checks.h"
#include "child_process.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "planted_journal.h"
#include "platform/core/local_time.h"
#include "shell/company_identity.h"
#include "shell/user_login.h"
#include "shell/user_session.h"
#include "test_certificates.h"
#include "test_support.h"
#include "time_zone.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
namespace nf = noravik::foundation;
using core::Timestamp;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;
using Prepared = shell::StartupSequence::Prepared;

const core::Timestamp kNow(2026, 12, 15, 9, 0, 0);

std::string structureText() {
  return readFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv");
}

// A box as the user saw it: its scheme (1 information, 2 warning, 3 stop) and its text.
struct Box {
  int scheme;
  std::string text;
  bool operator==(const Box&) const = default;
};
void PrintTo(const Box& b, std::ostream* os) {
  *os << "{" << b.scheme << ", \"" << b.text << "\"}";
}

// Every path below `root`, `skip` and what is below it left out.
std::set<fs::path> tree(const fs::path& root, const fs::path& skip = {}) {
  std::set<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (!skip.empty() && it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    paths.insert(it->path());
  }
  return paths;
}

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    reset();
    fs::create_directories(home / "config");
    fs::create_directories(home / "cache");
  }
  void TearDown() override { reset(); }
  static void reset() {
    nf::ZCLOSEDATABASES();
    nf::ZDATASOURCECLOSEALL();
    nf::resetAppData();
  }

  // Runs the start as the program does, every question answered yes; the boxes it showed.
  std::vector<Box> start(Prepared* prepared = nullptr) {
    reset();
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    ProgramStart program(inst, structureText());
    const Prepared p = program.prepare();
    if (prepared) *prepared = p;
    if (p == Prepared::Ready || p == Prepared::Installed) program.openCompany();
    std::vector<Box> boxes;
    for (const nf::MsgRequest& r : answers.asked()) {
      std::string text = r.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      boxes.push_back({r.scheme, text});
    }
    return boxes;
  }

  // A company installed by a first start, with a valid RFC, electronic invoicing on, the provider
  // this program serves and a certificate valid for years.
  void installCompany() {
    Prepared prepared{};
    start(&prepared);
    ASSERT_EQ(prepared, Prepared::Installed);
    auto params = data::ZDBUSE("Params");
    shell::CompanyIdentity id = shell::readCompanyIdentity(*params, inst / "Noravik.Ini");
    id.rfc = "EKU9003173C9";
    ASSERT_EQ(shell::saveCompanyIdentity(*params, inst / "Noravik.Ini", "", id), "");
    params.reset();
    certificate("csd", Timestamp(2030, 1, 1, 0, 0, 0));
    satSettings("csd.cer", "FacturaLOPlus");
  }
  void certificate(const std::string& stem, const Timestamp& notAfter) {
    noravik::testing::TestCertificateOptions options;
    options.notAfter = notAfter;
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate(options), inst / "SAT",
                                           stem);
  }
  void satSettings(const std::string& certificate, const std::string& pac, const std::string& on = "Si") {
    writeFile(inst / "SAT" / "SAT.VQ",
              "[SAT]\r\nCertificado=" + certificate + "\r\nDias=15\r\n[CFD]\r\nPAC=" + pac +
                  "\r\nFacturaElectronica=" + on +
                  "\r\nVersionXML=CFDV4.0\r\n[FacturaLOPlus]\r\nNombrePAC=Factura LO Plus\r\n");
  }

  TempDir dir;
  TempDir home;
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (home / "cache").c_str()};
  core::FixedClock clock{kNow};
  core::ScopedClock useClock{clock};
  fs::path inst = dir / "noravik";
};

TEST_F(ProgramStartTest, TheCertificateAndTheProviderAreCheckedAtStartInTheProgramsBoxes) {
  installCompany();
  certificate("vencido", Timestamp(2026, 11, 30, 0, 0, 0));
  certificate("porvencer", kNow.addSeconds(10 * 86400));
  const std::string expired = "Su Certificado de Sello Digital (CSD) se encuentra vencido el " +
                              core::localFromUtc(Timestamp(2026, 11, 30, 0, 0, 0)).date().toString() + " " +
                              core::localFromUtc(Timestamp(2026, 11, 30, 0, 0, 0)).timeText() +
                              ".\r\nVerifique y Reintente";
  struct Case {
    const char* what;
    std::string certificate, pac, on;
    std::vector<Box> boxes;
  } cases[] = {
      {"all valid", "csd.cer", "FacturaLOPlus", "Si", {}},
      {"expired", "vencido.cer", "FacturaLOPlus", "Si", {{3, expired}}},
      {"expiring in 10 days",
       "porvencer.cer",
       "FacturaLOPlus",
       "Si",
       {{1, "Su Certificado de Sello Digital (CSD) está por vencer en:\r\n10 Días 00:00:00 horas."}}},
      {"no certificate",
       "",
       "FacturaLOPlus",
       "Si",
       {{3, "No se ha definido el archivo de certificado.\r\narchivo.cer"}}},
      {"certificate file missing",
       "otro.cer",
       "FacturaLOPlus",
       "Si",
       {{3, "No existe el archivo de certificado especificado.\r\n" + (inst / "SAT" / "otro.cer").string()}}},
      {"unknown provider",
       "csd.cer",
       "ProveedorX",
       "Si",
       {{2, "No se encontró información de conexión al PAC:\r\nProveedorX"}}},
      {"both",
       "vencido.cer",
       "ProveedorX",
       "Si",
       {{3, expired}, {2, "No se encontró información de conexión al PAC:\r\nProveedorX"}}},
      {"electronic invoicing off", "vencido.cer", "ProveedorX", "No", {}},
  };
  for (const Case& c : cases) {
    satSettings(c.certificate, c.pac, c.on);
    EXPECT_EQ(start(), c.boxes) << c.what;
  }
  // What the start left for the rest of the program: the providers and the options of the one in use.
  satSettings("csd.cer", "ProveedorX");
  start();
  const core::Value providers = nf::APPDATA().get("hPACs");
  ASSERT_TRUE(providers.isHash());
  EXPECT_EQ(providers.asHash().size(), 1u);
  EXPECT_FALSE(nf::APPDATA().get("PAC_Opciones").asHash().get("lTimbrado").asLogical());
  satSettings("csd.cer", "FacturaLOPlus");
  start();
  EXPECT_TRUE(nf::APPDATA().get("PAC_Opciones").asHash().get("lTimbrado").asLogical());
}

// A certificate's validity is an instant (UTC), the station's clock local time: a certificate issued a
// minute ago is good at once and one that ended a minute ago is expired, in Mexico City as in UTC; one
// that starts later says from when, never "vencido".
TEST_F(ProgramStartTest, ACertificateIssuedAMinuteAgoIsValidAtOnceWhateverTheTimeZone) {
  installCompany();
  for (const char* zone : {"America/Mexico_City", "UTC"}) {
    SCOPED_TRACE(zone);
    noravik::testing::ScopedTimeZone tz(zone);
    const Timestamp utc = core::utcFromLocal(kNow);
    const auto issue = [&](const std::string& stem, const Timestamp& from, const Timestamp& to) {
      noravik::testing::TestCertificateOptions options;
      options.notBefore = from;
      options.notAfter = to;
      noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate(options), inst / "SAT",
                                             stem);
    };
    issue("nuevo", utc.addSeconds(-60), utc.addSeconds(4 * 365 * 86400LL));
    issue("vencido", utc.addSeconds(-4 * 365 * 86400LL), utc.addSeconds(-60));
    issue("futuro", utc.addSeconds(3600), utc.addSeconds(4 * 365 * 86400LL));
    satSettings("nuevo.cer", "FacturaLOPlus");
    EXPECT_EQ(start(), std::vector<Box>{});
    satSettings("vencido.cer", "FacturaLOPlus");
    const Timestamp fin = kNow.addSeconds(-60);
    EXPECT_EQ(start(), (std::vector<Box>{{3, "Su Certificado de Sello Digital (CSD) se encuentra vencido el " +
                                                 fin.date().toString() + " " + fin.timeText() +
                                                 ".\r\nVerifique y Reintente"}}));
    satSettings("futuro.cer", "FacturaLOPlus");
    EXPECT_EQ(start(), (std::vector<Box>{{3,
                                          "Su Certificado de Sello Digital (CSD) es válido a partir de "
                                          "15/12/2026 10:00:00.\r\nReintente a partir de esa hora."}}));
  }
}

TEST_F(ProgramStartTest, AnUnusableDataFolderOrSettingsFileIsToldOnceAndNothingIsMadeOutsideTheInstallation) {
  installCompany();
  const fs::path share = dir / "servidor";
  fs::create_directories(share);
  const std::string unc = "\\\\noravik-servidor-de-prueba\\no\\existe\\";
  const std::string ini = readFile(inst / "Noravik.Ini");
  struct Case {
    const char* what;
    std::string iniText;
    std::vector<std::string> said;
  } cases[] = {
      {"a Windows share", ini + "[DIR]\r\nDatos=" + unc + "\r\n", {"DIR_Datos", "carpeta de red de Windows"}},
      {"a share not mounted",
       ini + "[DIR]\r\nDatos=" + (share / "Datos").string() +
           "\r\nUsuarios=" + (share / "Usuarios").string() + "\r\n",
       {"No se encontró la carpeta de datos " + (share / "Datos/").string() + " (DIR_Datos).",
        "No se encontró la carpeta " + (share / "Usuarios/").string() + " (DIR_Usuarios).",
        "unidad de red esté conectada", "no se creó ninguna carpeta"}},
      {"garbage",
       std::string("\x7f"
                   "ELF\x02\x01\x01\0\0\0basura=\xff\xfe",
                   20),
       {"El archivo de configuración " + (inst / "Noravik.Ini").string() + " está dañado", "línea 1"}},
      {"text that is no settings",
       "Esto no es una configuración\r\n[DIR]\r\nDatos=Datos\\\r\n",
       {"la línea 1 (\"Esto no es una configuración\") no es una sección"}},
  };
  const std::set<fs::path> before = tree(dir.path(), inst);
  for (const Case& c : cases) {
    writeFile(inst / "Noravik.Ini", c.iniText);
    Prepared prepared{};
    const std::vector<Box> boxes = start(&prepared);
    EXPECT_EQ(prepared, Prepared::Refused) << c.what;
    ASSERT_EQ(boxes.size(), 1u) << c.what << ::testing::PrintToString(boxes);
    EXPECT_EQ(boxes[0].scheme, 3) << c.what;
    for (const std::string& part : c.said)
      EXPECT_NE(boxes[0].text.find(part), std::string::npos) << c.what << ": " << boxes[0].text;
    EXPECT_EQ(tree(dir.path(), inst), before) << c.what;
  }
  EXPECT_FALSE(fs::exists("/noravik-servidor-de-prueba"));

  // The data folder of the installation missing: named as missing, not made again.
  writeFile(inst / "Noravik.Ini", ini);
  fs::rename(inst / "Datos", dir / "guardados");
  Prepared prepared{};
  const std::vector<Box> boxes = start(&prepared);
  EXPECT_EQ(prepared, Prepared::Refused);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_TRUE(boxes[0].text.starts_with("No se encontró la carpeta de datos " + (inst / "Datos/").string()))
      << boxes[0].text;
  EXPECT_FALSE(fs::exists(inst / "Datos"));
  fs::rename(dir / "guardados", inst / "Datos");
  EXPECT_EQ(start(&prepared), std::vector<Box>{});
  EXPECT_EQ(prepared, Prepared::Ready);
}

// Runs the start in a child process as a user who may not write the files of `readOnly`, nor the
// folder itself unless `folderWritable` (root hands the rest of the installation to "nobody"; anyone
// else takes the write permissions away); the boxes' texts it showed, each ended by "\x1e".
std::string startAsAnotherUser(const fs::path& inst, const fs::path& readOnly, bool folderWritable,
                               const fs::path& home) {
  const bool root = ::geteuid() == 0;
  const fs::perms writes = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  auto walk = [](const fs::path& top, const std::function<void(const fs::path&)>& each) {
    for (const auto& e : fs::recursive_directory_iterator(top)) each(e.path());
    each(top);
  };
  if (root) {
    walk(inst.parent_path(), [](const fs::path& p) { (void)!::chown(p.c_str(), 65534, 65534); });
    walk(home, [](const fs::path& p) { (void)!::chown(p.c_str(), 65534, 65534); });
    walk(readOnly, [](const fs::path& p) { (void)!::chown(p.c_str(), 0, 0); });
    if (folderWritable) (void)!::chown(readOnly.c_str(), 65534, 65534);
  } else {
    walk(readOnly, [&](const fs::path& p) { fs::permissions(p, writes, fs::perm_options::remove); });
    if (folderWritable) fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);
  }
  int out[2];
  if (::pipe(out) != 0) return "pipe";
  const pid_t child = noravik::testing::spawn([&] {
    ::close(out[0]);
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(3);
    nf::resetAppData();
    // A question is answered no: a repair offered for a table it cannot mend would be offered forever.
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{2, {}};
    });
    ProgramStart program(inst, structureText());
    if (program.prepare() == Prepared::Ready) program.openCompany();
    std::string said;
    for (const nf::MsgRequest& r : answers.asked()) said += r.text + "\x1e";
    (void)!::write(out[1], said.data(), said.size());
  });
  ::close(out[1]);
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, size_t(n));
  ::close(out[0]);
  const int code = noravik::testing::waitExit(child);
  if (root)
    walk(inst.parent_path(), [](const fs::path& p) { (void)!::chown(p.c_str(), 0, 0); });
  else
    walk(readOnly,
         [](const fs::path& p) { fs::permissions(p, fs::perms::owner_write, fs::perm_options::add); });
  return code == 0 ? said : "the child ended with " + std::to_string(code);
}

// Anyone who can write the company's shared folders can plant a journal there: a transaction's journal
// naming a file outside the data folder, an update's naming one outside the installation. The next
// start applies neither: each is named in a box and set aside, and the company opens.
TEST_F(ProgramStartTest, JournalsPlantedInTheSharedFoldersReachNothingOutsideThem) {
  Prepared prepared{};
  start(&prepared);
  ASSERT_EQ(prepared, Prepared::Installed);
  const fs::path outside = dir / "fuera.txt";
  writeFile(outside, "intacto");
  noravik::testing::PlantedJournal journal;
  journal.files = {{"../../fuera.txt", 7}};
  journal.befores = {{0, 0, "ESCRITO"}};
  writeFile(inst / "Datos" / "~tx7-0-plantado.jnl", journal.text());
  writeFile(inst / "Actualizacion.jnl", "N\t" + outside.string() + "\n");

  const std::vector<Box> boxes = start(&prepared);
  EXPECT_EQ(prepared, Prepared::Ready);
  EXPECT_EQ(readFile(outside), "intacto");
  EXPECT_EQ(
      boxes,
      (std::vector<Box>{
          {3, "La actualización interrumpida Actualizacion.jnl no se deshizo: nombra «" + outside.string() +
                  "», que la actualización no escribe.\r\nSe apartó como "
                  "Actualizacion.jnl.rechazado y ningún archivo se cambió."},
          {3,
           "La transacción interrumpida ~tx7-0-plantado.jnl no se aplicó: nombra "
           "«../../fuera.txt», que no es una tabla ni un memo de su carpeta. Se apartó como "
           "~tx7-0-plantado.jnl.rechazado y las tablas quedan como estaban."},
      }));
  EXPECT_TRUE(fs::exists(inst / "Datos" / "~tx7-0-plantado.jnl.rechazado"));
  EXPECT_TRUE(fs::exists(inst / "Actualizacion.jnl.rechazado"));
  // The company opened: its tables are there for the log-in, and a start after this one says nothing.
  EXPECT_NE(data::ZDBUSE("Params"), nullptr);
  EXPECT_EQ(start(), std::vector<Box>{});
}

TEST_F(ProgramStartTest, DataThisUserMayNotWriteIsToldOnceWithoutAskingToRepairItsTables) {
  installCompany();
  const std::string data = (inst / "Datos/").string();
  struct Case {
    bool folderWritable;
    std::string said;
  } cases[] = {
      {false, "La carpeta de datos " + data + " es de sólo lectura"},
      {true, "Este usuario no tiene permiso de escritura en estas tablas de la carpeta de datos " + data +
                 ":\r\nParams, Almacens, Concepto"},
  };
  for (const Case& c : cases) {
    const std::string said = startAsAnotherUser(inst, inst / "Datos", c.folderWritable, home.path());
    const size_t at = said.find(c.said);
    EXPECT_NE(at, std::string::npos) << said;
    EXPECT_EQ(said.find(c.said, at + 1), std::string::npos) << said;  // once
    EXPECT_EQ(said.find("normalizar"), std::string::npos) << said;
    if (!c.folderWritable) {
      EXPECT_EQ(std::count(said.begin(), said.end(), '\x1e'), 1) << said;
    }
  }
}

// The start up to the log-in as the program runs it, a user typing `name` and `password` into the
// windows it shows: the first supervisor's (or "&Salir" there, with `putOff`) and the log-in's.
struct LogInRun {
  int result = 0;
  int level = 0;  // of the user logged in
  std::vector<std::string> windows;
  std::vector<Box> boxes;
  fs::path usersFolder;
};

LogInRun startAndLogIn(const fs::path& inst, const std::string& name, const std::string& password,
                       bool putOff = false) {
  nf::ZCLOSEDATABASES();
  nf::ZDATASOURCECLOSEALL();
  nf::resetAppData();
  LogInRun run;
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    if (auto* first = qobject_cast<shell::TFirstSupervisor*>(&box)) {
      run.windows.push_back("Primer Supervisor");
      if (putOff) return first->reject();
      first->oName->setText(QString::fromStdString(name));
      first->oPassword->setText(QString::fromStdString(password));
      first->oConfirm->setText(QString::fromStdString(password));
      first->oBtnCrear->click();
    } else if (auto* login = qobject_cast<shell::ZUserLogIn*>(&box)) {
      run.windows.push_back("Ingreso al Sistema");
      login->oCombobox1->setEditText(QString::fromStdString(name));
      login->oClave->setText(QString::fromStdString(password));
      login->oBtnIngresar->click();
    }
  });
  {
    ProgramStart program(inst, structureText());
    program.prepare();
    program.openCompany();
    shell::UserSession session(shell::UserFiles::fromSettings());
    run.usersFolder = session.files().usersFolder;
    run.result = program.logIn(session);
    if (session.current()) run.level = session.current()->nLevel;
  }
  for (const nf::MsgRequest& r : driver.asked()) {
    std::string text = r.text;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    run.boxes.push_back({r.scheme, text});
  }
  return run;
}

bool anyBoxSays(const LogInRun& run, const std::string& part) {
  return std::any_of(run.boxes.begin(), run.boxes.end(),
                     [&](const Box& b) { return b.text.find(part) != std::string::npos; });
}

// A new company whose first start offered the first supervisor, who was created and logged in: its
// users folder.
class NewCompanyStart : public ProgramStartTest {
 protected:
  fs::path companyWithItsFirstSupervisor() {
    installCompany();
    const LogInRun first = startAndLogIn(inst, "SUPERVISOR", "Primera.2024");
    EXPECT_EQ(first.result, 1);
    EXPECT_EQ(first.windows, (std::vector<std::string>{"Primer Supervisor", "Ingreso al Sistema"}));
    return first.usersFolder;
  }
};

// Whoever can write the users folder gets no supervisor by moving the user files aside (the first
// supervisor is offered only to a company that never had users, and the offer is logged), nor by
// copying back an older signed file of a user who was demoted or whose password changed.
TEST_F(NewCompanyStart, NoSupervisorComesFromMovingOrCopyingBackUserFiles) {
  const fs::path users = companyWithItsFirstSupervisor();
  const fs::path log = users / "Bitacoras" / "Bitacora(2026-12-15).txt";
  EXPECT_NE(readFile(log).find("Se ofrece crear el primer supervisor"), std::string::npos);
  EXPECT_NE(readFile(log).find("Primer supervisor creado: SUPERVISOR"), std::string::npos);

  // Moved aside, the user files alone or the whole folder: no offer, a stop box, a line in the log.
  const fs::path aside = dir / "aparte";
  for (const bool wholeFolder : {false, true}) {
    SCOPED_TRACE(wholeFolder ? "toda la carpeta" : "los archivos de usuario");
    fs::create_directories(aside);
    std::vector<fs::path> moved;
    for (const auto& entry : fs::directory_iterator(users))
      if (entry.is_regular_file() && (wholeFolder || entry.path().extension() == ".AcZ"))
        moved.push_back(entry.path());
    for (const fs::path& p : moved) fs::rename(p, aside / p.filename());
    const std::string logBefore = readFile(log);
    LogInRun run = startAndLogIn(inst, "INTRUSO", "Intruso.2024");
    EXPECT_NE(run.result, 1);
    EXPECT_TRUE(run.windows.empty());
    EXPECT_TRUE(anyBoxSays(run, "La empresa ya tuvo usuarios")) << ::testing::PrintToString(run.boxes);
    EXPECT_FALSE(fs::exists(users / "INTRUSO.AcZ"));
    EXPECT_NE(readFile(log).substr(logBefore.size()).find("no se ofrece el primer supervisor"),
              std::string::npos);
    for (const fs::path& p : moved) fs::rename(aside / p.filename(), p);
    EXPECT_EQ(startAndLogIn(inst, "SUPERVISOR", "Primera.2024").result, 1);
  }

  // A supervisor demoted, then given another password: the file of before each change, copied back,
  // is refused at the log-in.
  reset();
  start();
  shell::UserFiles files = shell::UserFiles::fromSettings();
  {
    shell::ZUser jefe(files);
    jefe.Reset("JEFE");
    jefe.nLevel = shell::kLevelSupervisor;
    jefe.OptionsEnable();
    jefe.SetPassword("Jefe.Antes.2024");
    jefe.Save();
  }
  struct Change {
    const char* what;
    std::function<void(shell::ZUser&)> apply;
    std::string oldPassword;
  } changes[] = {
      {"degradado", [](shell::ZUser& u) { u.nLevel = 1; }, "Jefe.Antes.2024"},
      {"contraseña cambiada", [](shell::ZUser& u) { u.SetPassword("Jefe.Nueva.2024"); }, "Jefe.Antes.2024"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const std::string before = readFile(files.fileOf("JEFE"));
    shell::ZUser jefe(files);
    ASSERT_TRUE(jefe.Open("JEFE")) << jefe.cError;
    c.apply(jefe);
    jefe.Save();
    const std::string current = readFile(files.fileOf("JEFE"));
    writeFile(files.fileOf("JEFE"), before);
    LogInRun run = startAndLogIn(inst, "JEFE", c.oldPassword);
    EXPECT_NE(run.result, 1);
    EXPECT_TRUE(anyBoxSays(run, "no es el vigente")) << ::testing::PrintToString(run.boxes);
    writeFile(files.fileOf("JEFE"), current);
  }
}

// Another workstation of the company: an account of its own holding a copy of the company's key and
// nothing else of this one's (it never saw the company's users).
class OtherStation {
 public:
  explicit OtherStation(const fs::path& key) {
    const fs::path folder = home / "config" / "noravik";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    fs::copy_file(key, folder / "installation.key");
    fs::permissions(folder / "installation.key", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
  }
  TempDir home;
  noravik::testing::ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
};

// An emptied users folder offers a first supervisor only on the workstation that installed the
// company and while it never had users: not on another one holding the key, whatever it saw.
TEST_F(NewCompanyStart, AnEmptiedUsersFolderOffersNoFirstSupervisorOnAStationWithTheKey) {
  const fs::path users = companyWithItsFirstSupervisor();
  const fs::path aside = dir / "aparte";
  fs::create_directories(aside);
  std::vector<fs::path> moved;
  for (const auto& entry : fs::directory_iterator(users))
    if (entry.is_regular_file()) moved.push_back(entry.path());
  const fs::path data = inst / "Datos", dataAside = dir / "datos-aparte";
  // The users folder emptied; or the data folder as well, marked as new so that the start installs it.
  for (const bool dataToo : {false, true}) {
    SCOPED_TRACE(dataToo ? "y la carpeta de datos" : "la carpeta de usuarios");
    OtherStation other(home / "config" / "noravik" / "installation.key");
    for (const fs::path& p : moved) fs::rename(p, aside / p.filename());
    if (dataToo) {
      fs::rename(data, dataAside);
      fs::create_directories(data);
      data::markFolderAsNew(data);
    }
    LogInRun run = startAndLogIn(inst, "INTRUSO", "Intruso.2024");
    EXPECT_NE(run.result, 1);
    EXPECT_TRUE(run.windows.empty());
    EXPECT_FALSE(fs::exists(users / "INTRUSO.AcZ"));
    for (const fs::path& p : moved) fs::rename(aside / p.filename(), p);
    if (dataToo) {
      reset();
      fs::remove_all(data);
      fs::rename(dataAside, data);
    }
    // The files back: the key is the company's, and its supervisor logs in on this station.
    EXPECT_EQ(startAndLogIn(inst, "SUPERVISOR", "Primera.2024").result, 1);
    // Once it saw them, the station says the company had users.
    for (const fs::path& p : moved) fs::rename(p, aside / p.filename());
    run = startAndLogIn(inst, "INTRUSO", "Intruso.2024");
    EXPECT_TRUE(run.windows.empty());
    EXPECT_TRUE(anyBoxSays(run, "La empresa ya tuvo usuarios")) << ::testing::PrintToString(run.boxes);
    for (const fs::path& p : moved) fs::rename(aside / p.filename(), p);
  }
}

// A company whose first supervisor was put off gets it later on any workstation, with or without the
// note of its installation, and after its folder moved: nothing says it ever had a user. Where this
// workstation cannot tell (its note is damaged), and where the users folder of a company that had users
// was emptied, the box says what to do, and doing it works.
TEST_F(ProgramStartTest, AFirstSupervisorPutOffIsOfferedOnAnyDeskAndAfterAMove) {
  installCompany();
  const LogInRun putOff = startAndLogIn(inst, "SUPERVISOR", "Primera.2024", true);
  EXPECT_EQ(putOff.windows, std::vector<std::string>{"Primer Supervisor"});
  EXPECT_TRUE(anyBoxSays(putOff, "No se Encontraron Usuarios")) << ::testing::PrintToString(putOff.boxes);
  const fs::path key = home / "config" / "noravik" / "installation.key";
  const fs::path note = home / "config" / "noravik" / "usuarios-vistos";
  ASSERT_TRUE(fs::exists(note));
  {
    SCOPED_TRACE("otra estación con la llave");
    OtherStation other(key);
    EXPECT_EQ(startAndLogIn(inst, "SUPERVISOR", "Primera.2024", true).windows,
              std::vector<std::string>{"Primer Supervisor"});
  }
  {
    SCOPED_TRACE("anotación dañada, y luego borrada como dice el aviso");
    const std::string noted = readFile(note);
    writeFile(note, noted.substr(0, noted.size() / 2));
    const LogInRun damaged = startAndLogIn(inst, "SUPERVISOR", "Primera.2024", true);
    EXPECT_TRUE(damaged.windows.empty());
    EXPECT_TRUE(anyBoxSays(damaged, "borre ese archivo")) << ::testing::PrintToString(damaged.boxes);
    EXPECT_TRUE(anyBoxSays(damaged, note.string())) << ::testing::PrintToString(damaged.boxes);
    fs::remove(note);
    EXPECT_EQ(startAndLogIn(inst, "SUPERVISOR", "Primera.2024", true).windows,
              std::vector<std::string>{"Primer Supervisor"});
  }
  // Installed by an earlier version (no note at all: as above) and moved: created and logged in.
  const fs::path moved = dir / "movida";
  fs::rename(inst, moved);
  const LogInRun made = startAndLogIn(moved, "SUPERVISOR", "Primera.2024");
  EXPECT_EQ(made.result, 1) << ::testing::PrintToString(made.boxes);
  EXPECT_EQ(made.windows, (std::vector<std::string>{"Primer Supervisor", "Ingreso al Sistema"}));

  // Its users folder emptied afterwards: another workstation that never saw them offers nothing, and
  // the files put back as the box says let the supervisor in.
  OtherStation other(key);
  const fs::path aside = dir / "aparte";
  fs::create_directories(aside);
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(made.usersFolder))
    if (entry.is_regular_file()) files.push_back(entry.path());
  for (const fs::path& p : files) fs::rename(p, aside / p.filename());
  const LogInRun emptied = startAndLogIn(moved, "INTRUSO", "Intruso.2024");
  EXPECT_TRUE(emptied.windows.empty());
  EXPECT_TRUE(anyBoxSays(emptied, "copie a esa carpeta los archivos de la carpeta Usuarios"))
      << ::testing::PrintToString(emptied.boxes);
  for (const fs::path& p : files)
    if (p.extension() == ".AcZ" || p.extension() == ".reg") fs::copy_file(aside / p.filename(), p);
  EXPECT_EQ(startAndLogIn(moved, "SUPERVISOR", "Primera.2024").result, 1);
}

// A register put back with the user file of its time is refused on every workstation that saw a later
// one, with a message that says so; a change made on another workstation is taken as it comes.
TEST_F(NewCompanyStart, AUserFileAndRegisterPutBackAreRefusedWhereALaterOneWasSeen) {
  companyWithItsFirstSupervisor();
  reset();
  start();
  const shell::UserFiles files = shell::UserFiles::fromSettings();
  {
    shell::ZUser jefe(files);
    jefe.Reset("JEFE");
    jefe.nLevel = 4;
    jefe.OptionsEnable();
    jefe.SetPassword("Jefe.Antes.2024");
    jefe.Save();
  }
  const fs::path userFile = files.fileOf("JEFE"), reg = files.registerFile();
  const std::string oldUser = readFile(userFile), oldRegister = readFile(reg);
  OtherStation desk2(home / "config" / "noravik" / "installation.key");
  EXPECT_EQ(startAndLogIn(inst, "JEFE", "Jefe.Antes.2024").level, 4);

  // Demoted on the first workstation (whose key `files` holds); the second takes the newer register.
  {
    shell::ZUser jefe(files);
    ASSERT_TRUE(jefe.Open("JEFE")) << jefe.cError;
    jefe.nLevel = 1;
    jefe.Save();
  }
  LogInRun demoted = startAndLogIn(inst, "JEFE", "Jefe.Antes.2024");
  EXPECT_EQ(demoted.result, 1);
  EXPECT_EQ(demoted.level, 1);

  // Both files of before the demotion put back: refused on each workstation.
  writeFile(userFile, oldUser);
  writeFile(reg, oldRegister);
  for (const bool firstDesk : {false, true}) {
    SCOPED_TRACE(firstDesk ? "primera estación" : "segunda estación");
    std::optional<noravik::testing::ScopedEnv> config;
    if (firstDesk) config.emplace("XDG_CONFIG_HOME", (home / "config").c_str());
    LogInRun run = startAndLogIn(inst, "JEFE", "Jefe.Antes.2024");
    EXPECT_NE(run.result, 1);
    EXPECT_EQ(run.level, 0);
    EXPECT_TRUE(anyBoxSays(run, "es anterior al que esta estación ya vio"))
        << ::testing::PrintToString(run.boxes);
  }
  // The register alone taken away, the file of before it put back: refused as well.
  fs::remove(reg);
  LogInRun run = startAndLogIn(inst, "JEFE", "Jefe.Antes.2024");
  EXPECT_NE(run.result, 1);
  EXPECT_TRUE(anyBoxSays(run, "Falta el registro de usuarios")) << ::testing::PrintToString(run.boxes);
}

}  // namespace
}  // namespace noravik::app
