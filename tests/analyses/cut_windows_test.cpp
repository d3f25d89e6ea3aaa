// The cut windows offscreen over the fixture day: their choices, the days moved back and forth, the
// grid as the cut's rows show, the report to a PDF and the workbook; opened through the registry with
// their rights or a supervisor's authorisation.
#include "analyses/cut_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiArea>
#include <filesystem>
#include <memory>
#include <string>

#include "analyses/analysis_windows.h"
#include "cut_fixture.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "support/gui_app.h"
#include "support/test_support.h"
#include "ui/user_rights.h"

namespace noravik::analyses {
namespace {

using core::Date;
using testing::kDay;

// Grants exactly one right, the number given at construction. The user is never a supervisor, so
// any window needing another right has to go through the authorisation callback.
class Rights : public ui::UserRights {
 public:
  explicit Rights(int granted) : granted_(granted) {}
  std::string userName() const override { return "LUIS"; }
  int level() const override { return 1; }
  bool isSupervisor() const override { return false; }
  bool itemEnabled(int right) const override { return right == granted_; }

 private:
  int granted_;
};

class CutWindows : public testing::CutFolderTest {
 protected:
  void SetUp() override {
    // The GUI application is set up before the folder fixture, so it exists before any window is
    // built.
    noravik::testing::guiApp();
    CutFolderTest::SetUp();
  }
  void TearDown() override {
    // Drops the rights installed by a test so that the next test does not inherit them.
    ui::installUserRights(nullptr);
    CutFolderTest::TearDown();
  }
  // The grid's row with that label: its texts.
  static std::vector<std::string> gridRow(TVentanaCorte& w, const std::string& label) {
    // Matches on the text of each row's first cell and returns only the first match; returns an
    // empty vector when no row has that label.
    const core::Value& rows = w.oBrowse->Array();
    for (const core::Value& r : rows.asArray())
      if (r.asArray()[0].asText() == label) {
        std::vector<std::string> out;
        for (const core::Value& v : r.asArray()) out.push_back(v.asText());
        return out;
      }
    return {};
  }
};

TEST_F(CutWindows, TheGlobalCutsChoicesDaysGridPrintAndWorkbook) {
  TCorteGlobal w(source);
  // Starts on 2 June so that a single step back lands on the fixture day.
  w.SetRango({Date(2026, 6, 2), std::nullopt});
  // "Facturas" ticks both conditions; unticking both unticks it.
  w.oFacturas->click();
  EXPECT_FALSE(w.oContado->isChecked());
  w.oFacturas->click();
  EXPECT_TRUE(w.oContado->isChecked() && w.oCredito->isChecked());
  w.oContado->setChecked(false);
  w.oCredito->setChecked(false);
  EXPECT_FALSE(w.oFacturas->isChecked());
  w.oFacturas->click();
  // Ticks the remaining sections so the calculation also covers credit notes, receivables and
  // cash.
  for (ui::TCheckBox* c : {w.oNotasCredito.data(), w.oCuentasPorCobrar.data(), w.oCaja.data()})
    c->setChecked(true);
  // These options exist on the window but stay hidden in the global cut.
  for (ui::TCheckBox* c : {w.oNotasVenta.data(), w.oVales.data(), w.oLineas.data()})
    EXPECT_TRUE(c->isHidden());

  // "Día Ant." moves to the fixture day and calculates it.
  w.DiaAnterior();
  EXPECT_EQ(w.Rango().inicial, kDay);
  EXPECT_EQ(gridRow(w, "Total Caja: "), (std::vector<std::string>{"Total Caja: ", "166.00", "", ""}));
  EXPECT_EQ(gridRow(w, "Canceladas")[1], "-46.40");
  // The grid shows exactly one row for each row of the cut's result.
  EXPECT_EQ(w.oBrowse->Array().asArray().size(), w.oResultado.rows.size());
  // The next day has its own cash total. Stepping back again leaves the fixture day in place for
  // the print and the export below.
  w.DiaSiguiente();
  EXPECT_EQ(gridRow(w, "Total Caja: ")[1], "348.00");
  w.DiaAnterior();

  // "Imprimir": the array report, to a PDF here instead of the cuts printer's preview.
  const std::filesystem::path pdf = dir.path() / "corte.pdf";
  std::string job;
  // Replaces the printer preview: it records the report's name and writes the rows to the PDF.
  w.OnPrint = [&](ui::TReport& report, ui::ReportData& rows) {
    job = report.cName;
    ASSERT_TRUE(report.ToPdf(rows, pdf));
  };
  // Option 0 prints and option 1 exports.
  w.Opcion(0);
  EXPECT_EQ(job, "Corte Diario");
  // pdftotext with -layout keeps the columns on their lines, so the heading with its date and the
  // cash amount can be found as plain text.
  const std::string text =
      noravik::testing::runCommand({"/usr/bin/pdftotext", "-layout", pdf.string(), "-"}).output;
  EXPECT_NE(text.find("Corte Global: 01/06/2026"), std::string::npos) << text;
  EXPECT_NE(text.find("166.00"), std::string::npos) << text;

  // "Exportar a Excel": the workbook handed to the spreadsheet program, amounts as numbers.
  std::filesystem::path opened;
  // Captures the workbook's path instead of opening it, and returns true.
  w.OnOpenFile = [&](const std::filesystem::path& f) {
    opened = f;
    return true;
  };
  w.Opcion(1);
  ASSERT_FALSE(opened.empty());
  // openpyxl reads the active sheet and prints the cell to the right of the "Total Caja: " label
  // on each row that has it. "[166.0]" shows a stored number, not the text "166.00".
  const auto cell = noravik::testing::runCommand({noravik::testing::systemPython(), "-c",
                                                  "import openpyxl,sys\n"
                                                  "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                                                  "print([r[r.index('Total Caja: ') + 1] for r in "
                                                  "ws.iter_rows(values_only=True) if 'Total Caja: ' in r])",
                                                  opened.string()});
  EXPECT_EQ(cell.output, "[166.0]\n") << cell.output;
}

// These two windows are calculated explicitly with Calcular on the fixture day.
TEST_F(CutWindows, TheGeneralAndProfitCutsShowTheirRows) {
  TCorteGeneral g(source);
  g.SetRango({kDay, std::nullopt});
  g.oCuentasPorCobrar->setChecked(true);
  g.Calcular();
  EXPECT_EQ(g.nDataPoints, 10);
  // The grid's text carries a thousands separator.
  EXPECT_EQ(gridRow(g, "-Abonos")[1], "-1,416.00");

  TCorteUtilidades u(source);
  u.SetRango({kDay, std::nullopt});
  // The profit cut starts with these four sections ticked, so Calcular needs no clicks first.
  EXPECT_TRUE(u.oFacturas->isChecked() && u.oCuentasPorCobrar->isChecked() && u.oNotasCredito->isChecked() &&
              u.oImpuestos->isChecked());
  u.Calcular();
  EXPECT_EQ(gridRow(u, "Costos")[1], "408.00");
  EXPECT_FALSE(gridRow(u, "Utilidad o Perdida:").empty());
}

// The registry launches windows by class name. Without the window's right, it asks the callback
// with kAuthorisationToEnter and the title, and the window opens only when the callback returns
// true.
TEST_F(CutWindows, EachOpensByClassNameWithItsRightOrAnAuthorisation) {
  std::vector<std::pair<int, std::string>> asked;
  bool authorise = false;
  ui::WindowRegistry registry;
  registerAnalysisWindows(registry, [&](int right, const std::string& title) {
    asked.emplace_back(right, title);
    return authorise;
  });
  QMdiArea area;
  // Every message box gets a default answer, so no dialog waits for input.
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });

  // The receivables right alone opens the global cut without asking for authorisation.
  ui::installUserRights(std::make_shared<Rights>(kRightReceivablesAnalyses));
  EXPECT_NE(qobject_cast<TCorteGlobal*>(registry.Launch("TCorteGlobal", &area)), nullptr);
  EXPECT_TRUE(asked.empty());
  // Both of these windows need a right the user lacks; each launch asks once and, when refused,
  // returns null.
  EXPECT_EQ(registry.Launch("TCorteGeneral", &area), nullptr);
  EXPECT_EQ(registry.Launch("TCorteUtilidades", &area), nullptr);
  EXPECT_EQ(asked, (std::vector<std::pair<int, std::string>>{
                       {kAuthorisationToEnter, "Autorización para Ingresar"},
                       {kAuthorisationToEnter, "Autorización para Ingresar"}}));
  // Once authorised, the profit cut opens without its right.
  authorise = true;
  EXPECT_NE(qobject_cast<TCorteUtilidades*>(registry.Launch("TCorteUtilidades", &area)), nullptr);
  ui::installUserRights(std::make_shared<Rights>(kRightSalesAnalyses));
  EXPECT_NE(qobject_cast<TCorteGeneral*>(registry.Launch("TCorteGeneral", &area)), nullptr);
  // Closes the sub-windows while the area and the registry still exist.
  area.closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::analyses
