/*
 * Tests the backup window TRespaldoDatos, the restore window TRestauraRespaldo, and the rewriting
 * of the folders named in a restored set's settings. SetUp builds a company with one table, XML
 * files both nested and flat, stamped XML kept in a separate folder named by CFD_DirCFDI, a
 * settings file, a user file and a file the set must not contain. Hooks replace the power-off, the
 * user count, the action log and the folder chooser, so no test touches the machine or opens a
 * dialog. Each test drives the window's buttons and then checks lastResult(), the memo text, the
 * INI and the files in the set.
 */
#include "parameters/respaldo_datos.h"

#include <QTest>

#include "data/backup_engine.h"
#include "foundation/settings/ini_file.h"
#include "parameters/restaura_respaldo.h"
#include "parameters_fixture.h"
#include "platform/crypto/secret_store.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::readFile;
using noravik::testing::writeFile;

class CountingPowerOff : public PowerOff {
 public:
  // Counts each countdown; answering false when cancel is set stands for a countdown the user
  // stopped.
  bool countdown(int) override {
    ++countdowns;
    return !cancel;
  }
  std::string powerOff() override {
    // Counts the power-off and returns an empty string.
    ++powerOffs;
    return {};
  }
  bool cancel = false;
  int countdowns = 0;
  int powerOffs = 0;
};

class RespaldoTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // A one-row table; the power-off test later locks this file to make a run fail.
    auto t = dbf::Table::create(datos() / "CajaPago.dbf", {{"FOLIO", 'N', 8, 0}});
    t->append();
    t->setValue("FOLIO", core::Decimal(1));
    t->close();
    fs::create_directories(root() / "XML" / "2026" / "12");
    writeFile(root() / "XML" / "2026" / "12" / "FA1.xml", "<timbrado/>");
    writeFile(root() / "XML" / "FA2.XML", "<sellado/>");
    fs::create_directories(root() / "Timbrados" / "2026");
    writeFile(root() / "Timbrados" / "2026" / "FA3.XML", "<del proveedor/>");
    // The stamped files live outside the XML folder; the first backup test finds them under
    // XML/Timbrados in the set.
    foundation::ZSETAPPDATA("CFD_DirCFDI", core::Value((root() / "Timbrados").string() + "/"));
    writeFile(root() / "SAT" / "SAT.VQ", "[CFD]\r\n");
    writeFile(root() / "Usuarios" / "ANA.AcZ", "usuario");
    // A file at the company root that the set must not contain.
    writeFile(root() / "noravik", "programa");
    hooks.powerOff = power;
    hooks.usersOnLine = [] { return 1; };
    hooks.actionLog = [this](const std::string& l) { actions.push_back(l); };
    // Always answers the destination folder, so oBtnDestino sets the target with no dialog.
    hooks.chooseFolder = [this](const QString&) { return QString::fromStdString(dest().string()); };
  }

  fs::path dest() const { return dir.path() / "respaldos"; }
  // Raw INI text, for checks that a phrase never appears in it.
  std::string ini() const { return readFile(root() / "Noravik.Ini"); }

  std::unique_ptr<TRespaldoDatos> window() {
    // The window takes the hooks as they are when it is built, so a test that changes hooks later
    // builds a new window.
    auto w = std::make_unique<TRespaldoDatos>(nullptr, hooks);
    return w;
  }

  std::shared_ptr<CountingPowerOff> power = std::make_shared<CountingPowerOff>();
  TRespaldoDatos::Hooks hooks;
  std::vector<std::string> actions;
};

