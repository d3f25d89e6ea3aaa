// A backup made with the backup window's defaults on one machine, restored on a new installation of
// another and started there as the program starts: the first backup asks for the backup passphrase,
// so the set carries the company's key and the restored company lets its users in. Restored over the
// running company, the workstation's other windows are closed first, or named when one stays. A
// backup made while another workstation saves gives way to that station's locks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/startup_checks.h"
#include "data/backup_engine.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/atomic.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "invoices/factura_page.h"
#include "page_desk.h"
#include "parameters/respaldo_datos.h"
#include "parameters/restaura_respaldo.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/table.h"
#include "program_fixture.h"
#include "backup_window.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using testing::InstalledProgram;

constexpr const char* kFrase = "frase de respaldo de prueba";

// The backup window opened from the program's menu.
parameters::TRespaldoDatos* backupWindow(shell::KvoPrincipal& window) {
  QAction* item = window.findItem(QStringLiteral("Respaldo de Datos"));
  if (!item || !item->isEnabled()) return nullptr;
  item->trigger();
  QApplication::processEvents();
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (auto* w = qobject_cast<parameters::TRespaldoDatos*>(sub->widget())) return w;
  return nullptr;
}

// Every box answered as a clerk who wants the backup to restore elsewhere: yes, and the passphrase
// where one is asked.
foundation::ScopedMsgAnswers clerk(std::vector<std::string>& asked) {
  return foundation::ScopedMsgAnswers::answering([&asked](const foundation::MsgRequest& r) {
    asked.push_back(r.title + ": " + r.text);
    foundation::MsgAnswer a{1, {}};
    if (r.kind == foundation::MsgKind::Edit) a.value = core::Value(std::string(kFrase));
    return a;
  });
}

TEST(BackupOnANewMachine, TheFirstBackupAsksThePassphraseAndTheSetRestoresAndStartsElsewhere) {
  noravik::testing::TempDir backups;
  std::vector<std::string> asked;
  fs::path set;
  {
    // The first machine: the company's first backup, from the window with its defaults.
    InstalledProgram first;
    ASSERT_EQ(first.prepared, shell::StartupSequence::Prepared::Installed);
    first.logIn("ANA", shell::kLevelSupervisor, {268});
    ASSERT_TRUE(first.lastLogIn.ok) << first.lastLogIn.message;
    auto answers = clerk(asked);
    shell::KvoPrincipal window(first.registry, *first.session);
    window.show();
    auto* w = backupWindow(window);
    ASSERT_NE(w, nullptr);
    noravik::testing::backupFromWindow(*w, backups.path());
    ASSERT_TRUE(w->lastResult().ok()) << ::testing::PrintToString(w->lastResult().errors);
    set = w->lastResult().set;
    window.oMdi->closeAllSubWindows();
  }
  bool askedForThePhrase = false;
  for (const std::string& a : asked) askedForThePhrase |= a.find("Frase de Respaldo") != std::string::npos;
  EXPECT_TRUE(askedForThePhrase) << ::testing::PrintToString(asked);
  EXPECT_TRUE(fs::exists(set / data::kBackupKey)) << "the set carries the company's key";

  // A new installation on another machine (its own installation key): the set restored from the
  // backup window into a new company folder.
  InstalledProgram second;
  second.logIn("SUPER", shell::kLevelSupervisor, {268});
  ASSERT_TRUE(second.lastLogIn.ok) << second.lastLogIn.message;
  const fs::path restored = second.dir.path() / "Restaurada";
  {
    auto answers = clerk(asked);
    shell::KvoPrincipal window(second.registry, *second.session);
    window.show();
    auto* w = backupWindow(window);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(noravik::testing::restoreFromWindow(*w, set, restored, kFrase))
        << ::testing::PrintToString(asked);
    // The copy issues what the first machine issues.
    EXPECT_NE(asked.back().find("las mismas series, folios y certificado"), std::string::npos)
        << asked.back();
    window.oMdi->closeAllSubWindows();
  }

  // The program started on the restored company lets the first machine's user in.
  second.session->logOut();
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
  foundation::resetAppData();
  auto answers = clerk(asked);
  ProgramStart start(restored, testing::structureText());
  const auto prepared = start.prepare();
  ASSERT_TRUE(prepared == shell::StartupSequence::Prepared::Ready) << static_cast<int>(prepared);
  ASSERT_TRUE(start.openCompany());
  shell::UserSession session(shell::UserFiles::fromSettings());
  const shell::UserCheck check = session.logIn("ANA", "Secreta.2024");
  EXPECT_TRUE(check.ok) << check.message;
  session.logOut();
  foundation::ZCLOSEDATABASES();
  foundation::ZDATASOURCECLOSEALL();
}

