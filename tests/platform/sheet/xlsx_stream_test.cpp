/*
 * Tests writeXlsxStream(), which creates one named sheet and hands a StreamSheet to a fill
 * callback that writes cells, merges, widths and frozen panes. openpyxl checks the result through
 * runPython, and readXlsx() reads it back. The second test shows that when the callback throws,
 * the exception passes out and the file already at the path is left as it was, with nothing left
 * beside it.
 */
#include <gtest/gtest.h>

#include "platform/core/date.h"
#include "platform/sheet/workbook.h"
#include "python_helper.h"

namespace noravik::sheet {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using testing::keyValues;
using testing::runPython;

TEST(XlsxStream, CellsLooksMergesAndPanesReadBackInAnIndependentReader) {
  TempDir dir;
  const auto file = dir / "vista.xlsx";
  // The sheet name holds & and <, which must be escaped inside the package.
  writeXlsxStream(file, "Ventas & <Más>", [](StreamSheet& s) {
    Format title;
    title.bold = true;
    title.fontSize = 14;
    title.hAlign = HAlign::Center;
    // merge writes the first cell's value and look and spans A1:C1.
    s.merge({1, 1, 1, 3}, {Value(std::string("Papelería Ñandú")), {}, title});
    Format grey;
    // 0xC0C0C0 has equal bytes, so byte order cannot change the grey that comes back as FFC0C0C0.
    grey.fillColor = 0xC0C0C0;
    grey.bottom = Border::Thin;
    s.write(2, 1, {Value(std::string("Clave")), {}, grey});
    Format text;
    text.numberFormat = "@";
    Format money;
    money.numberFormat = "#,##0.00";
    money.hAlign = HAlign::Right;
    // With the @ text format, string values such as 00123 and =1+1 stay text.
    s.write(3, 1, {Value(std::string("00123")), {}, text});
    s.write(3, 2, {Value(std::string("=1+1")), {}, text});
    s.write(3, 3, {Value(Decimal::fromText("1234567.25")), {}, money});
    s.write(4, 1, {Value(core::Date(2024, 7, 2)), {}, {}});
    s.write(4, 2, {Value(true), {}, {}});
    s.write(4, 3, {Value(std::string("a\x01<b>&\"c\"")), {}, {}});
    s.setColumnWidth(2, 22);
    // Makes A3 the first scrolling cell, as openpyxl reports below.
    s.freezePanes(3, 1);
    // Rows go out in order, so once row 4 is written row 2 can take no more cells. This throws
    // inside the callback, and the file still completes.
    EXPECT_THROW(s.write(2, 4, {Value(std::string("tarde")), {}, {}}), SheetError);
  });
  const auto out = keyValues(runPython(dir, R"PY(
import sys, openpyxl, datetime
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.active
print("sheet=" + ws.title)
for ref in ["A1", "A2", "A3", "B3", "C3", "A4", "B4", "C4"]:
    v = ws[ref].value
    if isinstance(v, datetime.datetime): v = v.isoformat()
    print(ref + "=" + type(v).__name__ + ":" + str(v))
print("A1.bold=" + str(ws["A1"].font.b) + " " + str(ws["A1"].font.sz) + " " + str(ws["A1"].alignment.horizontal))
print("A2.fill=" + str(ws["A2"].fill.fgColor.rgb) + " " + str(ws["A2"].border.bottom.style))
print("C3.fmt=" + ws["C3"].number_format + " " + str(ws["C3"].alignment.horizontal))
print("A3.fmt=" + ws["A3"].number_format)
print("merges=" + ",".join(str(m) for m in ws.merged_cells.ranges))
print("widthB=" + str(ws.column_dimensions["B"].width))
print("freeze=" + str(ws.freeze_panes))
)PY",
                                       file.string()));
  EXPECT_EQ(out.at("sheet"), "Ventas & <Más>");
  EXPECT_EQ(out.at("A1"), "str:Papelería Ñandú");
  EXPECT_EQ(out.at("A2"), "str:Clave");
  EXPECT_EQ(out.at("A3"), "str:00123");
  EXPECT_EQ(out.at("B3"), "str:=1+1");
  EXPECT_EQ(out.at("C3"), "float:1234567.25");
  // The date comes back as a datetime at midnight.
  EXPECT_EQ(out.at("A4"), "str:2024-07-02T00:00:00");
  EXPECT_EQ(out.at("B4"), "bool:True");
  // A control character is written as the format's escape, which our reader undoes.
  EXPECT_EQ(out.at("C4"), "str:a_x0001_<b>&\"c\"");
  EXPECT_EQ(out.at("A1.bold"), "True 14.0 center");
  EXPECT_EQ(out.at("A2.fill"), "FFC0C0C0 thin");
  EXPECT_EQ(out.at("C3.fmt"), "#,##0.00 right");
  EXPECT_EQ(out.at("A3.fmt"), "@");
  EXPECT_EQ(out.at("merges"), "A1:C1");
  EXPECT_EQ(out.at("widthB"), "22.0");
  EXPECT_EQ(out.at("freeze"), "A3");

  // Our own reader agrees on the values.
  const Workbook back = readXlsx(file);
  EXPECT_EQ(back.sheets().front().value(3, 1), Value(std::string("00123")));
  EXPECT_EQ(back.sheets().front().value(3, 3), Value(Decimal::fromText("1234567.25")));
  // readXlsx undoes the escape and returns the original control character.
  EXPECT_EQ(back.sheets().front().value(4, 3), Value(std::string("a\x01<b>&\"c\"")));
}

TEST(XlsxStream, AFillThatFailsLeavesTheOldFileAsItWas) {
  TempDir dir;
  const auto file = dir / "vista.xlsx";
  noravik::testing::writeFile(file, "anterior");
  EXPECT_THROW(writeXlsxStream(file, "Hoja",
                               [](StreamSheet& s) {
                                 s.write(1, 1, {Value(std::string("x")), {}, {}});
                                 // Throwing after a write aborts the fill, and the core::Error
                                 // passes out of writeXlsxStream.
                                 throw core::Error("detenido");
                               }),
               core::Error);
  // The old content stays, and the folder holds one entry, so no partial or temporary file is
  // left.
  EXPECT_EQ(noravik::testing::readFile(file), "anterior");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

}  // namespace
}  // namespace noravik::sheet
