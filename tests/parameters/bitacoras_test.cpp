/*
 * Tests the user-log browser. sesionesDe lists one user's dated log files, and lineasBitacora
 * reads a log's lines, including older Windows-1252 files. TBitacoras moves through three levels
 * with DblClick and Regresar: users, then their logs, then the lines of one log. The fixture adds
 * user files whose extensions differ in letter case, two logs for a user whose name is the start
 * of another user's name, one log for that other user, and an undated file. One user has no logs
 * at all.
 */
#include "parameters/bitacoras.h"

#include "parameters_fixture.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::writeFile;

// ANA and ANAMARIA share the start of their names; BETO has no log at all.
class BitacorasTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // The extension's letter case differs between users, yet the supervisor listing shows all
    // three, so the match ignores case.
    for (const char* u : {"ANA.AcZ", "ANAMARIA.acz", "BETO.AcZ"}) writeFile(usuarios() / u, "u");
    fs::create_directories(usuarios() / "Bitacoras");
    writeFile(usuarios() / "Bitacoras" / "ANA(2026-12-01).txt",
              "Bitácora: 01/12/2026-09:00:00\r\n09:00:01: Ingresando\r\n");
    writeFile(usuarios() / "Bitacoras" / "ANA(2026-12-02).txt",
              "Bit\xe1"
              "cora: 02/12/2026-09:00:00\r\n");
    writeFile(usuarios() / "Bitacoras" / "ANAMARIA(2026-12-01).txt", "secreto\r\n");
    // A name with no date in parentheses is not a session; the listing keeps only the two dated
    // logs.
    writeFile(usuarios() / "Bitacoras" / "ANA.txt", "otro\r\n");
  }
  fs::path usuarios() const { return root() / "Usuarios"; }

  // Collects the text of column 0 from every row, top to bottom.
  static std::vector<std::string> column(const QTableWidget& grid) {
    std::vector<std::string> out;
    for (int r = 0; r < grid.rowCount(); ++r) out.push_back(grid.item(r, 0)->text().toStdString());
    return out;
  }
};

TEST_F(BitacorasTest, ANameMatchesOnlyItsOwnLogs) {
  std::vector<std::string> names;
  for (const auto& s : sesionesDe(usuarios(), "ana")) names.push_back(s.nombre);
  EXPECT_EQ(names, (std::vector<std::string>{"ANA(2026-12-01)", "ANA(2026-12-02)"}));
  EXPECT_TRUE(sesionesDe(usuarios(), "BETO").empty());
  // Older logs in Windows-1252 read as text.
  EXPECT_EQ(lineasBitacora(usuarios() / "Bitacoras" / "ANA(2026-12-02).txt"),
            (std::vector<std::string>{"Bitácora: 02/12/2026-09:00:00"}));
}

TEST_F(BitacorasTest, ASupervisorSeesEveryUserOthersOnlyThemselves) {
  {
    ScopedUser user("SUPER", true);
    TBitacoras w(nullptr, usuarios());
    EXPECT_EQ(column(*w.oBrw), (std::vector<std::string>{"ANA", "ANAMARIA", "BETO"}));
  }
  ScopedUser user("ANA", false);
  TBitacoras w(nullptr, usuarios());
  EXPECT_EQ(column(*w.oBrw), (std::vector<std::string>{"ANA"}));
  // At the top level there is nothing to go back to, so "Regresar" starts disabled.
  EXPECT_FALSE(w.oBtnRegresar->isEnabled());
  w.oBrw->selectRow(0);
  // DblClick opens the selected row one level down: level 2 lists logs, and level 3 shows the
  // log's lines under a header carrying the log's name.
  w.DblClick();
  EXPECT_EQ(w.nNivel, 2);
  EXPECT_EQ(column(*w.oBrw), (std::vector<std::string>{"ANA(2026-12-01)", "ANA(2026-12-02)"}));
  w.oBrw->selectRow(1);
  w.DblClick();
  EXPECT_EQ(w.nNivel, 3);
  EXPECT_EQ(w.oBrw->horizontalHeaderItem(0)->text().toStdString(), "ANA(2026-12-02)");
  w.Regresar();
  EXPECT_EQ(w.nNivel, 2);
  // Going back selects again the row that was opened.
  EXPECT_EQ(w.oBrw->currentRow(), 1);  // the log that was opened
  w.Regresar();
  EXPECT_EQ(w.nNivel, 1);
}

TEST_F(BitacorasTest, AUserWithoutLogsGetsAnEmptyList) {
  ScopedUser user("SUPER", true);
  TBitacoras w(nullptr, usuarios());
  // Row 2 is the user with no logs; opening it still moves to level 2, but with no rows.
  w.oBrw->selectRow(2);
  w.DblClick();
  EXPECT_EQ(w.nNivel, 2);
  EXPECT_EQ(w.oBrw->rowCount(), 0);
}

}  // namespace
}  // namespace noravik::parameters