// Restoring over the running company with a register open, its page holding a typed customer: the
// clerk says whether the windows close, and the page asks as it does on closing.
TEST(RestoreOverTheRunningCompany, ClosesTheOtherWindowsWhenAskedAndNamesThoseThatStay) {
  testing::PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  // Maintenance and its backups granted.
  desk.program.logIn("SUPERVISOR", shell::kLevelSupervisor, {120, 268});
  desk.window.MenuState();
  desk.addCustomer();
  struct Case {
    const char* what;
    int closeThem;  // the answer to closing the windows
    int abandon;    // the page's answer to leaving its typed work
    bool restored;
  } cases[] = {
      {"the clerk keeps the windows", 2, 2, false},
      {"the page keeps its typed work", 1, 2, false},
      {"every window closes", 1, 1, true},
  };
  std::vector<std::string> asked;
  int closeThem = 1, abandon = 1;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& r) {
    asked.push_back(r.text);
    foundation::MsgAnswer a{1, {}};
    if (r.kind == foundation::MsgKind::Edit) a.value = core::Value(std::string(kFrase));
    if (r.text.find("¿ Desea cerrarlas ?") != std::string::npos) a.option = closeThem;
    if (r.text.find("Abandonar el Documento") != std::string::npos) a.option = abandon;
    return a;
  });
  auto* backup = backupWindow(desk.window);
  ASSERT_NE(backup, nullptr);
  noravik::testing::TempDir backups;
  backup->oGetDir->setText(QString::fromStdString(backups.path().string()));
  backup->oBtnProceder->setEnabled(true);
  backup->oBtnProceder->click();
  ASSERT_TRUE(backup->lastResult().ok()) << ::testing::PrintToString(backup->lastResult().errors);
  const fs::path set = backup->lastResult().set;
  const fs::path company = desk.program.dir.path() / "Noravik";

  auto* page = desk.nuevo<invoices::TFactura>("TFacturas");
  ASSERT_NE(page, nullptr);
  page->oCliente->setFocus();
  QTest::keyClicks(page->oCliente, QStringLiteral("10"));
  QTest::keyClick(page->oCliente, Qt::Key_Return);
  QPointer<QWidget> typed = page;
  QString registerTitle;
  for (QMdiSubWindow* sub : desk.window.oMdi->subWindowList())
    if (sub->widget() != backup) registerTitle = sub->windowTitle();
  ASSERT_FALSE(registerTitle.isEmpty());

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    closeThem = c.closeThem;
    abandon = c.abandon;
    asked.clear();
    const bool restored = noravik::testing::restoreFromWindow(
        *backup, set, {}, kFrase, [&](parameters::TRestauraRespaldo& box) {
          EXPECT_TRUE(fs::equivalent(box.oEmpresa->text().toStdString(), company)) << "the running company";
        });
    EXPECT_EQ(restored, c.restored) << ::testing::PrintToString(asked);
    const auto question = std::find_if(asked.begin(), asked.end(), [](const std::string& a) {
      return a.find("¿ Desea cerrarlas ?") != std::string::npos;
    });
    ASSERT_NE(question, asked.end()) << ::testing::PrintToString(asked);
    EXPECT_NE(question->find(registerTitle.toStdString()), std::string::npos) << *question;
    if (c.restored) {
      EXPECT_TRUE(typed.isNull()) << "the register and its page closed";
      EXPECT_TRUE(fs::exists(company / "Restauraciones.txt"));
      continue;
    }
    EXPECT_FALSE(typed.isNull()) << "the typed page stays";
    const std::string& refusal = asked.back();
    EXPECT_NE(refusal.find("siguen abiertas las ventanas"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find(registerTitle.toStdString()), std::string::npos) << refusal;
    EXPECT_FALSE(fs::exists(company / "Restauraciones.txt")) << "nothing restored";
  }
}

