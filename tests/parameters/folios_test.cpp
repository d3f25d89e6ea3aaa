/*
 * Tests the folio grid TSysFolios against a Params.dbf with one record and a Facturas.dbf with
 * invoices of series A and B, both built in SetUp. Save writes typed folios to Params.dbf and
 * writes line counts to the INI and to app data. A folio that another process wrote between
 * opening and saving is kept over the grid's value. stored() reads values back through Python's
 * dbfread, so every check is independent of the table code. setFolioElsewhere plays the other
 * station from a child process that locks and writes record 1.
 */
#include "parameters/folios.h"

#include "child_process.h"
#include "foundation/settings/ini_file.h"
#include "parameters_fixture.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::writeFile;

// Params with the invoice and sales-note folios, and invoices of series A and B.
class FoliosTest : public CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // Six digits matches the 6-character FOLFACTURA and FOLNOTAVTA columns, so a typed "42" is
    // shown and stored as "000042".
    foundation::ZSETAPPDATA("nFolioDigs", core::Value(6));
    // Line counts per document kind; the first test checks that Save replaces this value at once,
    // not only in the INI.
    foundation::ZSETAPPDATA("PARTIDAS_Factura", core::Value(core::Decimal(20)));
    foundation::ZSETAPPDATA("PARTIDAS_NotaVenta", core::Value(core::Decimal(10)));
    // SERIENV is created but left empty; only the invoice series A is set.
    auto p = dbf::Table::create(datos() / "Params.dbf", {{"SERIE", 'C', 10, 0},
                                                         {"FOLFACTURA", 'C', 6, 0},
                                                         {"SERIENV", 'C', 10, 0},
                                                         {"FOLNOTAVTA", 'C', 6, 0}});
    // A single record, so record 1 is the one both stored() and setFolioElsewhere work on.
    p->append();
    p->setValue("SERIE", std::string("A"));
    p->setValue("FOLFACTURA", std::string("000041"));
    p->setValue("FOLNOTAVTA", std::string("000007"));
    p->close();
    auto f = dbf::Table::create(datos() / "Facturas.dbf", {{"SERIE", 'C', 10, 0}, {"FOLIO", 'C', 6, 0}});
    // Series A's highest used folio equals the stored 000041, while series B holds 000900, which
    // is higher than anything in A; folioMasAlto must therefore filter by series or it would
    // answer 000900 for A.
    for (auto [s, n] : {std::pair{"A", "000010"}, {"A", "000041"}, {"B", "000900"}}) {
      f->append();
      f->setValue("SERIE", std::string(s));
      f->setValue("FOLIO", std::string(n));
    }
    f->close();
  }

  fs::path ini() const { return root() / "Noravik.Ini"; }

  // Linear search over the grid's rows by caption; -1 means the row is not shown, which the folios
  // test for CFD_FoliosSAT relies on.
  static int rowOf(const TSysFolios& w, const std::string& caption) {
    for (size_t i = 0; i < w.aPrinters.size(); ++i)
      if (w.aPrinters[i].caption == caption) return static_cast<int>(i);
    return -1;
  }

  // Prints the named field of the first record with dbfread and keeps only the first line of the
  // output; EXPECT rather than ASSERT lets it still return the text on failure.
  std::string stored(const std::string& field) const {
    const std::string script =
        "import sys\nfrom dbfread import DBF\nprint(list(DBF(sys.argv[1]))[0][sys.argv[2]])\n";
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c", script, (datos() / "Params.dbf").string(), field});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    // With no newline, find returns npos and substr keeps the whole output.
    return r.output.substr(0, r.output.find('\n'));
  }

  // Runs in a separate process so the record lock and the write go through the file as another
  // workstation's would, not through the grid's own open table.
  static void setFolioElsewhere(const fs::path& params, const char* folio) {
    const pid_t child = noravik::testing::spawn([&] {
      auto t = dbf::Table::open(params);
      t->lockRecord(1);
      t->goTo(1);
      t->setValue("FOLFACTURA", std::string(folio));
      t->flushRecord();
      t->commit();
    });
    // A zero exit means the child finished its lock, write and commit before the test goes on.
    ASSERT_EQ(noravik::testing::waitExit(child), 0);
  }
};

