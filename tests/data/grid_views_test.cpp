/*
 * Checks the grid-view helpers: the module name in a caption, column-visibility strings, and where
 * views and the grid font are stored. GridViewFiles keeps shared views in one INI file and a
 * user's own views and font in a per-user file. The last test covers TIni::remove, which is used
 * when a section or entry is cleared.
 */
#include "data/grid_views.h"

#include <gtest/gtest.h>

#include "foundation/settings/ini_file.h"
#include "test_support.h"

namespace nd = noravik::data;
using noravik::testing::TempDir;

namespace {

struct ViewFiles {
  TempDir dir;
  // The first file holds shared views, the second the user's own.
  nd::GridViewFiles files{dir / "Noravik.Ini", dir / "ANA.cfg"};
};

TEST(GridViews, ModuleIsTheCaptionTextBetweenBrackets) {
  EXPECT_EQ(nd::viewModule("Facturas [Facturacion]"), "Facturacion");
  EXPECT_EQ(nd::viewModule("Clientes"), "");
  // A caption with an opening bracket but no closing one has no module.
  EXPECT_EQ(nd::viewModule("Roto [sin cierre"), "");
}

TEST(GridViews, UserSeesSharedViewsUntilSavingOneOfTheirOwn) {
  ViewFiles f;
  // A screen with nothing saved lists only "General".
  EXPECT_EQ(f.files.views("Clientes"), std::vector<std::string>{"General"});
  // false stores the view as shared.
  f.files.save("Clientes", "General", "1101", false);
  f.files.save("Clientes", "Cobranza", "0011", false);
  f.files.save("Facturas", "General", "1", false);
  EXPECT_EQ(f.files.views("Clientes"), (std::vector<std::string>{"General", "Cobranza"}));

  // Once the user has a view of their own, only their own views are listed.
  f.files.save("Clientes", "Mia", "1000", true);
  EXPECT_EQ(f.files.views("Clientes"), std::vector<std::string>{"Mia"});
  EXPECT_EQ(f.files.load("Clientes", "Mia", true), "1000");
  EXPECT_EQ(f.files.load("Clientes", "Cobranza", false), "0011");
  // "Cobranza" is shared, so it is not found among the user's own views.
  EXPECT_FALSE(f.files.load("Clientes", "Cobranza", true).has_value());
  // Stored with the marker that keeps the loader from reading it as a number.
  EXPECT_EQ(noravik::foundation::TIni(f.dir / "ANA.cfg").entry("Vistas", "Clientes_Mia"), "0&1000");
}

TEST(GridViews, ShorterViewStringLeavesTheRemainingColumns) {
  std::vector<bool> visible = {true, true, false, true};
  // A shorter string sets only the first two columns and leaves the rest as they were.
  nd::applyVisibility(visible, "01");
  EXPECT_EQ(nd::visibilityString(visible), "0101");
  // Characters past the last column are ignored.
  nd::applyVisibility(visible, "10011");
  EXPECT_EQ(nd::visibilityString(visible), "1001");
}

TEST(GridViews, GridFontIsSavedAndClearedWithItsSection) {
  ViewFiles f;
  // A section from another feature is written first, to show it survives the font changes.
  noravik::testing::writeFile(f.dir / "ANA.cfg", "[Impresoras]\r\nTicket=EPSON\r\n");
  EXPECT_FALSE(f.files.font().has_value());
  f.files.saveFont({"Courier New", 11});
  auto font = f.files.font();
  ASSERT_TRUE(font.has_value());
  EXPECT_EQ(font->face, "Courier New");
  EXPECT_EQ(font->size, 11);
  f.files.clearFont();
  EXPECT_FALSE(f.files.font().has_value());
  noravik::foundation::TIni ini(f.dir / "ANA.cfg");
  EXPECT_FALSE(ini.IsSection("BROWSES"));
  EXPECT_EQ(ini.entry("Impresoras", "Ticket"), "EPSON");  // the rest of the file stays
  // Clearing the font leaves the file byte for byte as it was before.
  EXPECT_EQ(noravik::testing::readFile(f.dir / "ANA.cfg"), "[Impresoras]\r\nTicket=EPSON\r\n");
}

TEST(GridViews, IniRemoveDeletesOneEntryOrASectionAndNothingElse) {
  TempDir dir;
  const auto file = dir / "x.ini";
  noravik::testing::writeFile(file, "; nota\r\n[A]\r\nuno=1\r\ndos=2\r\n\r\n[B]\r\ntres=3\r\n");
  noravik::foundation::TIni ini(file);
  // Section and key match regardless of case.
  ini.remove("a", "UNO");
  EXPECT_EQ(noravik::testing::readFile(file), "; nota\r\n[A]\r\ndos=2\r\n\r\n[B]\r\ntres=3\r\n");
  // Removing a section also drops its entries and the blank line after them.
  ini.remove("A");
  EXPECT_EQ(noravik::testing::readFile(file), "; nota\r\n[B]\r\ntres=3\r\n");
  ini.remove("C");
  // A missing section or entry leaves the file unchanged.
  ini.remove("B", "nada");
  EXPECT_EQ(noravik::testing::readFile(file), "; nota\r\n[B]\r\ntres=3\r\n");
}

}  // namespace