// With a user of another workstation on line, a restore over the running company says so first,
// naming him and his workstation, before it asks anything or closes a window. Once he leaves, the
// restore keeps the settings it does not move (the SAT catalogs' folder, the stylesheets', the
// server's) and this workstation's backup destination, and says nothing of a copy; restored into
// another folder, the closing box says once that the copy issues the same series and folios.
TEST(RestoreOverTheRunningCompany, SaysFirstWhoIsOnLineAndKeepsTheSettingsItDoesNotMove) {
  testing::PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  desk.program.logIn("SUPERVISOR", shell::kLevelSupervisor, {120, 268});
  desk.window.MenuState();
  const fs::path company = desk.program.dir.path() / "Noravik";
  const fs::path ini = foundation::appdataGet<std::string>("cFileIni", "");
  const std::string catalogs = (desk.program.dir.path() / "catalogos-sat").string() + "/";
  foundation::TIni(ini).set("DIR", {{"CATSAT", core::Value(catalogs)},
                                    {"XSLT", core::Value(std::string("SAT\\xslt\\"))},
                                    {"Servidor", core::Value(std::string("\\\\SERVIDOR\\"))}});
  std::vector<std::string> asked;
  auto answers = clerk(asked);
  auto* backup = backupWindow(desk.window);
  ASSERT_NE(backup, nullptr);
  noravik::testing::TempDir backups;
  noravik::testing::backupFromWindow(*backup, backups.path());
  ASSERT_TRUE(backup->lastResult().ok()) << ::testing::PrintToString(backup->lastResult().errors);
  const fs::path set = backup->lastResult().set;
  const std::string target = foundation::TIni(ini).entry("BACKUP", "Target").value_or("");
  ASSERT_FALSE(target.empty());

  // A copy elsewhere on this workstation.
  asked.clear();
  const fs::path copy = desk.program.dir.path() / "Copia";
  ASSERT_TRUE(noravik::testing::restoreFromWindow(*backup, set, copy, kFrase))
      << ::testing::PrintToString(asked);
  ASSERT_FALSE(asked.empty());
  const std::string copyClosing = asked.back();
  EXPECT_NE(copyClosing.find("La empresa se restauró en " + copy.string()), std::string::npos) << copyClosing;
  const std::string sameFolios = "las mismas series, folios y certificado";
  ASSERT_NE(copyClosing.find(sameFolios), std::string::npos) << copyClosing;
  EXPECT_EQ(copyClosing.find(sameFolios, copyClosing.find(sameFolios) + 1), std::string::npos) << "once";

  // JUAN works at another workstation.
  const shell::UserFiles files = desk.program.session->files();
  {
    shell::ZUser juan(files);
    juan.Reset("JUAN");
    juan.SetPassword("Secreta.2024");
    juan.Save();
  }
  shell::ZUser juan(files);
  ASSERT_TRUE(juan.Open("JUAN"));
  ASSERT_TRUE(juan.Lock());
  noravik::testing::writeFile(files.tempFolder / "JUAN.uzr",
                              "15/12/2026\r\n08:30:00\r\n,\r\n,\r\n,\r\nCAJA2 192.168.1.20\r\nIP\r\n");
  const int windowsBefore = static_cast<int>(desk.window.oMdi->subWindowList().size());
  asked.clear();
  EXPECT_FALSE(noravik::testing::restoreFromWindow(*backup, set, {}, kFrase));
  ASSERT_EQ(asked.size(), 1u) << "nothing asked before: " << ::testing::PrintToString(asked);
  EXPECT_NE(asked[0].find("hay otros usuarios en el sistema"), std::string::npos) << asked[0];
  EXPECT_NE(asked[0].find("JUAN en CAJA2 192.168.1.20"), std::string::npos) << asked[0];
  EXPECT_EQ(static_cast<int>(desk.window.oMdi->subWindowList().size()), windowsBefore);
  EXPECT_FALSE(fs::exists(company / "Restauraciones.txt"));
  juan.Close();

  // He left: restored, with what the restore does not move kept.
  asked.clear();
  ASSERT_TRUE(noravik::testing::restoreFromWindow(*backup, set, {}, kFrase))
      << ::testing::PrintToString(asked);
  const foundation::TIni restored(foundation::findFileIgnoringCase(company / "Noravik.Ini"));
  EXPECT_EQ(restored.entry("DIR", "CATSAT"), catalogs);
  EXPECT_EQ(restored.entry("DIR", "XSLT"), "SAT\\xslt\\");
  EXPECT_EQ(restored.entry("DIR", "Servidor"), "\\\\SERVIDOR\\");
  EXPECT_EQ(restored.entry("BACKUP", "Target"), target);
  const std::string closing = asked.back();
  EXPECT_NE(closing.find("La empresa se restauró en"), std::string::npos) << closing;
  EXPECT_EQ(closing.find(sameFolios), std::string::npos) << closing;
  EXPECT_EQ(closing.find("[DIR]"), std::string::npos) << "no folder moved: " << closing;
}

