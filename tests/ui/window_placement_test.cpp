#include "ui/window_placement.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>

#include "foundation/settings/ini_file.h"
#include "gui_app.h"
#include "test_support.h"

namespace noravik::ui {
namespace {

TEST(WindowPlacement, ASavedRectangleComesBackOntoTheScreen) {
  const QRect screen(0, 0, 1366, 728);
  struct Case {
    QRect saved, expected;
  };
  for (const Case& c : {
           Case{{100, 50, 800, 600}, {100, 50, 800, 600}},       // inside: as it was
           Case{{900, 400, 800, 600}, {566, 128, 800, 600}},     // past the right and bottom edges
           Case{{-300, -40, 800, 600}, {0, 0, 800, 600}},        // left of and above the screen
           Case{{2000, 900, 1920, 1080}, {0, 0, 1366, 728}},     // a larger screen's, elsewhere
           Case{{5000, 5000, 200, 100}, {1166, 628, 200, 100}},  // a second screen no longer there
       })
    EXPECT_EQ(fitOnScreen(c.saved, screen), c.expected) << c.saved.x() << "," << c.saved.y();
  EXPECT_EQ(fitOnScreen({10, 10, 100, 80}, screen, {400, 300}), QRect(10, 10, 400, 300));
}

TEST(WindowPlacement, TheMainWindowOpensMaximisedThenWhereItStood) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  const auto ini = dir / "Noravik.Ini";
  noravik::testing::writeFile(ini, "[DIR]\r\nDatos=Datos\\\r\n");
  EXPECT_FALSE(readPlacement(ini));
  {
    QMainWindow first;
    keepPlacement(first, ini);
    EXPECT_TRUE(first.windowState() & Qt::WindowMaximized);
    first.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&first));
    first.setWindowState(Qt::WindowNoState);
    first.setGeometry(120, 90, 640, 480);
    first.close();
  }
  const auto saved = readPlacement(ini);
  ASSERT_TRUE(saved);
  EXPECT_EQ(saved->normal, QRect(120, 90, 640, 480));
  EXPECT_FALSE(saved->maximised);
  // The rest of the workstation's settings stay as they were.
  EXPECT_EQ(foundation::TIni(ini).entry("DIR", "Datos"), "Datos\\");

  QMainWindow second;
  keepPlacement(second, ini);
  EXPECT_FALSE(second.windowState() & Qt::WindowMaximized);
  EXPECT_EQ(second.geometry(), QRect(120, 90, 640, 480));

  // Unreadable entries are no placement: the window opens maximised.
  noravik::testing::writeFile(ini, "[VENTANA]\r\nIzquierda=10\r\nArriba=x\r\nAncho=600\r\nAlto=400\r\n");
  EXPECT_FALSE(readPlacement(ini));
}

}  // namespace
}  // namespace noravik::ui
