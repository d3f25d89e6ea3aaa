/*
 * Checks that grid output reproduces what the grid shows: the visible columns in header order, the
 * rows in the data set's order through its filter, texts kept as texts, and totals matching the
 * grid's footer. The fixture builds a 240-row DBF table and opens it under an index on the
 * upper-cased name plus the key, with a filter on IMPORTE > 100. It binds the table to a data grid
 * whose NOMBRE column is hidden. The Excel file is read back by a Python script using openpyxl,
 * and the PDF through pdftotext. Other tests cover PDF name checks, a cancelled export and an
 * array grid's output.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <fstream>
#include <sstream>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "ui/array_browse.h"
#include "ui/dbbrowse.h"
#include "ui/grid_output_dialogs.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::testing::runCommand;
using noravik::testing::systemPython;

namespace {

constexpr int kRows = 240;

// Row i: CLAVE zero-filled ("00123" is row 123), NOMBRE, FORMULA ("=1+1" on row 123), IMPORTE, FECHA.
Decimal importeOf(int i) {
  // Every amount ends in .25. Row 10 gives 370 % 500 = 370, so 370.25. Row 123 would give 4551 %
  // 500 = 51, so 51.25, which the IMPORTE > 100 filter drops; pinning it to 1234.25 keeps the
  // formula row in the export.
  return Decimal::fromText(i == 123 ? std::string("1234.25") : std::to_string((i * 37) % 500) + ".25");
}

void makeTable(const std::filesystem::path& file) {
  auto t = dbf::Table::create(file, {{"CLAVE", 'C', 5, 0},
                                     {"NOMBRE", 'C', 20, 0},
                                     {"FORMULA", 'C', 10, 0},
                                     {"IMPORTE", 'N', 10, 2},
                                     {"FECHA", 'D', 8, 0}});
  for (int i = 1; i <= kRows; ++i) {
    char key[12];  // room for any int the format could write
    // Zero-filling puts the leading zeros into the stored text, which the Excel check expects to
    // survive.
    std::snprintf(key, sizeof key, "%05d", i);
    t->append();
    t->setValue(0, std::string(key));
    // The letter counts down from Z and repeats every 26 rows: row 1 gets 'Y' and row 26 gets 'Z'.
    // The NOMBRE tag therefore orders by letter first and then by key.
    t->setValue(1, std::string("NOMBRE ") + static_cast<char>('Z' - i % 26));
    t->setValue(2, std::string(i == 123 ? "=1+1" : "x"));
    t->setValue(3, importeOf(i));
    // Row 123 lands on 2024-07-02, the date the Excel check expects for it.
    t->setValue(4, Date(2024, 3, 1).addDays(i));
    t->flushRecord();
  }
  // The table is closed before the data source opens the same file.
  t->close();
}

// Strips only trailing spaces, because a character field reads back padded to its width.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class GridOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    nf::ZSETAPPDATA("EMPRESA_Nombre", Value(std::string("Papelería Ñandú")));
    // The PDF folder is not created here; the PDF test checks that it appears only after a valid
    // export.
    nf::ZSETAPPDATA("DIR_PDF", Value((dir / "pdf").string()));
    window = std::make_unique<QWidget>();
    makeTable(dir / "VISTA.dbf");
    source = std::make_shared<data::TDataSource>(dir.path());
    dataSet = data::TDBFDataSet::make(source, "VISTA");
    dataSet->Create(true);
    // The tag is focused and then the filter set, so the export must follow the index order and
    // skip rows with IMPORTE of 100 or less.
    dataSet->AddTag("NOMBRE", "Upper(NOMBRE)+CLAVE");
    dataSet->OrdSetFocus("NOMBRE");
    dataSet->SetFilter("IMPORTE > 100");
    grid = new ui::TDBBrowse(window.get());
    for (const char* f : {"CLAVE", "NOMBRE", "FORMULA", "IMPORTE", "FECHA"}) {
      ui::TDBBrwColumn c;
      c.cHeader = QString::fromLatin1(f);
      c.cField = f;
      // Only IMPORTE is totalled and given a picture; the PDF test formats its expected footer
      // with the same picture.
      if (std::string(f) == "IMPORTE") {
        c.lTotal = true;
        c.cPicture = "999,999.99";
      }
      grid->AddColumn(c);
    }
    grid->SetDataSet(dataSet, true);
    // The middle column is hidden.
    grid->Columns()[1].lVisible = false;
    grid->setColumnHidden(1, true);
    window->show();
  }
  void TearDown() override {
    // The grid is released through Free before the window that parents it is destroyed, then the
    // data set and app data.
    grid->Free();
    window.reset();
    dataSet.reset();
    nf::resetAppData();
  }

  // The keys of the data set's rows in its order through its filter.
  std::vector<std::string> expectedKeys() {
    std::vector<std::string> keys;
    // Walking from GoTop until Eof follows the focused tag and the filter, which is the order the
    // export must reproduce. It also moves the record pointer.
    for (dataSet->GoTop(); !dataSet->Eof(); dataSet->Skip(1))
      keys.push_back(trimmed(dataSet->FieldGet("CLAVE").asText()));
    return keys;
  }

  noravik::testing::TempDir dir;
  std::unique_ptr<QWidget> window;
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> dataSet;
  ui::TDBBrowse* grid = nullptr;
};

// Starts the dialog's work and waits until the dialog closed after it.
template <class Start>
void runToEnd(ui::GridOutputDialog& dialog, Start start) {
  // The spy exists before start runs, so a finish emitted during start is not missed. A timeout
  // reports the dialog's last error.
  QSignalSpy done(&dialog, &QDialog::finished);
  start();
  ASSERT_TRUE(done.wait(60000)) << dialog.lastError();
}

TEST_F(GridOutputTest, ExcelHasTheVisibleColumnsInGridOrderEveryRowOfTheOrderAndFilterAndTextsAsTyped) {
  // The user moved the date before the amount.
  grid->horizontalHeader()->moveSection(4, 3);
  ui::ZBrowse2Excel dialog(window.get(), ui::outputSourceOf(*grid));
  std::filesystem::path opened;
  // Replaces opening the finished file: it records the path and reports success.
  dialog.OnOpenFile = [&](const std::filesystem::path& file) {
    opened = file;
    return true;
  };
  dialog.cTargetFile = dir / "vista.xlsx";
  dialog.oTitle->setText(QStringLiteral("Conceptos del año"));
  runToEnd(dialog, [&] { QTest::mouseClick(dialog.oExport, Qt::LeftButton); });
  ASSERT_EQ(opened, dir / "vista.xlsx") << dialog.lastError();

  // Prints sheet facts as key=value pairs, then each data row from row 5 as type:value cells, so
  // the test can check cell types as well as values.
  const std::string script = R"(
import sys, openpyxl
ws = openpyxl.load_workbook(sys.argv[1]).active
print("sheet=" + ws.title)
print("company=" + ws["A1"].value)
print("title=" + ws["A2"].value)
print("merged=" + ",".join(sorted(str(r) for r in ws.merged_cells.ranges)))
print("freeze=" + str(ws.freeze_panes))
print("headers=" + "|".join(str(c.value) for c in ws[4] if c.value is not None))
for row in ws.iter_rows(min_row=5, values_only=True):
    print("row=" + "|".join(type(v).__name__ + ":" + str(v) for v in row))
)";
  noravik::testing::writeFile(dir / "read.py", script);
  const auto result = runCommand({systemPython(), (dir / "read.py").string(), (dir / "vista.xlsx").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  std::istringstream out(result.output);
  std::string line;
  std::vector<std::string> rows;
  std::map<std::string, std::string> head;
  while (std::getline(out, line)) {
    const auto eq = line.find('=');
    // Row lines are matched first, since their cells can also hold '=', as in "=1+1".
    if (line.rfind("row=", 0) == 0)
      rows.push_back(line.substr(4));
    else if (eq != std::string::npos)
      head[line.substr(0, eq)] = line.substr(eq + 1);
  }
  EXPECT_EQ(head["sheet"], "VISTA");
  EXPECT_EQ(head["company"], "Papelería Ñandú");
  EXPECT_EQ(head["title"], "Conceptos del año");
  // The two title rows are merged across the four visible columns, and the freeze at A5 keeps rows
  // 1 to 4, the headers included, in view.
  EXPECT_EQ(head["merged"], "A1:D1,A2:D2");
  EXPECT_EQ(head["freeze"], "A5");
  EXPECT_EQ(head["headers"], "CLAVE|FORMULA|FECHA|IMPORTE");

  const std::vector<std::string> keys = expectedKeys();
  ASSERT_EQ(rows.size(), keys.size());
  bool sawFormulaRow = false;
  for (size_t r = 0; r < rows.size(); ++r) {
    // A "str:" first cell checks both the row order and that the key stayed text.
    EXPECT_EQ(rows[r].substr(0, rows[r].find('|')), "str:" + keys[r]) << r;
    const int i = std::stoi(keys[r]);
    EXPECT_GT(importeOf(i), Decimal(100));
    if (i == 123) {
      sawFormulaRow = true;
      // Texts stay texts: the leading zeros and the formula-looking text are kept as typed.
      EXPECT_EQ(rows[r],
                "str:00123|str:=1+1|datetime:2024-07-02 00:00:00|float:" + importeOf(123).toString());
    }
  }
  // Guards against the formula row never being reached, which would leave its checks unrun.
  EXPECT_TRUE(sawFormulaRow);
}

TEST_F(GridOutputTest, PdfGoesIntoThePdfFolderOnlyUnderAPlainNameAndItsGrandTotalIsTheFooters) {
  ui::ZBrowse2Printer dialog(window.get(), ui::outputSourceOf(*grid));
  std::filesystem::path opened;
  dialog.OnOpenFile = [&](const std::filesystem::path& file) {
    opened = file;
    return true;
  };
  dialog.oPdf->setChecked(true);
  {
    // Every message box is answered with 1 and recorded; each refused name should ask once and
    // start no job.
    auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
      return nf::MsgAnswer{1, {}};
    });
    // An empty name, a name climbing to the parent folder, and a name with a subfolder are each
    // refused.
    for (const char* typed : {"", "../fuera", "sub/vista"}) {
      dialog.oPdfName->setText(QString::fromUtf8(typed));
      dialog.BtnBmp2Click();
      EXPECT_FALSE(dialog.job().isRunning()) << typed;
    }
    ASSERT_EQ(answers.asked().size(), 3u);
    EXPECT_EQ(answers.asked()[0].text.rfind("Ingrese el Nombre del archivo PDF a generar", 0), 0u);
    EXPECT_EQ(answers.asked()[0].title, "Impresión a PDF");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "fuera.PDF"));
  // A refused name must not even create the PDF folder.
  EXPECT_FALSE(std::filesystem::exists(dir / "pdf"));

  dialog.oPdfName->setText(QStringLiteral("vista"));
  runToEnd(dialog, [&] { dialog.BtnBmp2Click(); });
  // An accepted name is placed under DIR_PDF with a .PDF extension.
  ASSERT_EQ(opened, dir / "pdf" / "vista.PDF") << dialog.lastError();
  EXPECT_EQ(dialog.cPDFFile, (dir / "pdf" / "vista.PDF").string());

  const auto text = runCommand({"pdftotext", "-layout", opened.string(), "-"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  const QString footer = ui::gridCellText(Value(grid->Total(3)), "999,999.99");
  // A nonzero total keeps the footer match from passing trivially.
  ASSERT_FALSE(grid->Total(3).isZero());
  std::istringstream lines(text.output);
  std::string line, grand;
  int pageTotals = 0, pages = 0;
  // Pages are counted by their "Pág.: " line, alongside the per-page totals and the grand-total
  // line.
  while (std::getline(lines, line)) {
    if (line.find("Total general:") != std::string::npos) grand = line;
    if (line.find("Total página:") != std::string::npos) ++pageTotals;
    if (line.find("Pág.: ") != std::string::npos) ++pages;
  }
  EXPECT_NE(grand.find(footer.toStdString()), std::string::npos) << grand << " / " << footer.toStdString();
  EXPECT_GT(pages, 1);
  // Every page but the last shows its own total; the last one the grand total.
  EXPECT_EQ(pageTotals + 1, pages);
  // The hidden column is not printed.
  EXPECT_EQ(text.output.find("NOMBRE "), std::string::npos);
}

TEST(GridOutputNames, PdfNamesStayInsideTheirFolder) {
  const std::filesystem::path folder = "/datos/pdf";
  // Surrounding spaces are trimmed and ".PDF" is appended. Empty or blank names, dot names, either
  // slash, drive-like, hidden-dot and absolute names all give no file.
  EXPECT_EQ(ui::pdfFileFor(folder, " Ventas marzo "), folder / "Ventas marzo.PDF");
  for (const char* typed : {"", "   ", "..", "../x", "a/b", "a\\b", "C:x", ".oculto", "/etc/passwd"})
    EXPECT_FALSE(ui::pdfFileFor(folder, typed).has_value()) << typed;
}

TEST_F(GridOutputTest, AStoppedExportLeavesTheTargetAsItWas) {
  const auto target = dir / "antes.xlsx";
  noravik::testing::writeFile(target, "libro anterior");
  auto rows = ui::gridOutput(*grid);
  nf::BackgroundJob job;
  job.start([&](nf::JobControl& control) -> Value {
    while (!control.cancelled()) std::this_thread::yield();
    ui::exportGridToXlsx(*rows, target, {}, &control);
    return Value(true);
  });
  job.cancel();
  // A cancelled job's wait gives nil, and the earlier file's contents are untouched.
  EXPECT_TRUE(job.wait().isNil());
  EXPECT_EQ(noravik::testing::readFile(target), "libro anterior");
}

TEST(GridOutputArray, AnArrayGridGivesItsShownColumnsAndFilteredRowsInItsOrder) {
  noravik::testing::guiApp();
  nf::resetAppData();
  QWidget window;
  auto* grid = new ui::TArrayBrowse(&window);
  // Keys B, A, C carry amounts 2, 1, 3, so the footer total is 6 and sorting by key gives A, B, C.
  grid->SetArray(Value::array(
      {Value::array({Value(std::string("B")), Value(std::string("oculto")), Value(Decimal(2))}),
       Value::array({Value(std::string("A")), Value(std::string("oculto")), Value(Decimal(1))}),
       Value::array({Value(std::string("C")), Value(std::string("oculto")), Value(Decimal(3))})}));
  for (const char* h : {"Clave", "Nota", "Importe"}) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromLatin1(h);
    c.lSort = true;
    c.lTotal = std::string(h) == "Importe";
    grid->AddColumn(c);
  }
  grid->Columns()[1].lVisible = false;
  grid->Refresh();
  grid->Sort(0);
  // Moving Importe to the front puts the key at index 1 of each output row; the hidden Nota column
  // is dropped.
  grid->horizontalHeader()->moveSection(2, 0);
  auto rows = ui::gridOutput(*grid);
  ASSERT_EQ(rows->columns().size(), 2u);
  EXPECT_EQ(rows->columns()[0].header, QStringLiteral("Importe"));
  EXPECT_EQ(rows->columns()[1].header, QStringLiteral("Clave"));
  EXPECT_EQ(rows->footer()[0], Decimal(6));
  std::vector<Value> row;
  std::string keys;
  // top() rewinds, and next fills the row until it returns false.
  for (rows->top(); rows->next(row);) keys += row[1].asText();
  EXPECT_EQ(keys, "ABC");
}

}  // namespace