TEST_F(RespaldoTest, OnlyASupervisorWithTheBackupRightMayOpenIt) {
  struct Case {
    bool supervisor;
    std::set<int> rights;
    bool opens;
  };
  // Supervisor without right 268 is refused, right 268 without supervisor is refused, and only
  // both together open the window.
  for (const Case& c : {Case{true, {}, false}, Case{false, {268}, false}, Case{true, {268}, true}}) {
    ScopedUser user("ANA", c.supervisor, c.rights);
    auto answers = answerAll(1);
    auto w = window();
    EXPECT_EQ(w->FormInitialize(), c.opens);
    if (!c.opens) {
      ASSERT_EQ(answers.asked().size(), 1u);
      // The refusal names what is missing: the level, the right, or both.
      const std::string text = shown(answers.asked()[0]);
      EXPECT_EQ(text.rfind("No Cuenta con Autorización para Ingresar a esta Opción", 0), 0u);
      // The level is named only when the user is not a supervisor, and the right only when it is
      // missing.
      EXPECT_EQ(text.find("sólo para el nivel Supervisor") != std::string::npos, !c.supervisor) << text;
      EXPECT_EQ(text.find("(268).") != std::string::npos, c.rights.count(268) == 0) << text;
    }
  }
}

TEST_F(RespaldoTest, ProcederCopiesEveryGroupIntoADatedSetAndSavesTheOptions) {
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  // Sets the destination through the chooseFolder hook.
  w->oBtnDestino->click();
  // With the date box checked, the data folder in the set gets the day, month and four-digit year,
  // zero-padded, after "Datos_".
  w->oChkFecha->setChecked(true);
  w->oBtnProceder->click();
  const auto& r = w->lastResult();
  ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
  // Nested folders under XML keep their structure in the set.
  EXPECT_EQ(readFile(r.set / "XML" / "2026" / "12" / "FA1.xml"), "<timbrado/>");
  EXPECT_TRUE(fs::exists(r.set / "XML" / "FA2.XML"));
  // Stamped files kept outside the XML folder are backed up too.
  EXPECT_EQ(readFile(r.set / "XML" / "Timbrados" / "2026" / "FA3.XML"), "<del proveedor/>");
  const std::string fecha = [] {
    const auto d = core::Date::today();
    char b[16];
    std::snprintf(b, sizeof b, "%02d%02d%04d", d.day(), d.month(), d.year());
    return std::string(b);
  }();
  EXPECT_TRUE(fs::exists(r.set / ("Datos_" + fecha) / "CajaPago.dbf"));
  EXPECT_TRUE(fs::exists(r.set / "SAT" / "SAT.VQ"));
  EXPECT_TRUE(fs::exists(r.set / "Usuarios" / "ANA.AcZ"));
  EXPECT_TRUE(fs::exists(r.set / "Noravik.Ini"));
  // The root file outside the backed-up groups is not copied.
  EXPECT_FALSE(fs::exists(r.set / "noravik"));
  // Nothing failed to copy, and the memo reports the same copied count the window holds.
  EXPECT_EQ(w->nNoCopiados, 0);
  EXPECT_NE(w->oMemo->toPlainText().toStdString().find("Archivos Copiados o Actualizados: " +
                                                       std::to_string(w->nCopiados)),
            std::string::npos);

  const foundation::TIni saved(root() / "Noravik.Ini");
  // The target is stored with a trailing "/".
  EXPECT_EQ(saved.entry("BACKUP", "Target").value_or(""), dest().string() + "/");
  EXPECT_EQ(saved.entry("BACKUP", "Diary").value_or(""), ".T.");
  EXPECT_EQ(saved.entry("BACKUP", "Type").value_or(""), "0#0");
  EXPECT_EQ(saved.entry("BACKUP", "SysOff").value_or(""), ".F.");
  EXPECT_TRUE(saved.entry("BACKUP", "Ultimo").has_value());
  // The existing CONFIG entry survives, so saving the options updates the INI rather than
  // replacing it.
  EXPECT_EQ(saved.entry("CONFIG", "Nombre").value_or(""), "Prueba");
}

