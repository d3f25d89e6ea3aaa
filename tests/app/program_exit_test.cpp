// Leaving the program with its registers open: by "Salir", by the main window's close box and by Esc
// on each register, the windows and then the tables close without an error reaching the top.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/program.h"
#include "foundation/boxes/answers.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/window_registry.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

// Every register and list window of the program, opened in the main window.
int openEveryRegister(InstalledProgram& program, shell::KvoPrincipal& window) {
  int opened = 0;
  for (const std::string& name : program.registry.Names()) {
    const ui::WindowClass* c = program.registry.Find(name);
    if (c->kind != ui::WindowKind::MdiChild) continue;
    // A window of one customer (the statement) opens only over the customers' window: left out.
    if (window.Launch(name)) ++opened;
  }
  QApplication::processEvents();
  return opened;
}

// Runs what is waiting, deletions included, as the event loop does once the main window closed.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

struct Way {
  const char* name;
  std::function<void(shell::KvoPrincipal&)> leave;
};

TEST(ProgramExit, EveryRegisterOpenClosesCleanlyByEveryWayOut) {
  const std::vector<Way> ways = {
      {"Salir", [](shell::KvoPrincipal& w) { w.findItem(QStringLiteral("Salir"))->trigger(); }},
      {"close box", [](shell::KvoPrincipal& w) { w.close(); }},
      {"Esc", [](shell::KvoPrincipal& w) {
         // Esc closes the register in front, one after the other; then the program ends.
         for (int guard = 0; guard < 64 && !w.oMdi->subWindowList().isEmpty(); ++guard) {
           QMdiSubWindow* front = w.oMdi->activeSubWindow();
           if (!front) front = w.oMdi->subWindowList().last();
           QWidget* target = QApplication::focusWidget();
           if (!target || !front->isAncestorOf(target)) target = front;
           QTest::keyClick(target, Qt::Key_Escape);
           settle();
         }
         EXPECT_TRUE(w.oMdi->subWindowList().isEmpty());
         w.Salir();
       }}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    InstalledProgram program;
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    // What the windows' close paths report on the debug output: a table they reach after it closed.
    std::vector<std::string> reported;
    foundation::setDebugOutput([&reported](std::string_view text) { reported.emplace_back(text); });
    std::vector<std::string> boxes;
    auto answers = foundation::ScopedMsgAnswers::answering([&boxes](const foundation::MsgRequest& r) {
      boxes.push_back(r.title + ": " + r.text);
      return foundation::MsgAnswer{};
    });
    {
      shell::KvoPrincipal window(program.registry, *program.session);
      window.resize(1366, 728);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      EXPECT_GE(openEveryRegister(program, window), 8);
      boxes.clear();
      way.leave(window);
      settle();
      EXPECT_FALSE(window.isVisible());
      EXPECT_TRUE(window.oMdi->subWindowList().isEmpty());
      EXPECT_TRUE(foundation::APPDATA().openTables.empty());
    }
    settle();
    foundation::setDebugOutput({});
    for (const std::string& box : boxes) ADD_FAILURE() << "box on the way out: " << box;
    for (const std::string& line : reported)
      EXPECT_EQ(line.find("no está abierto"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace noravik::app
