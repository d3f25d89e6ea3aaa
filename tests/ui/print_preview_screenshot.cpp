#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>

#include "test_support.h"
#include "xvfb.h"

namespace noravik::ui {
namespace {

namespace fs = std::filesystem;

// The preview window of a three-page document on a real X server; the picture is kept in
// NORAVIK_SHOTS_DIR when it is set.
TEST(PrintPreviewScreen, DrawnUnderX) {
  noravik::testing::Xvfb x("1280x800x24");
  if (!x.ready()) GTEST_SKIP() << "sin Xvfb";
  noravik::testing::TempDir dir;
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  const fs::path out = (shots ? fs::path(shots) : dir.path()) / "vista_previa.png";
  noravik::testing::ScopedEnv display("DISPLAY", x.display().c_str());
  noravik::testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  const auto run = noravik::testing::runCommand({NORAVIK_PREVIEW_SHOT_PROGRAM, out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  QImage shot(QString::fromStdString(out.string()));
  ASSERT_EQ(shot.size(), QSize(1280, 800));
  // The page is white paper with dark text and frame on the view's grey.
  int white = 0, dark = 0;
  for (int y = 100; y < 800; y += 2)
    for (int x2 = 0; x2 < 1280; x2 += 2) {
      const int g = qGray(shot.pixel(x2, y));
      white += g > 250;
      dark += g < 60;
    }
  EXPECT_GT(white, 20000);
  EXPECT_GT(dark, 50);
}

}  // namespace
}  // namespace noravik::ui