TEST_F(RespaldoTest, DailyModeAtMidnightKeepsTheStoredScheduleAndRunsNothing) {
  writeFile(root() / "Noravik.Ini",
            "[BACKUP]\r\nTarget=" + dest().string() + "\r\nType=0#1\r\nTimer=22:00:00\r\n");
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  EXPECT_TRUE(w->oChkDiario->isChecked());
  EXPECT_EQ(w->oTime->time(), QTime(22, 0, 0));
  // A midnight time with daily mode keeps the stored schedule and runs nothing: no destination
  // folder is created.
  w->oTime->setTime(QTime(0, 0, 0));
  w->oBtnProceder->click();
  EXPECT_FALSE(fs::exists(dest()));
  const foundation::TIni saved(root() / "Noravik.Ini");
  EXPECT_EQ(saved.entry("BACKUP", "Type").value_or(""), "0#1");
  EXPECT_EQ(saved.entry("BACKUP", "Timer").value_or(""), "22:00:00");
}

// The computer is turned off only after a backup that ran on that click and finished whole, and
// only once the options were saved unchanged.
TEST_F(RespaldoTest, PowerOffOnlyAfterAGoodRunAndAfterTheCountdown) {
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  w->oBtnDestino->click();
  w->oChkSysOff->setChecked(true);
  w->oBtnProceder->click();  // options changed: saved, no power-off
  EXPECT_EQ(power->countdowns, 0);
  // Options now unchanged: the backup runs, the countdown runs once and the power-off follows.
  w->oBtnProceder->click();
  EXPECT_EQ(power->countdowns, 1);
  EXPECT_EQ(power->powerOffs, 1);

  // The countdown is stopped: it still counts, but no power-off follows.
  power->cancel = true;
  w->oBtnProceder->click();
  EXPECT_EQ(power->countdowns, 2);
  EXPECT_EQ(power->powerOffs, 1);

  // A held table fails the run: no countdown at all.
  power->cancel = false;
  auto holder = dbf::Table::open(datos() / "CajaPago.dbf");
  // Locked from this process, so the window's copy of the table cannot take it.
  holder->lockFile();
  hooks.whoIsOnLine = [] { return std::string("BETO"); };
  // Holder name and a short wait, so the run fails quickly and the memo can name who holds the
  // table.
  hooks.lockWait = std::chrono::milliseconds(200);
  // A new window, because the hooks changed after the first one was built.
  auto held = window();
  ASSERT_TRUE(held->FormInitialize());
  held->oBtnProceder->click();
  EXPECT_FALSE(held->lastResult().ok());
  // The failed run never reaches the countdown.
  EXPECT_EQ(power->countdowns, 2);
  EXPECT_NE(held->oMemo->toPlainText().toStdString().find("BETO"), std::string::npos);
}

TEST_F(RespaldoTest, AutomaticRunLogsItsOutcome) {
  writeFile(root() / "Noravik.Ini",
            "[BACKUP]\r\nTarget=" + dest().string() + "\r\nType=0#1\r\nTimer=22:00:00\r\n");
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  // Set before FormInitialize; the run itself happens in FormShow.
  w->AutoBackup();
  ASSERT_TRUE(w->FormInitialize());
  w->FormShow();
  EXPECT_TRUE(w->lastResult().ok());
  // The action log starts with the automatic start line and ends with the finish line.
  EXPECT_EQ(actions.front(), "Inicio de Respaldo automático.");
  EXPECT_NE(actions.back().find("Respaldo finalizado. "), std::string::npos);
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_EQ(shown(answers.asked().back()), "Respaldo Finalizado.");
  // The closing box is asked with a 10-second limit.
  EXPECT_EQ(answers.asked().back().seconds, 10);
}

