/*
 * Tests four interface tools: a calculator driven by key names, a chart form that saves its
 * picture as a JPG, a picture viewer's zoom, and a form that fills a template workbook from fields
 * and detail rows. Each test starts the shared GUI application first. The chart and workbook tests
 * reset application data and point directories at a temporary folder, so only that folder is
 * written. The workbook test reads its output with openpyxl under the system Python, so cell types
 * are checked by a reader other than the writer.
 */
#include <gtest/gtest.h>

#include <QImage>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/sheet/workbook.h"
#include "test_support.h"
#include "ui/excel_form.h"
#include "ui/form_charts.h"
#include "ui/mini_calculator.h"
#include "ui/visor.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace sheet = noravik::sheet;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// The expected results trace the calculator's rules: "200 + 10 %" adds 10% of 200, giving 220;
// each repeated "=" repeats "+ 5", so 15, then 20; dividing by zero leaves 0; digits past the
// fourth decimal are ignored; Delete drops the entry being typed, so 9 + 2 gives 11; MS stores 7,
// M+ makes memory 14, and C does not clear it; "4 * 25 %" gives 1.
TEST(MiniCalculator, KeysGiveTheExactResults) {
  noravik::testing::guiApp();
  struct Case {
    std::vector<std::string> keys;
    const char* result;
  };
  const std::vector<Case> cases = {
      {{"2", "0", "0", "+", "1", "0", "%"}, "220"},
      {{"2", "0", "0", "-", "1", "0", "%"}, "180"},
      {{"5", "+", "5", "=", "="}, "15"},
      {{"5", "+", "5", "=", "=", "="}, "20"},
      {{"1", "0", "/", "0", "="}, "0"},
      {{"1", "/", "8", "*", "4", "="}, "0.5"},
      {{"0", ".", "1", "+", "0", ".", "2", "="}, "0.3"},
      {{"1", ".", "2", "3", "4", "5", "6", "7"}, "1.2345"},
      {{"1", "2", "3", "BackSpace"}, "12"},
      {{"1", ".", "2", "5", "BackSpace"}, "1.2"},
      {{"9", "+", "1", "Delete", "2", "="}, "11"},
      {{"7", "MS", "M+", "C", "MR"}, "14"},
      {{"4", "*", "2", "5", "%"}, "1"},
  };
  for (const auto& c : cases) {
    // A fresh calculator for each case, so no memory or pending operation carries over from the
    // case before.
    ui::TMiniCalculator calc;
    for (const auto& k : c.keys) calc.Process(k);
    // The keys are joined only to name the failing case in the message.
    std::string keys;
    for (const auto& k : c.keys) keys += k + " ";
    EXPECT_EQ(calc.Result(), Decimal::fromText(c.result)) << keys;
  }
}

// One bar chart with two labels and values 120 and 80 in a 400 by 300 form. DIR_IMAGENES points at
// the temporary folder, so saved pictures land in its "Gráficas" subfolder.
class ChartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    nf::ZSETAPPDATA("DIR_IMAGENES", Value(dir.path().string()));
    chart = std::make_unique<ui::TFormCharts>();
    chart->resize(400, 300);
    chart->cTitle = QStringLiteral("Ventas");
    auto& bars = chart->AddChart();
    bars.aLabels = {QStringLiteral("Ene"), QStringLiteral("Feb")};
    bars.aDatas = {{Decimal(120), Decimal(80)}};
    // FormInitialize runs after the data is set; the test then expects nMax to be the largest
    // value, 120.
    chart->FormInitialize();
  }
  void TearDown() override {
    // The chart goes before the application data is reset, so it is destroyed while its settings
    // still exist.
    chart.reset();
    nf::resetAppData();
  }
  noravik::testing::TempDir dir;
  std::unique_ptr<ui::TFormCharts> chart;
};

TEST_F(ChartTest, SavesAJpgInTheChartsFolderAndAsksBeforeOverwriting) {
  EXPECT_EQ(chart->nMax, Decimal(120));
  std::vector<int> answers;  // 1 yes, 2 no, to each question in turn
  // Two-option questions take the next queued answer. Any other box, or any question once the
  // queue is empty, gets option 1.
  auto scope = nf::ScopedMsgAnswers::answering([&](const nf::MsgRequest& r) {
    if (r.options.size() == 2 && !answers.empty()) {
      const int a = answers.front();
      answers.erase(answers.begin());
      return nf::MsgAnswer{a, {}};
    }
    return nf::MsgAnswer{1, {}};
  });
  const auto file = chart->SaveChart(std::string("ventas mes"));
  ASSERT_TRUE(file);
  // The name is used as typed, with its space, and the extension is written "Jpg".
  EXPECT_EQ(*file, dir.path() / "Gráficas" / "ventas mes.Jpg");
  QImage saved(QString::fromStdString(file->string()));
  EXPECT_FALSE(saved.isNull());
  // The picture keeps the size the form was given.
  EXPECT_EQ(saved.size(), QSize(400, 300));

  // An existing picture is kept when the user says no.
  noravik::testing::writeFile(*file, "antes");
  // One "no", queued for the overwrite question the second save asks.
  answers = {2};
  EXPECT_FALSE(chart->SaveChart(std::string("ventas mes")));
  EXPECT_EQ(noravik::testing::readFile(*file), "antes");
  // rfind with position 0 checks that the last text asked starts with the not-saved message.
  EXPECT_EQ(scope.asked().back().text.rfind("El archivo no ha sido grabado", 0), 0u);

  // Names never become paths.
  for (const char* name : {"../fuera", "a/b", "C:\\x", ".."})
    EXPECT_FALSE(chart->SaveChart(std::string(name))) << name;
  // Nothing escaped the charts folder through "../fuera".
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "fuera.Jpg"));
}

