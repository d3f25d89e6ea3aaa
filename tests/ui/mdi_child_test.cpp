#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>
#include <functional>

#include "gui_app.h"
#include "ui/tform.h"
#include "ui/window_registry.h"
#include "window_test_fixture.h"

namespace noravik::ui {
namespace {

// A register window as the folders make them: a dialog whose grid holds the focus, and work that
// may be unsaved (it then refuses to close).
class Register : public TForm {
 public:
  explicit Register(const QString& title) {
    setWindowTitle(title);
    grid = new QTableWidget(3, 2, this);
    (new QVBoxLayout(this))->addWidget(grid);
    resize(300, 200);
  }
  QTableWidget* grid;
  bool unsaved = false;

 protected:
  void closeEvent(QCloseEvent* event) override {
    if (unsaved) return event->ignore();
    TForm::closeEvent(event);
  }
};

class MdiChildTest : public ::testing::Test {
 protected:
  void SetUp() override {
    main.setWindowTitle(QStringLiteral("Principal"));
    // A maximized child shows its buttons in the menu bar, and its title in the main window's.
    main.menuBar()->addMenu(QStringLiteral("&Catálogos"));
    area = new QMdiArea;
    main.setCentralWidget(area);
    for (const char* name : {"Clientes", "Conceptos"})
      registry.Register({name,
                         [name](QWidget*) -> QWidget* { return new Register(QString::fromUtf8(name)); },
                         WindowKind::MdiChild,
                         0,
                         {}});
    testing::showActive(main);
  }
  Register* launch(const char* name) {
    auto* w = dynamic_cast<Register*>(registry.Launch(name, area, &main));
    QTest::qWait(20);
    return w;
  }
  static void settle() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
  }

  QApplication& app = testing::guiApp();
  QMainWindow main;
  QMdiArea* area = nullptr;
  WindowRegistry registry;
};

// A window opened over a maximized one is maximized too, filling the area, and the main window's title
// names it; however the clerk closes it, its frame goes, and the title names the one left.
TEST_F(MdiChildTest, AWindowClosedByAnyRoadTakesItsFrameAndItsNameInTheTitle) {
  const std::pair<const char*, std::function<void(Register&)>> roads[] = {
      {"Esc on the grid", [](Register& w) { QTest::keyClick(w.grid, Qt::Key_Escape); }},
      {"Esc on the window", [](Register& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
      // A window with no control that takes the focus leaves it on its frame.
      {"Esc on the frame", [](Register& w) { QTest::keyClick(w.parentWidget(), Qt::Key_Escape); }},
      {"its Cerrar", [](Register& w) { w.Close(); }},
      {"its own reject", [](Register& w) { w.reject(); }},
  };
  Register* first = launch("Clientes");
  ASSERT_TRUE(first);
  first->parentWidget()->showMaximized();
  for (const auto& [road, close] : roads) {
    Register* w = launch("Conceptos");
    ASSERT_TRUE(w) << road;
    auto* sub = qobject_cast<QMdiSubWindow*>(w->parentWidget());
    ASSERT_TRUE(sub) << road;
    EXPECT_TRUE(sub->isMaximized()) << road;
    EXPECT_EQ(sub->geometry(), area->viewport()->rect()) << road;
    EXPECT_EQ(main.windowTitle().toStdString(), "Principal - [Conceptos]") << road;
    w->grid->setFocus();
    close(*w);
    settle();
    EXPECT_EQ(area->subWindowList().size(), 1) << road;
    EXPECT_FALSE(registry.OpenWindow("Conceptos")) << road;
    EXPECT_EQ(main.windowTitle().toStdString(), "Principal - [Clientes]") << road;
  }
}

TEST_F(MdiChildTest, EscOnAWindowWithUnsavedWorkLeavesItOpen) {
  Register* w = launch("Conceptos");
  ASSERT_TRUE(w);
  w->unsaved = true;
  QTest::keyClick(w->grid, Qt::Key_Escape);
  settle();
  EXPECT_EQ(area->subWindowList().size(), 1);
  EXPECT_TRUE(w->isVisible());
  w->unsaved = false;
  QTest::keyClick(w->grid, Qt::Key_Escape);
  settle();
  EXPECT_TRUE(area->subWindowList().isEmpty());
}

}  // namespace
}  // namespace noravik::ui