TEST_F(RespaldoTest, IntervalModeRunsEveryNMinutesUntilDetener) {
  writeFile(root() / "Noravik.Ini",
            "[BACKUP]\r\nTarget=" + dest().string() + "\r\nType=0#2\r\nInterval=0#5\r\n");
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  EXPECT_TRUE(w->oChkIntervalo->isChecked());
  EXPECT_FALSE(w->oChkIntervalo->isHidden());
  EXPECT_EQ(w->oMinutos->value(), 5);
  // Proceder only starts the timer, so no set exists yet.
  w->oBtnProceder->click();
  // No backup at the click: the timer runs, "&Detener" stands where "&Cerrar" was.
  EXPECT_TRUE(data::backupSets(dest()).empty());
  ASSERT_TRUE(w->intervalRunning());
  EXPECT_FALSE(w->oBtnDetener->isHidden());
  EXPECT_TRUE(w->oBtnCerrar->isHidden());
  EXPECT_FALSE(w->oBtnProceder->isEnabled());
  auto* timer = w->findChild<QTimer*>();
  ASSERT_NE(timer, nullptr);
  // Five minutes in milliseconds: 5 × 60000 = 300000.
  EXPECT_EQ(timer->interval(), 5 * 60000);
  timer->setInterval(10);  // the test does not wait five minutes
  timer->start();
  // Waits up to 20 seconds for two timer runs at the 10 ms interval.
  ASSERT_TRUE(QTest::qWaitFor([&] { return data::backupSets(dest()).size() >= 2; }, 20000));
  EXPECT_FALSE(w->close()) << "Esc or the close button would end the runs: only Detener does";
  w->oBtnDetener->click();
  EXPECT_FALSE(w->intervalRunning());
  EXPECT_FALSE(w->oBtnCerrar->isHidden());
  EXPECT_TRUE(w->oBtnDetener->isHidden());
  EXPECT_TRUE(w->oBtnProceder->isEnabled());
  const size_t sets = data::backupSets(dest()).size();
  // Far longer than the 10 ms interval, so a timer still running would have added sets.
  QTest::qWait(100);
  EXPECT_EQ(data::backupSets(dest()).size(), sets) << "nothing runs after Detener";
  const foundation::TIni saved(root() / "Noravik.Ini");
  EXPECT_EQ(saved.entry("BACKUP", "Type").value_or(""), "0#2");
  EXPECT_EQ(saved.entry("BACKUP", "Interval").value_or(""), "0#5");
  // Closing is allowed once the runs are stopped.
  EXPECT_TRUE(w->close());
}

// Without a passphrase the first "&Proceder" asks for one; declined, it says once what such a set
// loses and the later backups go on without asking.
TEST_F(RespaldoTest, TheFirstBackupWithoutAPassphraseAsksOnceAndSaysWhatIsLost) {
  noravik::testing::TempDir home;
  // The key file lives in a temporary home, so the tests never touch the user's own.
  hooks.keyFile = home.path() / "noravik" / "installation.key";
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(2);  // "No"
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  w->oBtnDestino->click();
  w->oBtnProceder->click();
  ASSERT_TRUE(w->lastResult().ok());
  // No phrase, so the set carries no key file.
  EXPECT_FALSE(fs::exists(w->lastResult().set / data::kBackupKey));
  // First the offer to type a phrase, then, declined, the warning of what such a set loses.
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_NE(shown(answers.asked()[0]).find("¿ Desea escribir ahora la Frase de Respaldo ?"),
            std::string::npos);
  EXPECT_NE(shown(answers.asked()[1]).find("no servirá para restaurar la empresa"), std::string::npos)
      << shown(answers.asked()[1]);
  writeFile(root() / "XML" / "FA9.XML", "<otro/>");
  w->oBtnProceder->click();
  EXPECT_TRUE(w->lastResult().ok());
  // The second run asks nothing more.
  EXPECT_EQ(answers.asked().size(), 2u) << "asked once";
}