// Whether a handle other than those of `fd` holds record `recno` of the table open on `fd`.
bool recordHeldElsewhere(int fd, uint32_t recno) {
  struct flock l {};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  l.l_start = static_cast<off_t>(dbf::locks::recordByte(recno));
  l.l_len = 1;
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// Another workstation holds the second row of a company table and, while this one's backup waits for
// that table, locks its first row (a save that goes back to an earlier row): the backup gives the rows
// it took back, the other station's save goes on at once, and the backup follows with every table,
// instead of both waiting half a minute.
TEST(BackupWhileAnotherStationSaves, GivesWayToAStationThatLocksAnEarlierRowAndMakesTheSet) {
  InstalledProgram program;
  program.logIn("ANA", shell::kLevelSupervisor, {268});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  fs::path table;  // the first table of the company, in the backup's order, with two rows as shipped
  std::vector<fs::path> tables;
  for (const auto& e : fs::directory_iterator(program.dir.path() / "Noravik" / "Datos"))
    if (core::asciiUpper(e.path().extension().string()) == ".DBF") tables.push_back(e.path());
  std::sort(tables.begin(), tables.end(), [](const fs::path& a, const fs::path& b) {
    return core::asciiUpper(a.stem().string()) < core::asciiUpper(b.stem().string());
  });
  for (const fs::path& t : tables)
    if (table.empty() && dbf::Table::open(t, dbf::OpenMode::ReadOnly)->recordCount() >= 2) table = t;
  ASSERT_FALSE(table.empty());

  std::vector<std::string> asked;
  auto answers = clerk(asked);
  shell::KvoPrincipal window(program.registry, *program.session);
  window.show();
  auto* w = backupWindow(window);
  ASSERT_NE(w, nullptr);
  std::atomic<bool> holding{false};
  double earlierRowWait = -1;
  std::thread other([&] {
    auto t = dbf::Table::open(table, dbf::OpenMode::Shared);  // the default waits
    t->lockRecord(2);
    holding = true;
    // Once the backup waits for this table (it holds the first row while it waits for the second).
    const int fd = ::open(table.c_str(), O_RDWR);
    for (int i = 0; i < 2000 && !recordHeldElsewhere(fd, 1); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    try {
      t->lockRecord(1);
      earlierRowWait = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } catch (const dbf::LockError&) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the row written
    t->unlockAll();
  });
  while (!holding) std::this_thread::yield();
  noravik::testing::TempDir backups;
  noravik::testing::backupFromWindow(*w, backups.path());
  other.join();
  EXPECT_TRUE(w->lastResult().ok()) << ::testing::PrintToString(w->lastResult().errors);
  EXPECT_GE(earlierRowWait, 0) << "the other station's save waited out its time";
  EXPECT_LT(earlierRowWait, 2.0);
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
