/*
 * Writes a workbook to .xlsx and checks it two ways. First, openpyxl, run through a Python script,
 * reads the file and prints key=value lines that are compared one by one. Second, the project's
 * own readWorkbook reads the file back and must give the same cells, formula and merges. A second
 * test shows that a failed write leaves an existing file untouched and no temporary file behind. A
 * third checks the width arithmetic of autoFitColumns on a sheet held only in memory.
 */
#include <gtest/gtest.h>

#include "platform/sheet/workbook.h"
#include "python_helper.h"

namespace noravik::sheet {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using testing::keyValues;
using testing::runPython;

// openpyxl is the independent reader: it prints what it finds in the workbook we wrote.
const char* kDescribe = R"PY(
import sys, openpyxl, datetime
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + "|".join(wb.sheetnames))
ws = wb["Ventas"]
for ref in ["A1", "A2", "B2", "C2", "D2", "E2", "F2", "G2", "B3", "B4", "A5"]:
    c = ws[ref]
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.isoformat()
    print(ref + "=" + c.data_type + ":" + repr(v))
print("A1.bold=" + str(ws["A1"].font.b))
print("A1.size=" + str(ws["A1"].font.sz))
print("A1.align=" + str(ws["A1"].alignment.horizontal))
print("B3.fmt=" + ws["B3"].number_format)
print("B3.fill=" + str(ws["B3"].fill.fgColor.rgb))
print("B3.border=" + str(ws["B3"].border.bottom.style))
print("E2.fmt=" + ws["E2"].number_format)
print("merges=" + ",".join(sorted(str(m) for m in ws.merged_cells.ranges)))
print("widthB=" + str(round(ws.column_dimensions["B"].width, 2)))
print("height2=" + str(ws.row_dimensions[2].height))
print("freeze=" + str(ws.freeze_panes))
)PY";

