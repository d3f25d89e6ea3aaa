// The analyses' windows offscreen over an installed company: what each shows and prints.
#include "analyses/sales_analysis_windows.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "analyses/analysis_windows.h"
#include "analyses/journal_window.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "platform/print/display_list.h"
#include "receivable_analyses_fixture.h"
#include "sales/doctos_mes.h"
#include "support/gui_app.h"
#include "ui/user_rights.h"

namespace noravik::analyses::testing {
namespace {

using core::Value;
const Date kWorking(2026, 6, 15);

class SalesAnalysisWindows : public AnalysesTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    AnalysesTest::SetUp();
    foundation::ZSETAPPDATA("dFechadeTrabajo", Value(kWorking));
    customer("00010", true);
    customer("00020", true);
  }
  // The grid's rows as texts, cells joined by "|".
  static std::vector<std::string> shown(const TVentanaCorte& w) {
    std::vector<std::string> out;
    for (const auto& row : w.Rows()) {
      std::string line;
      for (size_t i = 0; i < row.size(); ++i) line += (i ? "|" : "") + row[i].toDisplay();
      out.push_back(line);
    }
    return out;
  }
};

// The journal prints its movements grouped by customer, leaving out the sales, cancellations and
// notes; by due dates it prints the late balances by bucket, a document due today in none, and says
// so when there is nothing late.
TEST_F(SalesAnalysisWindows, TheJournalPrintsTheCollectionsOrTheLateBucketsFromRowsInMemory) {
  movement("000003", "10", "00020", kWorking, "30");
  movement("000002", "01", "00010", kWorking, "999");
  movement("000001", "05", "00010", kWorking, "10");
  movement("000004", "52", "00010", kWorking, "999");
  TCxCDiario w(source);
  std::vector<ui::ReportRow> printed;
  std::string job;
  int pages = 0;
  w.OnPrint = [&](ui::TReport& report, ui::ReportData& rows, const receivables::ReportSetup& setup) {
    EXPECT_TRUE(setup.preview);
    job = report.cName;
    ui::ReportRow r;
    for (rows.top(); rows.next(r);) printed.push_back(r);
    print::DisplayList out;
    EXPECT_TRUE(report.Run(rows, out));
    pages = static_cast<int>(out.pages.size());
  };
  w.Imprimir();
  EXPECT_EQ(job, "Cobranza Diaria");
  ASSERT_EQ(printed.size(), 2u);
  EXPECT_EQ(printed[0][0].asText(), "000001");
  EXPECT_EQ(printed[1][0].asText(), "000003");
  EXPECT_EQ(printed[0][4].asText(), "15-Jun-2026");
  EXPECT_EQ(pages, 1);

  // Due dates: one late document, one due today.
  document("f", "000001", "00010", kWorking.addDays(-40), kWorking.addDays(-10), "100", "60");
  document("f", "000002", "00010", kWorking.addDays(-30), kWorking, "100", "100");
  w.oVencimientos->setChecked(true);
  EXPECT_FALSE(w.oSubtotal->isChecked());
  printed.clear();
  w.Imprimir();
  EXPECT_EQ(job, "Cobranzas");
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0][3].asText(), "30");
  EXPECT_EQ(printed[0][2].asNumber(), dec("60"));

  // Nothing late: told, nothing printed.
  foundation::ZSETAPPDATA("dFechadeTrabajo", Value(kWorking.addDays(-10)));
  auto boxes = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
  printed.clear();
  w.Imprimir();
  EXPECT_TRUE(printed.empty());
  ASSERT_FALSE(boxes.asked().empty());
  EXPECT_EQ(boxes.asked().back().text.rfind("No hay información para mostrar.", 0), 0u);
}

// "Separar por Días" and "Subtotal por Cliente": a group per day, in it one per customer, each with
// the sum of its own movements; "Sólo Totales" keeps the groups' summary.
TEST_F(SalesAnalysisWindows, TheJournalGroupsItsMovementsByDayAndCustomer) {
  movement("000001", "05", "00020", kWorking.addDays(-1), "10");
  movement("000002", "05", "00010", kWorking.addDays(-1), "20");
  movement("000003", "10", "00010", kWorking.addDays(-1), "30");
  movement("000004", "05", "00010", kWorking, "40");
  TCxCDiario w(source);
  w.oFecha->SetDate(kWorking.addDays(-1));
  w.oFinal->setChecked(true);
  w.oSeparar->setChecked(true);
  w.oSoloTotales->setChecked(true);
  std::vector<std::string> groups;
  w.OnPrint = [&](ui::TReport& report, ui::ReportData& rows, const receivables::ReportSetup&) {
    print::DisplayList out;
    ASSERT_TRUE(report.Run(rows, out));
    for (const auto& s : report.summary()) groups.push_back(s.cHeader + " " + s.aTotals.at(5).toString());
  };
  w.Imprimir();
  EXPECT_EQ(groups, (std::vector<std::string>{"14/06/2026 60.00", "00010 CLIENTE 00010    30 Días 50.00",
                                              "00020 CLIENTE 00020    30 Días 10.00", "15/06/2026 40.00",
                                              "00010 CLIENTE 00010    30 Días 40.00"}));
}