// A 40 by 20 picture. One ZoomIn doubles it to 80 by 40, and two ZoomOut halve it twice to 20 by
// 10, so each step scales the current size by two.
TEST(Visor, ZoomsByTwoAndRefusesWhatIsNoPicture) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  QImage picture(40, 20, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((dir / "foto.png").string())));
  // A file with a picture's extension but text inside must be refused, so SetFile goes by the
  // content.
  noravik::testing::writeFile(dir / "texto.png", "no es imagen");
  ui::TVisor visor;
  EXPECT_FALSE(visor.SetFile(QString::fromStdString((dir / "texto.png").string())));
  ASSERT_TRUE(visor.SetFile(QString::fromStdString((dir / "foto.png").string())));
  visor.ZoomIn();
  EXPECT_EQ(visor.imageLabel()->pixmap().size(), QSize(80, 40));
  visor.ZoomOut();
  visor.ZoomOut();
  EXPECT_EQ(visor.imageLabel()->pixmap().size(), QSize(20, 10));
}

// The template's "Factura" sheet holds braced variables and a detail block between
// "{partidas}lineas" and "{fin partida}". The second sheet, "Otra", must not reach the output,
// which has only "Reporte". The expected output shows the cell "empresa" becoming the
// EMPRESA_Nombre setting and "{nadie}" becoming "VariableNoExiste". The marker rows vanish, and
// "00123", "=1+1" and "=SUM(A1:A9)" stay text, not numbers or formulas.
TEST(ExcelForm, FillsVariablesAndDetailRowsAndKeepsValuesAsValues) {
  noravik::testing::guiApp();
  nf::resetAppData();
  nf::ZSETAPPDATA("EMPRESA_Nombre", Value(std::string("Papelería Ñandú")));
  noravik::testing::TempDir dir;
  sheet::Workbook templ;
  auto& s = templ.addSheet("Factura");
  s.setValue(1, 1, Value(std::string("empresa")));
  s.setValue(2, 1, Value(std::string("Cliente: {cliente}")));
  s.setValue(2, 2, Value(std::string("{nota}")));
  s.setValue(2, 3, Value(std::string("{nadie}")));
  s.setValue(3, 1, Value(std::string("{partidas}lineas")));
  s.setValue(4, 1, Value(std::string("{clave}")));
  s.setValue(4, 2, Value(std::string("{importe}")));
  s.setValue(5, 1, Value(std::string("{fin partida}")));
  s.setValue(6, 1, Value(std::string("Total")));
  s.setValue(6, 2, Value(std::string("{total}")));
  templ.addSheet("Otra").setValue(1, 1, Value(std::string("x")));
  sheet::writeXlsx(templ, dir / "Formatos.xlsx");

  struct Line {
    const char* clave;
    int importe;
  };
  // The third line is dropped by the detail's filter, so the amounts printed are 10, 20 and 30 and
  // their total is 60.
  const std::vector<Line> lines = {{"00123", 10}, {"=1+1", 20}, {"SKIP", 99}, {"C", 30}};
  // The cursor every detail lambda shares: test for the end, advance, rewind and read.
  size_t at = 0;
  ui::zExcelForm form;
  form.cBook = (dir / "Formatos.xlsx").string();
  form.AddField("cliente", [] { return Value(std::string("ACME")); });
  form.AddField("nota", [] { return Value(std::string("=SUM(A1:A9)")); });
  // The lambdas test for more lines, advance, rewind to the first line, and keep every line whose
  // clave is not "SKIP".
  form.AddDetail(
      "lineas", [&] { return at < lines.size(); }, [&] { ++at; }, [&] { at = 0; },
      [&] { return std::string(lines[at].clave) != "SKIP"; });
  form.AddDetailField("clave", [&] { return Value(std::string(lines[at].clave)); });
  form.AddDetailField(
      "importe", [&] { return Value(Decimal(lines[at].importe)); }, true, true);
  // The Total row lies below the detail block in the template, and the output shows 60 there, the
  // sum of the kept lines.
  form.AddField("total", [&] { return Value(form.GetTotal("lineas", "importe")); });
  // CopyTo fills a copy of "Factura" named "Reporte".
  form.CopyTo("Factura", "Reporte");
  EXPECT_EQ(form.GetTotal("lineas", "importe"), Decimal(60));
  form.book()->save(dir / "salida.xlsx");

  // Prints the sheet names, then each row's non-empty cells as type:value, so numbers show as int
  // and text as str.
  const std::string script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + ",".join(wb.sheetnames))
ws = wb.active
for row in ws.iter_rows(values_only=True):
    cells = [type(v).__name__ + ":" + str(v) for v in row if v not in (None, "")]
    if cells: print("|".join(cells))
)";
  noravik::testing::writeFile(dir / "read.py", script);
  const auto out = noravik::testing::runCommand(
      {noravik::testing::systemPython(), (dir / "read.py").string(), (dir / "salida.xlsx").string()});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output,
            "sheets=Reporte\n"
            "str:Papelería Ñandú\n"
            "str:Cliente: ACME|str:=SUM(A1:A9)|str:VariableNoExiste\n"
            "str:00123|int:10\n"
            "str:=1+1|int:20\n"
            "str:C|int:30\n"
            "str:Total|int:60\n");
  // Leaves the company name unset for the tests after this one.
  nf::resetAppData();
}

}  // namespace
