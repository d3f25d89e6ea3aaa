#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "test_support.h"
#include "xvfb.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;

// The main window of each level on a real X server: five screenshots and the table of what each level
// may use, kept in NORAVIK_SHOTS_DIR when it is set.
TEST(MainWindowScreens, EachLevelDrawnUnderX) {
  if (access("/usr/bin/xwd", X_OK) != 0) GTEST_SKIP() << "sin xwd";
  noravik::testing::Xvfb x("1280x800x24");
  if (!x.ready()) GTEST_SKIP() << "sin Xvfb";
  noravik::testing::TempDir dir;
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  const fs::path out = shots ? fs::path(shots) : dir / "capturas";
  noravik::testing::ScopedEnv display("DISPLAY", x.display().c_str());
  noravik::testing::ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
  const auto run = noravik::testing::runCommand({NORAVIK_SCREENS_PROGRAM, out.string()});
  ASSERT_EQ(run.exitCode, 0) << run.output;

  std::optional<std::string> general, supervisor;
  for (int level = 1; level <= 5; ++level) {
    const fs::path stem = out / ("ventana_principal_nivel" + std::to_string(level));
    ASSERT_GT(fs::file_size(stem.string() + ".xwd"), 1280u * 800u * 3u);
    const std::string png = noravik::testing::readFile(stem.string() + ".png");
    if (level == 1) general = png;
    if (level == 5) supervisor = png;
  }
  EXPECT_NE(general, supervisor);  // the supervisor's tool bar shows more

  const std::string table = noravik::testing::readFile(out / "elementos_por_nivel.txt");
  for (const char* row : {"Barra: Parámetros\tNo\tSí\tSí\tSí\tSí", "Actualizar Catálogos\tNo\tNo\tNo\tNo\tSí",
                          "Conceptos\tSí\tSí\tSí\tSí\tSí", "Barra: Doctos\tNo\tNo\tNo\tNo\tSí"})
    EXPECT_NE(table.find(row), std::string::npos) << row << "\n" << table;
}

}  // namespace
}  // namespace noravik::shell