// Overdue by customer in the window: a row per customer and the totals, the chart of the totals'
// buckets; by documents, a row per document and no chart.
TEST_F(SalesAnalysisWindows, OverdueByCustomerShowsTheBucketsAndChartsTheirTotals) {
  document("f", "000001", "00010", kWorking.addDays(-40), kWorking.addDays(-10), "100", "60");
  document("n", "000002", "00020", kWorking.addDays(-100), kWorking.addDays(-95), "100", "40");
  TClieVencidos w(source);
  w.Calcular();
  EXPECT_EQ(shown(w),
            (std::vector<std::string>{"00010|CLIENTE 00010|60.00|0|0|0", "00020|CLIENTE 00020|0|0|0|40.00",
                                      "|Totales|60.00|0|0|40.00"}));
  std::unique_ptr<ui::TFormCharts> chart(w.Graficar());
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->windowTitle().toStdString(), "Vencimientos");
  EXPECT_EQ(chart->cTitle.toStdString(), "Cuentas Vencidas\r\n100.00");
  EXPECT_EQ(chart->aCharts.at(0).aDatas.at(0).at(3), dec("40"));

  w.oDocumentos->setChecked(true);
  w.oNotas->setChecked(false);
  w.Calcular();
  ASSERT_EQ(w.Rows().size(), 1u);
  EXPECT_EQ(w.Rows()[0][3].asText(), "A000001");
  EXPECT_EQ(w.Graficar(), nullptr);
}

// Balances by month: the chosen month of the working year, a totals row in both modes, and the chart
// of the totals row.
TEST_F(SalesAnalysisWindows, BalancesByMonthCloseWithTheirTotalsAndChartThem) {
  document("f", "000001", "00010", Date(2026, 3, 2), Date(2026, 4, 1), "100", "60");
  document("f", "000002", "00010", Date(2026, 3, 9), Date(2026, 4, 1), "100", "40");
  document("f", "000003", "00020", Date(2026, 4, 9), Date(2026, 5, 1), "100", "70");
  TFactVencidas w(source);
  EXPECT_EQ(w.oMes->currentIndex(), 5) << "the working month";
  w.oMes->setCurrentIndex(2);
  w.Calcular();
  EXPECT_EQ(shown(w), (std::vector<std::string>{"00010|CLIENTE 00010|100.00", "|Totales|100.00"}));
  std::unique_ptr<ui::TFormCharts> chart(w.Graficar());
  ASSERT_TRUE(chart);
  EXPECT_EQ(chart->windowTitle().toStdString(), "Cuentas x Cobrar");
  EXPECT_EQ(chart->aCharts.at(0).aLabels, std::vector<QString>{QStringLiteral("Saldo")});
  w.oDocumentos->setChecked(true);
  w.Calcular();
  ASSERT_EQ(w.Rows().size(), 3u);
  EXPECT_EQ(w.Rows()[1][0].toDisplay(), "");
  EXPECT_EQ(w.Rows()[2][1].asText(), "Totales");
}

// The sales relation's grid gets a column per tax rate of the range, set again at each calculation.
TEST_F(SalesAnalysisWindows, TheSalesRelationShowsAColumnPerRate) {
  sale("000001", "00010", kWorking, "116");
  add("FactPar", {{"ALMACEN", "001"},
                  {"SERIE", "A"},
                  {"FOLIO", "000001"},
                  {"PARTIDA", "00001"},
                  {"CANTIDAD", dec("1")},
                  {"PRECIO", dec("100")},
                  {"IVA", dec("16")}});
  TFactsRelVentas w(source);
  for (int twice = 0; twice < 2; ++twice) {
    w.Calcular();
    const auto& columns = w.oBrowse->Columns();
    ASSERT_EQ(columns.size(), 19u);
    EXPECT_EQ(columns[11].cHeader.toStdString(), "IVA-16.00");
    EXPECT_EQ(columns[15].cHeader.toStdString(), "Saldo");
    for (int c = 0; c < 19; ++c) EXPECT_EQ(w.oBrowse->isColumnHidden(c), c == 15) << c;
  }
  ASSERT_EQ(w.Rows().size(), 1u);
  EXPECT_EQ(w.Rows()[0][11].asNumber(), dec("16.00"));
}

