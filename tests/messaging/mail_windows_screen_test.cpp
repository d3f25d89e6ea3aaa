// The mail window and the mail settings drawn on a real X server; the pictures are kept in
// NORAVIK_SHOTS_DIR when it is set.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <filesystem>

#include "test_support.h"
#include "xvfb.h"

namespace {

namespace fs = std::filesystem;

TEST(MailWindowsScreen, DrawnUnderX) {
  noravik::testing::Xvfb x("1280x800x24");
  if (!x.ready()) GTEST_SKIP() << "sin Xvfb";
  noravik::testing::TempDir dir;
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  const fs::path out = shots ? fs::path(shots) : dir.path();
  noravik::testing::ScopedEnv display("DISPLAY", x.display().c_str());
  noravik::testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  const auto run =
      noravik::testing::runCommand({NORAVIK_MAIL_SHOT_PROGRAM, out.string(), dir.path().string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  for (const char* name : {"envio_de_correo.png", "configuracion_de_correo.png"}) {
    QImage shot(QString::fromStdString((out / name).string()));
    ASSERT_EQ(shot.size(), QSize(1280, 800)) << name;
    // A window with text on it, not an empty screen.
    int dark = 0, light = 0;
    for (int y = 0; y < 600; y += 2)
      for (int x2 = 0; x2 < 600; x2 += 2) {
        const int g = qGray(shot.pixel(x2, y));
        dark += g < 80;
        light += g > 200;
      }
    EXPECT_GT(dark, 200) << name;
    EXPECT_GT(light, 20000) << name;
  }
}

}  // namespace