TEST_F(RespaldoTest, WithABackupPassphraseEachSetCarriesTheKeyAndRestores) {
  noravik::testing::TempDir home, otherHome;
  hooks.keyFile = home.path() / "noravik" / "installation.key";
  // A secret protected under this installation's key, to check later that the restored key can
  // open it.
  const std::string secret = crypto::SecretStore(hooks.keyFile).protect("clave-del-csd", "SAT/Clave");
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  EXPECT_NE(w->oLblFrase->text().toStdString().find("no se podrán restaurar en otro equipo"),
            std::string::npos);
  w->oBtnDestino->click();
  w->oBtnProceder->click();
  ASSERT_TRUE(w->lastResult().ok());
  // Without a phrase the set carries no key, and the memo warns it cannot be restored on another
  // machine.
  EXPECT_FALSE(fs::exists(w->lastResult().set / data::kBackupKey));
  EXPECT_NE(w->oMemo->toPlainText().toStdString().find("no se podrá restaurar en otro equipo"),
            std::string::npos);

  // A phrase that is too short and two that differ are refused with a message; a matching pair
  // returns an empty string.
  EXPECT_NE(w->SetPassphrase("corta", "corta"), "");
  EXPECT_NE(w->SetPassphrase("frase de respaldo 1", "frase de respaldo 2"), "");
  ASSERT_EQ(w->SetPassphrase("frase de respaldo 1", "frase de respaldo 1"), "");
  // The phrase is never stored as plain text in the INI.
  EXPECT_EQ(ini().find("frase de respaldo"), std::string::npos) << "kept protected";
  EXPECT_NE(w->oLblFrase->text().toStdString().find("llevan la llave"), std::string::npos);
  writeFile(root() / "XML" / "FA9.XML", "<otro/>");
  w->oBtnProceder->click();
  const auto& r = w->lastResult();
  ASSERT_TRUE(r.ok());
  // With a phrase, the set now carries the key file.
  ASSERT_TRUE(fs::exists(r.set / data::kBackupKey));

  data::RestoreOptions o;
  o.set = r.set;
  o.company = dir.path() / "equipo-nuevo" / "empresa";
  o.passphrase = "frase de respaldo 1";
  // The restore uses another home's key file; afterwards that key store opens the secret made with
  // the first one, so the key travelled inside the set.
  o.keyFile = otherHome.path() / "noravik" / "installation.key";
  const auto restored = data::restoreBackup(o);
  ASSERT_TRUE(restored.ok()) << restored.error;
  EXPECT_EQ(crypto::SecretStore(o.keyFile).unprotect(secret, "SAT/Clave").reveal(), "clave-del-csd");
  EXPECT_EQ(readFile(o.company / "XML" / "FA9.XML"), "<otro/>");
}

