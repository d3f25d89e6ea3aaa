/*
 * Tests the Qt windows and timers built on the workgroup objects: WorkgroupTools starting its
 * tools according to app-data switches, the messenger window and its send dialog, the notice
 * dialogs of MSG2ALLREAD, and the users-on-line grid. No dialog waits for a person. Each
 * ScopedFormDriver answers forms by returning their result, and the fixture's ScopedMsgAnswers
 * records every message request and answers it with 1.
 */
#include "shell/workgroup_windows.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include "data/dataset_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "test_support.h"
#include "workgroup_fixture.h"

namespace noravik::shell {
namespace {

namespace nt = noravik::testing;
namespace fs = std::filesystem;

// SetUp registers CAJA and JEFE, so the windows that list users have someone to show.
class WorkgroupWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nt::guiApp();
    foundation::resetAppData();
    users.addUser("CAJA", 2, {}, "Secreta.2024");
    users.addUser("JEFE", 5, {}, "Secreta.2024");
  }

  WorkgroupStation station(const std::string& user, const std::string& id, bool supervisor = false) const {
    return testing::testStation(users, user, id, "10.0.0.15", supervisor);
  }

  // These four app-data switches are always flipped together here, so a test runs either with no
  // tools or with all of them.
  static void switches(bool on) {
    for (const char* name : {"lCalendarEnabled", "lUserControlAccess", "lMessenger", "lMessages"})
      foundation::ZSETAPPDATA(name, on);
  }

  testing::UsersFolder users;
  std::vector<foundation::MsgRequest> asked;
  // Every message box request is kept in `asked` and answered with button 1.
  foundation::ScopedMsgAnswers answers = foundation::ScopedMsgAnswers::answering([this](const auto& m) {
    asked.push_back(m);
    return foundation::MsgAnswer{1, {}};
  });
};

TEST_F(WorkgroupWindowsTest, ToolsStartOnlyUnderTheirSwitchesAndPauseForMaintenance) {
  QMainWindow main;
  switches(false);
  EXPECT_FALSE(WorkgroupTools::anySwitchOn());
  {
    WorkgroupTools off(main, station("JEFE", "00000000000000B1", true));
    off.start();
    EXPECT_FALSE(off.messenger() || off.presence() || off.agenda());
  }
  // With every switch off, starting the tools creates neither the system folder nor the data
  // folder.
  EXPECT_FALSE(fs::exists(users.dir / "Sistema"));
  EXPECT_FALSE(fs::exists(users.dir / "Datos"));

  switches(true);
  int notices = 0;
  // Any form shown during start is counted and closed with 2. No notice exists yet, so none should
  // appear.
  ui::ScopedFormDriver driver([&](ui::TForm&) {
    ++notices;
    return 2;
  });
  QLabel panel;
  WorkgroupTools tools(main, station("JEFE", "00000000000000B1", true));
  tools.start(&panel);
  ASSERT_TRUE(tools.messenger() && tools.presence() && tools.agenda());
  EXPECT_EQ(tools.messenger()->oTimerTask->interval(), 200000);
  EXPECT_EQ(tools.presence()->oTimerTask->interval(), 10000);
  EXPECT_EQ(tools.agenda()->oTimerTask->interval(), 200000);
  for (WorkgroupTimer* t :
       {static_cast<WorkgroupTimer*>(tools.messenger()), static_cast<WorkgroupTimer*>(tools.presence()),
        static_cast<WorkgroupTimer*>(tools.agenda())})
    EXPECT_TRUE(t->oTimerTask->isActive());
  for (const char* table : {"Sistema/Messnger.dbf", "Sistema/Calendar.dbf", "Datos/Usuarios.dbf"})
    EXPECT_TRUE(fs::exists(users.dir / table)) << table;
  // Presence writes its row during start, before its timer first fires.
  ASSERT_EQ(tools.presence()->presence.table()->RecCount(), 1u);  // the first beat comes at once
  EXPECT_EQ(notices, 0);

  // Pausing stops the timers and lets go of the presence table. Resuming restarts them and leaves
  // the agenda's table open.
  tools.pauseTimers(true);
  EXPECT_FALSE(tools.messenger()->oTimerTask->isActive());
  EXPECT_EQ(tools.presence()->presence.table(), nullptr);  // its table is free for the maintenance
  tools.pauseTimers(false);
  EXPECT_TRUE(tools.presence()->oTimerTask->isActive());
  EXPECT_NE(tools.agenda()->agenda.table(), nullptr);

  // A supervisor's click on the user panel writes a notice for every workstation.
  ui::ScopedFormDriver write([](ui::TForm& form) {
    auto& dialog = dynamic_cast<TNuevoAviso&>(form);
    dialog.oTexto->setPlainText("Inventario el sábado");
    return 1;
  });
  QTest::mouseClick(&panel, Qt::LeftButton);
  // A workstation other than the poster's now has the new notice pending.
  ASSERT_EQ(Notices(station("CAJA", "00000000000000A1")).pending().size(), 1u);
}