TEST_F(FoliosTest, ATypedFolioIsStoredZeroFilledAndTheLineCountsTakeEffectAtOnce) {
  // Every message box is answered with option 1.
  auto answers = answerAll(1);
  TSysFolios w(datos(), ini());
  const int factura = rowOf(w, "Factura");
  ASSERT_GE(factura, 0);
  EXPECT_EQ(w.oBrw->item(factura, 2)->text().toStdString(), "000041");
  w.oBrw->item(factura, 2)->setText("42");
  // The grid zero-fills the typed text to the six-digit width as soon as it is set.
  EXPECT_EQ(w.oBrw->item(factura, 2)->text().toStdString(), "000042");
  // Column 3 holds the line count of the row.
  w.oBrw->item(factura, 3)->setText("30");
  ASSERT_TRUE(w.Save());
  EXPECT_EQ(stored("FOLFACTURA"), "000042");
  EXPECT_EQ(foundation::TIni(ini()).entry("PARTIDAS", "Factura").value_or(""), "30");
  EXPECT_EQ(foundation::appdataNumber("PARTIDAS_Factura", core::Decimal(0)), core::Decimal(30));
}

// Another station issues invoices while the grid is open: its folio never goes back.
TEST_F(FoliosTest, AFolioMovedElsewhereIsKeptAndTold) {
  auto answers = answerAll(1);
  TSysFolios w(datos(), ini());
  // The folio moves before any edit, and only the Nota Venta line count is changed, so Save must
  // not write back the 000041 it loaded.
  setFolioElsewhere(datos() / "Params.dbf", "000043");
  w.oBrw->item(rowOf(w, "Nota Venta"), 3)->setText("12");
  ASSERT_TRUE(w.Save());
  EXPECT_EQ(stored("FOLFACTURA"), "000043");
  // The untouched sales-note folio stays as stored.
  EXPECT_EQ(stored("FOLNOTAVTA"), "000007");

  setFolioElsewhere(datos() / "Params.dbf", "000044");
  w.oBrw->item(rowOf(w, "Factura"), 2)->setText("60");  // edited over a value that moved meanwhile
  ASSERT_TRUE(w.Save());
  // The typed 60 loses to the value that moved after opening, and the last message says so.
  EXPECT_EQ(stored("FOLFACTURA"), "000044");
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_NE(answers.asked().back().text.find("cambió en otra estación"), std::string::npos);
}

TEST_F(FoliosTest, AFolioBelowTheHighestUsedNeedsConsent) {
  auto answers = answerAll(2);  // "No"
  TSysFolios w(datos(), ini());
  // 5 is below 000041, the highest folio used in series A, so Save asks first; answered "No", the
  // stored folio stays and Save still succeeds.
  w.oBrw->item(rowOf(w, "Factura"), 2)->setText("5");
  ASSERT_TRUE(w.Save());
  EXPECT_EQ(stored("FOLFACTURA"), "000041");
  ASSERT_GE(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("menor que el más alto usado (000041)"), std::string::npos);
}

TEST_F(FoliosTest, TheFolioButtonStaysInTheRowsSeries) {
  EXPECT_EQ(folioMasAlto(datos(), "Facturas", "A"), "000041");
  EXPECT_EQ(folioMasAlto(datos(), "Facturas", "B"), "000900");
  TSysFolios w(datos(), ini());
  const int factura = rowOf(w, "Factura");
  w.oBrw->item(factura, 2)->setText("1");
  // The button replaces the typed 1 with the highest folio of series A, not the 000900 of series
  // B.
  w.FolioBoton(factura);
  EXPECT_EQ(w.oBrw->item(factura, 2)->text().toStdString(), "000041");
}

TEST_F(FoliosTest, SatFoliosLeaveOutTheInvoiceRowsAndAnUntouchedGridWritesNothing) {
  // With this key set the invoice rows are left out of the grid.
  foundation::ZSETAPPDATA("CFD_FoliosSAT", core::Value(std::string("Si")));
  TSysFolios w(datos(), ini());
  EXPECT_EQ(rowOf(w, "Factura"), -1);
  EXPECT_GE(rowOf(w, "Nota Venta"), 0);
  // Comparing the raw bytes proves nothing was written, not merely that the values match.
  const std::string before = noravik::testing::readFile(datos() / "Params.dbf");
  EXPECT_TRUE(w.Save());
  EXPECT_EQ(noravik::testing::readFile(datos() / "Params.dbf"), before);
  // Not even the shown Nota Venta row writes its line count when nothing was edited.
  EXPECT_EQ(foundation::TIni(ini()).entry("PARTIDAS", "NotaVenta"), std::nullopt);
}

}  // namespace
}  // namespace noravik::parameters
