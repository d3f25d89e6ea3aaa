/*
 * Tests the report engine TReport, which lays records out as text operations on the pages of a
 * DisplayList. It splits columns wider than the paper into blocks of pages, can turn to landscape,
 * carries group, page and grand totals, prints a summary of groups, and also writes PDF and xlsx
 * files. Each run is checked by reading back the texts and their positions with textsOf and
 * pageHas, matching values by equal baselines. Runs may be stopped through a JobControl. The
 * progress window runs a report on another thread and can cancel it. Column widths follow the
 * comments' scale, so 290 is 29 mm.
 */
#include "ui/treport.h"

#include <gtest/gtest.h>

#include <QTimer>
#include <map>
#include <set>
#include <thread>

#include "foundation/jobs/background_job.h"
#include "gui_app.h"
#include "platform/print/display_list.h"
#include "test_support.h"
#include "ui/treport_progress.h"

namespace {

using noravik::core::Decimal;
using noravik::core::Value;
using noravik::print::DisplayList;
using noravik::print::Page;
using noravik::print::TextMetrics;
using noravik::print::TextOp;
using noravik::ui::ReportRow;
using noravik::ui::ReportRows;
using noravik::ui::TReport;
using noravik::ui::TRptColumn;
using noravik::ui::TRptGroup;

// Keeps only the text operations of a page's drawing list; the pointers are valid while the page
// lives.
std::vector<const TextOp*> textsOf(const Page& page) {
  std::vector<const TextOp*> out;
  for (const auto& op : page.ops)
    if (const auto* t = std::get_if<TextOp>(&op)) out.push_back(t);
  return out;
}

// True only for a text equal to the whole string, not a part of it.
bool pageHas(const Page& page, const std::string& text) {
  for (const auto* t : textsOf(page))
    if (t->text == text) return true;
  return false;
}

// Rows "r<i>c<j>" for ten columns, with a number in the last one.
std::vector<ReportRow> wideRows(int count) {
  std::vector<ReportRow> rows;
  for (int i = 0; i < count; ++i) {
    ReportRow row;
    for (int c = 1; c <= 10; ++c) row.push_back(Value("r" + std::to_string(i) + "c" + std::to_string(c)));
    rows.push_back(row);
  }
  return rows;
}

// Ten columns, each reading the field of the same index, with no date line and "Empresa" as the
// heading.
TReport wideReport(double columnWidth) {
  TReport report;
  report.aHeader = {"Empresa"};
  report.lDateHeader = false;
  report.nSeparator = 20;
  for (size_t c = 0; c < 10; ++c) {
    auto col = TRptColumn::field("Col" + std::to_string(c + 1), c);
    col.nWidth = columnWidth;
    report.aColumns.push_back(col);
  }
  return report;
}

// The picture sets only the number of decimals, rounded half away from zero: 1234.567 becomes
// 1234.57 and -0.125 becomes -0.13. No thousands separators are written, and the given character
// is the decimal mark. A number wider than its picture still prints whole. "@E 999,999" has no
// decimals, so 2.5 rounds to 3.
TEST(TReport, XlsstrGivesThePicturesDecimalsAndTheSystemsDecimalMark) {
  struct Case {
    const char* number;
    const char* picture;
    char separator;
    const char* text;
  } cases[] = {
      {"1234.567", "999,999.99", '.', "1234.57"}, {"1234.567", "999,999.99", ',', "1234,57"},
      {"-0.125", "9.99", '.', "-0.13"},           {"5", "9999", ',', "5"},
      {"1234567.5", "999.9", '.', "1234567.5"},   {"2.5", "@E 999,999", '.', "3"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(noravik::ui::XLSSTR(Decimal::fromText(c.number), c.picture, c.separator), c.text) << c.number;
}

// Seven such columns alone need 203 mm, more than the letter page holds, so the columns split into
// blocks 1 to 6 and 7 to 10.
TEST(TReport, ColumnsBeyondThePaperPrintAsASecondBlockOfTheSameRecordsAndPages) {
  noravik::testing::guiApp();
  // Letter paper less two 10 mm margins holds six columns of 29 mm and their separators, not seven.
  TReport report = wideReport(290);
  ReportRows rows(wideRows(150));
  DisplayList pages;
  ASSERT_TRUE(report.Run(rows, pages));
  ASSERT_EQ(report.aPages, (std::vector<std::pair<int, int>>{{1, 6}, {7, 10}}));

  int first = 0, second = 0;
  std::set<std::string> printed;
  for (const auto& page : pages.pages) {
    const bool one = pageHas(page, "Col1"), two = pageHas(page, "Col7");
    // Each page prints exactly one block, never both and never neither.
    EXPECT_NE(one, two);
    first += one;
    second += two;
    for (const auto* t : textsOf(page)) printed.insert(t->text);
    // Every text stays on the paper.
    for (const auto* t : textsOf(page)) EXPECT_LE(t->x + TextMetrics::width(t->font, t->text), page.width);
  }
  // 150 rows need several pages per block, and the second block repeats the same number of pages
  // over the same records.
  EXPECT_GT(first, 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(static_cast<int>(pages.pages.size()), first * 2);
  // nPage ends as the count of all pages printed, and the last page shows that number.
  EXPECT_EQ(report.nPage, first * 2);
  for (const char* cell : {"r0c1", "r149c6", "r0c7", "r149c10"}) EXPECT_TRUE(printed.count(cell)) << cell;
  EXPECT_TRUE(pageHas(pages.pages.back(), "Pág.: " + std::to_string(first * 2)));
}

// The description column, at 5000, is wider than the paper, so it gets a block of its own between
// the columns before and after it: three blocks of one page each.
TEST(TReport, AColumnWiderThanThePaperIsCutToItAndPrintsAlone) {
  noravik::testing::guiApp();
  TReport report;
  report.lDateHeader = false;
  report.aColumns = {TRptColumn::field("Clave", 0), TRptColumn::field("Descripción", 1),
                     TRptColumn::field("Importe", 2, "999,999.99", false, 2)};
  report.aColumns[0].nWidth = 300;
  report.aColumns[1].nWidth = 5000;
  report.aColumns[2].nWidth = 300;
  ReportRows rows({{Value("A1"), Value(std::string(400, 'x')), Value(Decimal(5))}});
  DisplayList pages;
  ASSERT_TRUE(report.Run(rows, pages));
  EXPECT_EQ(report.aPages, (std::vector<std::pair<int, int>>{{1, 1}, {2, 2}, {3, 3}}));
  ASSERT_EQ(pages.pages.size(), 3u);
  const Page& wide = pages.pages[1];
  bool cut = false;
  for (const auto* t : textsOf(wide))
    if (!t->text.empty() && t->text.find_first_not_of('x') == std::string::npos) {
      cut = t->text.size() < 400;
      // The cut text ends at least 35 short of the page's width.
      EXPECT_LE(t->x + TextMetrics::width(t->font, t->text), wide.width - 35);
    }
  EXPECT_TRUE(cut);
  EXPECT_FALSE(pageHas(wide, "Clave"));
  EXPECT_FALSE(pageHas(wide, "Importe"));
}

// lAutoLand lets the run turn the page; lTurnedLandscape records that it did, so
// restoreOrientation can put the page upright again.
TEST(TReport, AReportTooWideUprightTurnsToLandscapeAndBackAfterThePreview) {
  noravik::testing::guiApp();
  // Eight columns of 29 mm need 248 mm: too wide for letter upright, narrow enough lying.
  TReport report = wideReport(290);
  report.aColumns.resize(8);
  report.lAutoLand = true;
  ReportRows rows(wideRows(3));
  DisplayList pages;
  ASSERT_TRUE(report.Run(rows, pages));
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_GT(pages.pages[0].width, pages.pages[0].height);
  EXPECT_TRUE(report.lTurnedLandscape);
  report.restoreOrientation();
  EXPECT_FALSE(report.lLandscape);
}

// Sales of three branches, two pages' worth each.
struct SalesFixture {
  std::vector<ReportRow> rows;
  std::map<std::string, Decimal> byBranch;
  Decimal total;
  // Amounts run from 1.25 to 70.25 per branch, so each branch sums 2485 + 70 × 0.25 = 2502.50, and
  // the three total 7507.50.
  SalesFixture() {
    for (const char* branch : {"Centro", "Norte", "Sur"})
      for (int i = 1; i <= 70; ++i) {
        const Decimal amount = Decimal::fromText(std::to_string(i) + ".25");
        rows.push_back({Value(std::string(branch)), Value("Venta " + std::to_string(i)), Value(amount)});
        byBranch[branch] += amount;
        total += amount;
      }
  }
  // A report grouped by the first column, with a "Sucursal" heading and a "Total" footer for each
  // group. The header's "||" splits it into a left part and a right part.
  TReport report() const {
    TReport r;
    r.lDateHeader = false;
    r.aHeader = {"Ventas||Enero"};
    r.aColumns = {TRptColumn::field("Sucursal", 0), TRptColumn::field("Concepto", 1),
                  TRptColumn::field("Importe", 2, "9,999,999.99", true, 2)};
    r.aColumns[0].nSize = 12;
    r.aColumns[1].nSize = 20;
    TRptGroup g;
    g.bGroup = [](const ReportRow& row) { return row[0]; };
    g.bHeader = [](const Value& key) { return "Sucursal " + key.asText(); };
    g.bFooter = [](const Value& key) { return "Total " + key.asText(); };
    r.aGroups = {g};
    return r;
  }
};

// Formats with the report's own formatter, so the expected strings match the printed ones
// character for character.
std::string money(const Decimal& d) {
  return TReport::formatValue(Value(d), "9,999,999.99", false);
}

TEST(TReport, GroupsPagesAndTheReportCarryTheirTotalsAndTheSummaryPageListsTheGroups) {
  noravik::testing::guiApp();
  SalesFixture sales;
  TReport report = sales.report();
  report.lPrintSummaryGroup = true;
  ReportRows rows(sales.rows);
  DisplayList pages;
  ASSERT_TRUE(report.Run(rows, pages));
  ASSERT_GT(pages.pages.size(), 3u);

  // Each group's footer shows its total on the footer's row; the last page the grand total.
  std::map<std::string, std::string> footers;
  Decimal pageSums;
  for (const auto& page : pages.pages) {
    const auto texts = textsOf(page);
    // Any text starting "Total " other than the general and page totals is a group footer. Its
    // amount is the other text on the same baseline.
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i]->text.starts_with("Total ") && texts[i]->text != "Total General" &&
          texts[i]->text != "Total Página")
        for (const auto* t : texts)
          if (t != texts[i] && t->baseline == texts[i]->baseline) footers[texts[i]->text] = t->text;
  }
  for (const auto& [branch, sum] : sales.byBranch)
    EXPECT_EQ(footers["Total " + branch], money(sum)) << branch;

  // Every data page but the last shows the page total of the amounts printed on it.
  for (size_t p = 0; p + 2 < pages.pages.size(); ++p) {
    const auto texts = textsOf(pages.pages[p]);
    Decimal printed;
    std::string pageTotal;
    double totalRow = -1;
    std::set<double> recordRows;
    for (const auto* t : texts) {
      if (t->text == "Total Página") totalRow = t->baseline;
      if (t->text.starts_with("Venta ")) recordRows.insert(t->baseline);
    }
    ASSERT_GE(totalRow, 0) << "page " << p + 1;
    for (const auto* t : texts) {
      if (t->baseline == totalRow && t->text != "Total Página") pageTotal = t->text;
      // Amounts are texts on a record's row, past the left edge, that contain a decimal point.
      // Their thousands commas are stripped before parsing.
      if (recordRows.count(t->baseline) && t->x > 0 && t->text.find('.') != std::string::npos) {
        std::string digits;
        for (char c : t->text)
          if (c != ',') digits += c;
        printed += Decimal::fromText(digits);
      }
    }
    EXPECT_EQ(pageTotal, money(printed)) << "page " << p + 1;
    pageSums += printed;
  }
  // The summary is the last page, so the grand total sits on the one before it.
  const Page& lastData = pages.pages[pages.pages.size() - 2];
  EXPECT_TRUE(pageHas(lastData, "Total General"));
  EXPECT_TRUE(pageHas(lastData, money(sales.total)));

  // The summary page: one line per branch with its total.
  const Page& summary = pages.pages.back();
  ASSERT_EQ(report.summary().size(), 3u);
  for (const auto& [branch, sum] : sales.byBranch) {
    EXPECT_TRUE(pageHas(summary, "Sucursal " + branch));
    EXPECT_TRUE(pageHas(summary, money(sum)));
  }
  // The summary lists groups only, never records.
  EXPECT_FALSE(pageHas(summary, "Venta 1"));
}

// The left part starts where the first column title starts, and the right part ends where the last
// column title ends, both within half a unit.
TEST(TReport, AHeaderWithTwoBarsPrintsItsPartsAtTheLeftAndTheRightOfTheReport) {
  noravik::testing::guiApp();
  SalesFixture sales;
  TReport report = sales.report();
  ReportRows rows(std::vector<ReportRow>(sales.rows.begin(), sales.rows.begin() + 2));
  DisplayList pages;
  ASSERT_TRUE(report.Run(rows, pages));
  const TextOp *left = nullptr, *right = nullptr, *firstTitle = nullptr, *lastTitle = nullptr;
  for (const auto* t : textsOf(pages.pages[0])) {
    if (t->text == "Ventas") left = t;
    if (t->text == "Enero") right = t;
    if (t->text == "Sucursal") firstTitle = t;
    if (t->text == "Importe") lastTitle = t;
  }
  ASSERT_TRUE(left && right && firstTitle && lastTitle);
  EXPECT_FALSE(pageHas(pages.pages[0], "Ventas||Enero"));
  EXPECT_EQ(left->baseline, right->baseline);
  EXPECT_NEAR(left->x, firstTitle->x, 0.5);
  EXPECT_NEAR(right->x + TextMetrics::width(right->font, "Enero"),
              lastTitle->x + TextMetrics::width(lastTitle->font, "Importe"), 0.5);
}

// The heading starts at least 5 mm from the paper's top, however small the page setup's margin;
// a larger margin is kept as it is.
TEST(TReport, TheCompanysNameStandsAtLeastFiveMillimetresFromThePapersTop) {
  noravik::testing::guiApp();
  for (const auto& [margin, top] : std::vector<std::pair<double, double>>{{0, 50}, {35, 50}, {120, 120}}) {
    SCOPED_TRACE(margin);
    TReport report = wideReport(100);
    report.nTopMargin = margin;
    ReportRows rows(wideRows(2));
    DisplayList pages;
    ASSERT_TRUE(report.Run(rows, pages));
    const TextOp* name = nullptr;
    for (const auto* t : textsOf(pages.pages[0]))
      if (t->text == "Empresa") name = t;
    ASSERT_TRUE(name);
    EXPECT_NEAR(name->baseline - TextMetrics::ascent(name->font), top, 0.01);
  }
}

// The script reads the heading from B1, the title from B2 and the column titles from row 3. It
// reads the 210 amounts in column D from row 5, "Total General" at B216 and the total at D217. It
// then compares that total with the exact decimal sum of the amounts and checks that it is a float
// that equals itself.
TEST(TReport, TheWorkbookHasNumbersAsNumbersAndTotalsEqualToTheirSums) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  SalesFixture sales;
  TReport report = sales.report();
  report.aHeader = {"Papelería Ñandú"};
  report.aTitle = {"Ventas por sucursal"};
  ReportRows rows(sales.rows);
  ASSERT_TRUE(report.ToExcel(rows, dir / "ventas.xlsx"));

  const std::string script = R"(
import sys, openpyxl
from decimal import Decimal
ws = openpyxl.load_workbook(sys.argv[1]).active
print(ws["B1"].value)
print(ws["B2"].value)
print("|".join(str(ws.cell(3, c).value) for c in range(2, 5)))
amounts = [ws.cell(r, 4).value for r in range(5, 5 + 210)]
print(all(type(v) is float for v in amounts), ws.cell(5, 4).number_format)
print(ws.cell(216, 2).value, "%.2f" % ws.cell(217, 4).value, "%.2f" % sum(Decimal(str(v)) for v in amounts))
print(ws.cell(217, 4).value == ws.cell(217, 4).value and type(ws.cell(217, 4).value).__name__)
)";
  noravik::testing::writeFile(dir / "read.py", script);
  const auto out = noravik::testing::runCommand(
      {noravik::testing::systemPython(), (dir / "read.py").string(), (dir / "ventas.xlsx").string()});
  ASSERT_EQ(out.exitCode, 0) << out.output;
  EXPECT_EQ(out.output,
            "Papelería Ñandú\nVentas por sucursal\nSucursal|Concepto|Importe\nTrue #,##0.00\n"
            "Total General " +
                sales.total.toFixed(2) + " " + sales.total.toFixed(2) + "\nfloat\n");
}