TEST(XlsxWriter, WorkbookReadsBackInAnIndependentReader) {
  TempDir dir;
  Workbook book;
  Sheet& s = book.addSheet("Ventas");
  // A sheet added without a name takes a default name, which reads back as "Hoja2" in the second
  // position.
  book.addSheet();
  Format title;
  title.bold = true;
  title.fontSize = 14;
  title.hAlign = HAlign::Center;
  s.setValue(1, 1, "Ferretería Añil");
  s.setFormat(1, 1, title);
  s.merge(Range{1, 1, 1, 4});
  // Text that looks like a number stays text, so the leading zeros survive and openpyxl reports
  // data type s.
  s.setValue(2, 1, "00123");
  // setValue stores text even when it starts with "=". Only setFormula produces a cell of type f.
  s.setValue(2, 2, "=1+1");
  s.setValue(2, 3, Decimal::fromText("1234.56"));
  s.setValue(2, 4, true);
  // A Date reads back as a datetime at midnight and gets the number format dd/mm/yyyy without one
  // being set. The writer's own reader depends on that format to recover the date.
  s.setValue(2, 5, core::Date(2024, 2, 29));
  s.setValue(2, 6, core::Timestamp(2024, 2, 29, 13, 45, 10));
  s.setValue(2, 7, Decimal::fromText("-0.1"));
  Format money;
  money.numberFormat = "#,##0.00";
  // The colour is given as 0xRRGGBB. openpyxl reports it with an FF alpha prefix, as FFC0C0C0.
  money.fillColor = 0xC0C0C0;
  money.bottom = Border::Thin;
  s.setValue(3, 2, Decimal::fromText("99999999.99"));
  s.setFormat(3, 2, money);
  s.setFormula(4, 2, "=SUM(B2:B3)");
  s.setValue(5, 1, "línea 1\nlínea 2");
  s.setColumnWidth(2, 18.5);
  s.setRowHeight(2, 30);
  // openpyxl reports the first cell that is not frozen, A5. Rows 1 to 4 stay fixed and no column
  // is frozen.
  s.freezePanes(5, 1);
  auto path = dir / "ventas.xlsx";
  writeXlsx(book, path);

  auto got = keyValues(runPython(dir, kDescribe, path.string()));
  EXPECT_EQ(got["sheets"], "Ventas|Hoja2");
  EXPECT_EQ(got["A1"], "s:'Ferretería Añil'");
  EXPECT_EQ(got["A2"], "s:'00123'");
  EXPECT_EQ(got["B2"], "s:'=1+1'");  // a text, not a formula
  EXPECT_EQ(got["C2"], "n:1234.56");
  EXPECT_EQ(got["D2"], "b:True");
  EXPECT_EQ(got["E2"], "d:'2024-02-29T00:00:00'");
  EXPECT_EQ(got["F2"], "d:'2024-02-29T13:45:10'");
  EXPECT_EQ(got["G2"], "n:-0.1");
  EXPECT_EQ(got["B3"], "n:99999999.99");
  EXPECT_EQ(got["B4"], "f:'=SUM(B2:B3)'");
  EXPECT_EQ(got["A5"], "s:'línea 1\\nlínea 2'");
  EXPECT_EQ(got["A1.bold"], "True");
  EXPECT_EQ(got["A1.size"], "14.0");
  EXPECT_EQ(got["A1.align"], "center");
  EXPECT_EQ(got["B3.fmt"], "#,##0.00");
  EXPECT_EQ(got["B3.fill"], "FFC0C0C0");
  EXPECT_EQ(got["B3.border"], "thin");
  EXPECT_EQ(got["E2.fmt"], "dd/mm/yyyy");
  EXPECT_EQ(got["merges"], "A1:D1");
  EXPECT_EQ(got["height2"], "30.0");
  EXPECT_EQ(got["freeze"], "A5");
  EXPECT_NEAR(std::stod(got["widthB"]), 18.5, 0.8);  // the writer adds the cell padding

  // Our own reader gets the same values back (shared strings, dates by their number format).
  Workbook back = readWorkbook(path);
  // Comparing against the sheet that was written covers every kind of value in row 2, including
  // the Date and the Timestamp rebuilt from their number formats.
  const Sheet& r = back.sheets()[0];
  for (int col = 1; col <= 7; ++col) EXPECT_EQ(r.value(2, col), s.value(2, col)) << col;
  EXPECT_EQ(r.value(1, 1), s.value(1, 1));
  EXPECT_EQ(r.value(5, 1), s.value(5, 1));
  // The formula was set as "=SUM(B2:B3)" but is read back without the leading "=".
  EXPECT_EQ(r.find(4, 2)->formula, "SUM(B2:B3)");
  EXPECT_EQ(r.merges(), s.merges());
}

// Writing a workbook with an invalid sheet name must throw before the existing file is replaced,
// so its old bytes remain.
TEST(XlsxWriter, FailureLeavesThePreviousFileAlone) {
  TempDir dir;
  auto path = dir / "libro.xlsx";
  noravik::testing::writeFile(path, "anterior");
  Workbook book;
  book.addSheet("Bad[name]");  // not a name a sheet may have
  EXPECT_THROW(writeXlsx(book, path), SheetError);
  EXPECT_EQ(noravik::testing::readFile(path), "anterior");
  // A sibling file named with ".tmp" must not be left behind after the failure.
  EXPECT_FALSE(std::filesystem::exists(dir / "libro.xlsx.tmp"));
  // A workbook with no sheets at all is refused too.
  EXPECT_THROW(writeXlsx(Workbook{}, path), SheetError);
}

TEST(XlsxWriter, AutoFitWidensColumnsToTheirLongestText) {
  Sheet s("Hoja1");
  s.setValue(1, 1, "Título largo sobre varias columnas");
  s.merge(Range{1, 1, 1, 3});
  s.setValue(2, 1, "corto");
  s.setValue(3, 1, "un texto más largo");
  s.setValue(2, 2, Decimal::fromText("12345.67"));
  s.autoFitColumns();
  // "un texto más largo" is 18 characters but 19 bytes, so a width of 20 shows characters are
  // counted and 2 added for padding. For column 2, "12345.67" is 8 characters, giving 10.
  EXPECT_EQ(s.columnWidths().at(1), 20);  // 18 characters + padding; the merged title does not count
  EXPECT_EQ(s.columnWidths().at(2), 10);
}

}  // namespace
}  // namespace noravik::sheet