// The phrase is the company's, kept in its SAT settings: a workstation's own phrase of an earlier
// version serves until the company has one, and then every workstation uses the company's.
TEST_F(RespaldoTest, TheBackupPassphraseIsTheCompanysAndADesksEarlierOneServesUntilThen) {
  noravik::testing::TempDir home;
  hooks.keyFile = home.path() / "noravik" / "installation.key";
  const crypto::SecretStore key(hooks.keyFile);
  foundation::TIni(root() / "Noravik.Ini")
      .set("BACKUP", "Frase", core::Value(key.protect("frase vieja de esta caja", "BACKUP/Frase")));
  ScopedUser user("ANA", true, {268});
  auto answers = answerAll(1);
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  w->oBtnDestino->click();
  w->oBtnProceder->click();
  ASSERT_TRUE(w->lastResult().ok());
  // Without a company phrase, the set's key opens with the workstation's old phrase.
  EXPECT_EQ(data::checkBackupKey(w->lastResult().set, "frase vieja de esta caja"), "");

  ASSERT_EQ(w->SetPassphrase("frase de la empresa", "frase de la empresa"), "");
  // Setting the company phrase removes the workstation's entry and adds a sealed [RESPALDO]
  // section to SAT.VQ.
  EXPECT_EQ(foundation::TIni(root() / "Noravik.Ini").entry("BACKUP", "Frase"), std::nullopt);
  const std::string kept = readFile(root() / "SAT" / "SAT.VQ");
  EXPECT_NE(kept.find("[RESPALDO]"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("frase de la empresa"), std::string::npos) << "kept sealed";

  // Another workstation of the company, with an old phrase of its own in its settings.
  const fs::path otherDesk = dir.path() / "caja2" / "Noravik.Ini";
  fs::create_directories(otherDesk.parent_path());
  foundation::TIni(otherDesk).set("BACKUP", "Frase",
                                  core::Value(key.protect("otra frase de otra caja", "BACKUP/Frase")));
  // The second window reads the other workstation's INI through this hook.
  hooks.mainIni = [otherDesk] { return otherDesk; };
  auto other = window();
  ASSERT_TRUE(other->FormInitialize());
  other->oBtnDestino->click();
  writeFile(root() / "XML" / "FA9.XML", "<otro/>");
  other->oBtnProceder->click();
  ASSERT_TRUE(other->lastResult().ok());
  // That workstation's set opens with the company phrase, not with its own old one.
  EXPECT_EQ(data::checkBackupKey(other->lastResult().set, "frase de la empresa"), "");
}

TEST_F(RespaldoTest, TheRestoreWindowChecksTheSetAndAsksBeforeReplacingACompany) {
  noravik::testing::TempDir home;
  ScopedUser user("ANA", true, {268});
  std::vector<std::string> asked;
  int answer = 2;
  // answer is captured by reference, so changing it later changes every following reply.
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& m) {
    asked.push_back(shown(m));
    return foundation::MsgAnswer{answer, {}};
  });
  auto w = window();
  ASSERT_TRUE(w->FormInitialize());
  w->oBtnDestino->click();
  w->oBtnProceder->click();
  ASSERT_TRUE(w->lastResult().ok());
  const fs::path set = w->lastResult().set;

  int restarts = 0;
  // The fifth hook counts restarts of the running program.
  TRestauraRespaldo restore(nullptr, {[] { return 1; },
                                      [](const std::string&) {},
                                      {},
                                      {},
                                      [&] { ++restarts; },
                                      home.path() / "installation.key",
                                      {}});
  ASSERT_TRUE(restore.FormInitialize());
  const fs::path other = dir.path() / "otra";
  fs::create_directories(other);
  writeFile(other / "propio.txt", "de la otra empresa");
  restore.oSet->setText(QString::fromStdString(set.string()));
  restore.oEmpresa->setText(QString::fromStdString(other.string()));
  asked.clear();
  // Declined: one question names the folder that would be replaced, and its own file stays.
  EXPECT_FALSE(restore.AceptarClick());  // declined: nothing changes
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].find("Se reemplazará la empresa de " + other.string()), std::string::npos) << asked[0];
  EXPECT_EQ(readFile(other / "propio.txt"), "de la otra empresa");
  answer = 1;
  ASSERT_TRUE(restore.AceptarClick());
  // Accepted: the folder's earlier content is removed and the set's files take its place.
  EXPECT_FALSE(fs::exists(other / "propio.txt"));
  EXPECT_EQ(readFile(other / "XML" / "FA2.XML"), "<sellado/>");
  // The target is not the running company, so no restart is asked for.
  EXPECT_EQ(restarts, 0) << "another company than the running one";
  // A damaged set is refused before anything is written.
  writeFile(set / "XML" / "intruso.XML", "x");
  const fs::path fresh = dir.path() / "nueva";
  restore.oEmpresa->setText(QString::fromStdString(fresh.string()));
  EXPECT_FALSE(restore.AceptarClick());
  EXPECT_FALSE(fs::exists(fresh));
}