// The job is cancelled before the reports start on 4200 records (twenty copies of 210). Both calls
// then return false and the folder stays empty, so no partial file survives.
TEST(TReport, AStoppedRunLeavesNoFileBehind) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  SalesFixture sales;
  noravik::foundation::BackgroundJob job;
  bool pdf = true, xlsx = true;
  job.start([&](noravik::foundation::JobControl& control) {
    job.cancel();  // the user stops the run before its first page
    std::vector<ReportRow> many;
    for (int i = 0; i < 20; ++i) many.insert(many.end(), sales.rows.begin(), sales.rows.end());
    ReportRows rows(many);
    TReport a = sales.report(), b = sales.report();
    pdf = a.ToPdf(rows, dir / "a.pdf", &control);
    xlsx = b.ToExcel(rows, dir / "b.xlsx", true, &control);
    return Value(true);
  });
  job.wait();
  EXPECT_FALSE(pdf);
  EXPECT_FALSE(xlsx);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// In the first run, the callback executes on a thread other than the test's, and the page label
// shows the final page count. In the second, a zero-delay timer clicks Cancel once the event loop
// runs while run() waits.
TEST(TReportProgress, TheWindowShowsThePagesOfARunOnAnotherThreadAndItsButtonStopsIt) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  SalesFixture sales;
  {
    noravik::ui::TReportProgress window(nullptr, "Ventas");
    TReport report = sales.report();
    ReportRows rows(sales.rows);
    std::thread::id worker;
    EXPECT_TRUE(window.run([&](noravik::foundation::JobControl& control) {
      worker = std::this_thread::get_id();
      return report.ToPdf(rows, dir / "ventas.pdf", &control);
    }));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_EQ(window.oPage->text().toStdString(), "Página " + std::to_string(report.nPage));
    EXPECT_TRUE(std::filesystem::exists(dir / "ventas.pdf"));
  }
  noravik::ui::TReportProgress window(nullptr, "Ventas");
  QTimer::singleShot(0, window.oCancel, &QPushButton::click);
  TReport report = sales.report();
  // Records that never end but for the button.
  class Endless : public noravik::ui::ReportData {
   public:
    // Nothing to rewind: every call to next gives a row, so only the Cancel button ends the run.
    void top() override {}
    bool next(ReportRow& row) override {
      row = {Value("Centro"), Value("Venta"), Value(Decimal(1))};
      return true;
    }
  } records;
  EXPECT_FALSE(window.run([&](noravik::foundation::JobControl& control) {
    return report.ToPdf(records, dir / "nunca.pdf", &control);
  }));
  EXPECT_FALSE(std::filesystem::exists(dir / "nunca.pdf"));
}

}  // namespace