// Purchases per customer: a cell per branch with all branches, the count of invoices on demand, and
// the walk-in customer never.
TEST_F(SalesAnalysisWindows, PurchasesPerCustomerShowACellPerBranch) {
  customer("00001", false);
  sale("000001", "00010", kWorking, "100", "A", "001");
  sale("000002", "00010", kWorking, "50", "A", "002");
  sale("000003", "00001", kWorking, "70");
  TClieCalcCompras w(source);
  w.Calcular();
  std::vector<std::string> headers;
  for (const auto& c : w.oBrowse->Columns()) headers.push_back(c.cHeader.toStdString());
  EXPECT_EQ(headers, (std::vector<std::string>{"Clave", "Nombre", "Totales", "001", "002"}));
  EXPECT_EQ(shown(w), std::vector<std::string>{"00010|CLIENTE 00010|150.00|100.00|50.00"});
  w.oDocumentos->setChecked(true);
  w.Calcular();
  EXPECT_EQ(shown(w), std::vector<std::string>{"00010|CLIENTE 00010|2|1|1"});
}

// "Compras Mensuales" of the customer the launching window names, through the registry: refused
// without the right when the authorisation is not given.
TEST_F(SalesAnalysisWindows, MonthlyPurchasesListTheLaunchingWindowsCustomer) {
  add("CliexMes",
      {{"CLAVE", "00010"}, {"MES", Date(2026, 3, 1)}, {"CONTADO", dec("50")}, {"CREDITO", dec("20")}});
  add("CliexMes", {{"CLAVE", "00020"}, {"MES", Date(2026, 3, 1)}, {"CONTADO", dec("9")}});
  ui::WindowRegistry registry;
  bool authorise = false;
  std::vector<int> asked;
  registerAnalysisWindows(registry, [&](int right, const std::string&) {
    asked.push_back(right);
    return authorise;
  });
  QWidget customers;
  customers.setProperty("cClave", QStringLiteral("00010"));
  customers.setProperty("cNombre", QStringLiteral("CLIENTE 00010"));
  ui::installUserRights(nullptr);
  EXPECT_EQ(registry.Launch("TClientexMes", nullptr, &customers), nullptr);
  EXPECT_EQ(asked, std::vector<int>{221});
  authorise = true;
  auto* w = qobject_cast<sales::TDoctosxMes*>(registry.Launch("TClientexMes", nullptr, &customers));
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->cLabelBand.toStdString(), "00010 CLIENTE 00010");
  EXPECT_EQ(w->oDBBrowse1->model()->rowCount(), 1);
  w->close();
}

// The movement query: a movement number disables the concepts and the overdue option; ticking the
// overdue option unticks every concept.
TEST_F(SalesAnalysisWindows, TheMovementQueryEnablesItsControlsByTheNumber) {
  movement("000007", "05", "00010", Date(2025, 1, 3), "10");
  TQCuenxCobxMovs w(source);
  ASSERT_GT(w.oConceptos->topLevelItemCount(), 0);
  w.oNumero->setText(QStringLiteral("7"));
  EXPECT_FALSE(w.oConceptos->isEnabled());
  EXPECT_FALSE(w.oVencidos->isEnabled());
  w.Calcular();
  ASSERT_EQ(w.Rows().size(), 1u);
  EXPECT_EQ(w.Rows()[0][0].asText(), "000007");
  // Printed without the branch, the concept and the customer; the grid keeps them.
  std::vector<std::string> titles;
  w.OnPrint = [&](ui::TReport& report, ui::ReportData&) {
    for (const auto& c : report.aColumns) titles.push_back(c.aTitle.at(0));
  };
  emit w.oOpciones->itemActivated(w.oOpciones->item(0));
  EXPECT_EQ(titles,
            (std::vector<std::string>{"#Movto", "Serie", "Folio", "F. Aplica", "F. Vence", "Monto $"}));
  EXPECT_EQ(w.oBrowse->Columns().size(), 9u);
  EXPECT_EQ(w.Rows().at(0).size(), 9u);
  w.oNumero->clear();
  EXPECT_TRUE(w.oConceptos->isEnabled());
  w.oVencidos->setChecked(true);
  for (QTreeWidgetItem* item : w.oConceptos->allItems()) EXPECT_EQ(item->checkState(0), Qt::Unchecked);
}

}  // namespace
}  // namespace noravik::analyses::testing
