// The editor pages of the registers on the smallest screen the program supports, 1366 × 768, with the
// register maximised in the main window: the whole page shows, "Grabar" and the totals included, with
// nothing to scroll and nothing cut at the right edge.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QMdiSubWindow>
#include <QScrollArea>
#include <QTabWidget>
#include <QTest>
#include <cstdlib>
#include <string>

#include "app/program.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/fonts.h"
#include "foundation/settings/appdata.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/docs_maintenance.h"
#include "ui/tform.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

// The main window maximised on 1366 × 768 less a window manager's title bar.
constexpr int kWidth = 1366, kHeight = 768 - 30;

TEST(EditorPages, ShowWholeInAMaximisedRegisterOnTheSmallestScreen) {
  foundation::installFontAliases();
  InstalledProgram program;
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
  ui::ScopedFormDriver forms([](ui::TForm&) { return 2; });
  shell::KvoPrincipal window(program.registry, *program.session);
  window.setGeometry(0, 0, kWidth, kHeight);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  for (const char* name : {"TFacturas", "tNotasCredito", "TPagosCFDi"}) {
    SCOPED_TRACE(name);
    auto* reg = qobject_cast<ui::ZDocsMaintenance*>(window.Launch(name));
    ASSERT_NE(reg, nullptr);
    auto* sub = qobject_cast<QMdiSubWindow*>(reg->parentWidget());
    ASSERT_NE(sub, nullptr);
    sub->showMaximized();
    QApplication::processEvents();
    const int pages = reg->oFolder1->count();
    reg->DocNew();
    QApplication::processEvents();
    if (reg->oFolder1->count() == pages) continue;  // this register opens no page without a document
    auto* page = qobject_cast<ui::ZFolderPage*>(reg->oFolder1->currentWidget());
    ASSERT_NE(page, nullptr);
    QApplication::processEvents();
    // A picture of each page when asked.
    if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"))
      window.grab().save(QString::fromLocal8Bit(shots) + "/pagina_" + name + ".png");
    // What the page's controls need against the room a maximised register gives a page on that
    // screen: the main window's size less what stands around the page (measured at the size the
    // platform gave the window). The page scrolls, and "Grabar" hides, when it needs more.
    ASSERT_NE(page->oScroll, nullptr);
    ASSERT_NE(page->oScroll->widget(), nullptr);
    const QSize around = window.size() - page->oScroll->size();
    const QSize room = QSize(kWidth, kHeight) - around;
    const QSize needs = page->oScroll->widget()->minimumSizeHint();
    EXPECT_LE(needs.height(), room.height()) << "the page scrolls down";
    EXPECT_LE(needs.width(), room.width()) << "the page is cut at the right";
    QAbstractButton* grabar = nullptr;
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>())
      if (b->text().remove('&') == QStringLiteral("Grabar")) grabar = b;
    ASSERT_NE(grabar, nullptr);
    page->Close();
    QApplication::processEvents();
  }
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