// The folders of the settings a set carries, as a restored company uses them.
TEST(CarpetasRestauradas, TheSetsFoldersAreTheRestoredOnesAndThoseOutsideAreNamed) {
  noravik::testing::TempDir set;
  // Folders under /srv/caja, a relative one, one going up a level, one elsewhere, a server key, a
  // company name and a backup target.
  writeFile(set.path() / "NORAVIK.INI",
            "[DIR]\r\nServidor=\\\\SERVIDOR\\\r\nDatos=/srv/caja/Datos/\r\nPDF=/srv/caja/PDF\r\n"
            "FichaTec=/srv/caja/PDF/Fichas/\r\nImportados=Importados\\\r\nCBB=..\\CBB\\\r\n"
            "Admon=/otra/Admon/\r\nTemp=/srv/caja/Temp/\r\n[EMPRESA]\r\nNombre=ESCUELA\r\n"
            "[BACKUP]\r\nTarget=/media/respaldos/\r\n");
  // dentro holds the folders that move into the restored company as relative paths with
  // backslashes: /srv/caja/Datos/ becomes "Datos\" and /srv/caja/PDF/Fichas/ becomes
  // "PDF\Fichas\"; fuera holds the two outside it.
  const CarpetasRestauradas c = carpetasRestauradas(set.path());
  const auto value = [](const auto& list, const std::string& key) -> std::string {
    for (const auto& [k, v] : list)
      if (k == key) return v;
    return "(ninguna)";
  };
  // SAT appears among the inside folders although the settings name no such key.
  for (const auto& [key, folder] :
       std::vector<std::pair<std::string, std::string>>{{"Datos", "Datos\\"},
                                                        {"PDF", "PDF\\"},
                                                        {"SAT", "SAT\\"},
                                                        {"FichaTec", "PDF\\Fichas\\"},
                                                        {"Importados", "Importados\\"},
                                                        {"Temp", "Temp\\"}})
    EXPECT_EQ(value(c.dentro, key), folder) << key;
  EXPECT_EQ(value(c.fuera, "CBB"), "..\\CBB\\");
  EXPECT_EQ(value(c.fuera, "Admon"), "/otra/Admon/");
  EXPECT_EQ(c.fuera.size(), 2u);
  EXPECT_EQ(c.respaldos, "/media/respaldos/");

  // Without keeping the outside folders, Admon is moved inside too, and the backup target is
  // dropped; each change is returned as "era …, ahora …".
  const std::vector<std::string> cambios = escribirCarpetasRestauradas(set.path(), c, false);
  const foundation::TIni written(set.path() / "NORAVIK.INI");
  EXPECT_EQ(written.entry("DIR", "Admon"), "Admon\\");
  EXPECT_EQ(written.entry("DIR", "Datos"), "Datos\\");
  // Servidor is not among the keys the restore rewrites.
  EXPECT_EQ(written.entry("DIR", "Servidor"), "\\\\SERVIDOR\\") << "a key the restore does not move";
  EXPECT_NE(std::find(cambios.begin(), cambios.end(), "[DIR] Datos: era /srv/caja/Datos/, ahora Datos\\"),
            cambios.end())
      << ::testing::PrintToString(cambios);
  EXPECT_NE(
      std::find(cambios.begin(), cambios.end(), "[BACKUP] Target: era /media/respaldos/, ahora (sin valor)"),
      cambios.end())
      << ::testing::PrintToString(cambios);
  EXPECT_EQ(written.entry("EMPRESA", "Nombre"), "ESCUELA");
  EXPECT_EQ(written.entry("BACKUP", "Target"), std::nullopt);
  writeFile(set.path() / "NORAVIK.INI", "[BACKUP]\r\nTarget=/media/respaldos/\r\n");
  // Asked to keep them, the outside folder and the backup target stay as they were.
  escribirCarpetasRestauradas(set.path(), c, true);
  const foundation::TIni kept(set.path() / "NORAVIK.INI");
  EXPECT_EQ(kept.entry("DIR", "Admon"), "/otra/Admon/");
  EXPECT_EQ(kept.entry("BACKUP", "Target"), "/media/respaldos/");
}

}  // namespace
}  // namespace noravik::parameters