TEST_F(WorkgroupWindowsTest, AMessageIsShownOnceAndEnviarSendsToTheTickedUsers) {
  zMessenger jefe(nullptr, station("JEFE", "00000000000000B1", true));
  jefe.Activate();
  std::vector<std::string> shown;
  jefe.onMessage = [&](const UserMessage& m) { shown.push_back(m.from + ": " + m.text); };

  Messenger caja(station("CAJA", "00000000000000A1"));
  zMessage window(caja);
  ASSERT_TRUE(window.hasUsers());
  // Enviar stays disabled while the memo is empty and is enabled once it holds text.
  EXPECT_FALSE(window.oBtnEnviar->isEnabled());
  window.oMemo->setPlainText("¿Cerramos a las 7?");
  EXPECT_TRUE(window.oBtnEnviar->isEnabled());
  // With no user ticked, the send is refused and the dialog's result stays 0.
  window.Enviar();  // nobody ticked: refused with a message
  EXPECT_EQ(window.result(), 0);
  for (int i = 0; i < window.oUsers->count(); ++i)
    if (window.oUsers->item(i)->text() == "JEFE") window.oUsers->item(i)->setCheckState(Qt::Checked);
  window.Enviar();
  EXPECT_EQ(window.result(), 1);

  // Two checks show the message once, and the messenger's timer keeps running afterwards.
  jefe.TaskCheck();
  jefe.TaskCheck();
  EXPECT_EQ(shown, (std::vector<std::string>{"CAJA: ¿Cerramos a las 7?"}));
  EXPECT_TRUE(jefe.oTimerTask->isActive());
  jefe.Free();
}

TEST_F(WorkgroupWindowsTest, ANoticeDismissedByASupervisorStaysAwayOnlyOnThatWorkstation) {
  ASSERT_TRUE(Notices(station("JEFE", "00000000000000B1", true)).post("Cierre de mes", "Gerencia", 10));
  struct Case {
    const char* user;
    const char* id;
    bool supervisor;
    int answer;  // 3 "&Eliminar", 2 close
    bool hasDelete;
    int shownAgain;
  };
  // The order of cases matters. CAJA closes the notice and sees it again. JEFE, a supervisor,
  // deletes it on B1 and does not see it again. CAJA on A1 still sees it afterwards.
  for (const Case& c : {Case{"CAJA", "00000000000000A1", false, 2, false, 1},
                        Case{"JEFE", "00000000000000B1", true, 3, true, 0},
                        Case{"CAJA", "00000000000000A1", false, 2, false, 1}}) {
    int shown = 0;
    bool hasDelete = false;
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      ++shown;
      // Only a supervisor's dialog has an Eliminar button; for others the pointer is null.
      hasDelete = dynamic_cast<TAviso&>(form).oBtnEliminar != nullptr;
      return c.answer;
    });
    MSG2ALLREAD(station(c.user, c.id, c.supervisor));
    EXPECT_EQ(shown, 1) << c.user;
    EXPECT_EQ(hasDelete, c.hasDelete) << c.user;
    shown = 0;
    MSG2ALLREAD(station(c.user, c.id, c.supervisor));
    EXPECT_EQ(shown, c.shownAgain) << c.user;
  }
}

TEST_F(WorkgroupWindowsTest, UsersOnLineListsWhoIsLoggedIn) {
  const auto child = testing::spawnLoggedIn(users, "CAJA", "Secreta.2024");
  ASSERT_TRUE(child);
  ZUsersOnLine window(users.files);
  ASSERT_EQ(window.oGrid->rowCount(), 1);
  EXPECT_EQ(window.oGrid->item(0, 1)->text(), "CAJA");
  // Column 0 shows "login" or "logout" and column 1 the user. The counts are padded to five
  // digits: one user on line (CAJA) and one off line (JEFE).
  EXPECT_EQ(window.oGrid->item(0, 0)->text(), "login");
  EXPECT_EQ(window.oOnLine->text(), "00001");
  EXPECT_EQ(window.oOffLine->text(), "00001");
  window.oSwitch->setChecked(false);  // "Mostrar Todos"
  EXPECT_EQ(window.oSwitch->text(), "Mostrar Todos");
  ASSERT_EQ(window.oGrid->rowCount(), 2);
  EXPECT_EQ(window.oGrid->item(1, 0)->text(), "logout");
  ::kill(*child, SIGKILL);
  nt::waitExit(*child);
  // Checking the switch again reloads the list. With the child killed, nobody is on line.
  window.oSwitch->setChecked(true);
  EXPECT_EQ(window.oGrid->rowCount(), 0);
  EXPECT_EQ(window.oOnLine->text(), "00000");
}

}  // namespace
}  // namespace noravik::shell
