/*
 * Tests TemplateBook, which opens an existing .xlsx, edits values and layout, and saves it while
 * keeping what the template had. Each test builds a template with openpyxl through runPython,
 * edits it and saves it. The result is then read back both with openpyxl (kDescribe prints
 * key=value lines that keyValues() collects) and with readWorkbook(). The checks cover kept looks,
 * merges, sizes, formulas and print areas, values written as data, row insertion with formula
 * shifting, XML-unsafe text and reported errors.
 */
#include "platform/sheet/template_book.h"

#include <gtest/gtest.h>

#include "python_helper.h"

namespace noravik::sheet {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using testing::keyValues;
using testing::runPython;

// A small "Formatos.xlsx"-like template: a styled title merged over four columns, set widths and
// heights, a money cell, a formula of the template's own, a second sheet and print areas.
const char* kMakeTemplate = R"PY(
import sys, openpyxl
from openpyxl.styles import Font, PatternFill, Border, Side, Alignment
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Factura"
ws["A1"] = "{empresa.nombre}"
ws["A1"].font = Font(name="Arial", size=14, bold=True)
ws["A1"].fill = PatternFill("solid", fgColor="FFFF00")
ws["A1"].alignment = Alignment(horizontal="center")
ws.merge_cells("A1:D1")
ws.column_dimensions["A"].width = 30
ws.column_dimensions["D"].width = 15
ws.row_dimensions[1].height = 28
thin = Side(style="thin")
ws["B3"] = "{precio}"
ws["B3"].number_format = "#,##0.00"
ws["B3"].border = Border(bottom=thin)
ws["A3"] = "{codigo}"
ws["D3"] = "=B3*C3"
ws["A4"] = "Total"
ws.merge_cells("A4:C4")
ws.row_dimensions[4].height = 20
ws["D4"] = "=SUM(D3:D3)"
ws["F6"] = "=D4"
ws.print_area = "A1:F6"
other = wb.create_sheet("Otra")
other["A1"] = "otra hoja"
other.print_area = "A1:B2"
wb.save(sys.argv[1])
)PY";

// Prints each cell as its data type and Python repr, so text, numbers, formulas and dates stay
// apart; datetimes are cut to their date. A10, B11 and F8 show what copyLook and insertRows
// produced. Defined names are read straight from workbook.xml, where print areas are stored.
const char* kDescribe = R"PY(
import sys, openpyxl, datetime
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + "|".join(wb.sheetnames))
ws = wb.worksheets[0]
for ref in ["A1", "A3", "B3", "C3", "D3", "D4", "D5", "D6", "E3", "F8", "A10"]:
    c = ws[ref]
    v = c.value
    if isinstance(v, datetime.datetime):
        v = v.date().isoformat()
    print(ref + "=" + c.data_type + ":" + repr(v))
print("A1.font=%s,%s,%s" % (ws["A1"].font.name, ws["A1"].font.sz, ws["A1"].font.b))
print("A1.fill=" + str(ws["A1"].fill.fgColor.rgb))
print("A10.font=%s,%s,%s" % (ws["A10"].font.name, ws["A10"].font.sz, ws["A10"].font.b))
print("A10.fill=" + str(ws["A10"].fill.fgColor.rgb))
print("B11.fmt=" + ws["B11"].number_format + "," + str(ws["B11"].border.bottom.style))
print("E3.date=" + str(ws["E3"].is_date))
print("merges=" + ",".join(sorted(str(m) for m in ws.merged_cells.ranges)))
print("widths=%s,%s,%s" % (ws.column_dimensions["A"].width, ws.column_dimensions["D"].width, ws.column_dimensions["H"].width))
print("heights=%s,%s,%s" % (ws.row_dimensions[1].height, ws.row_dimensions[10].height, ws.row_dimensions[6].height))
import zipfile, re
names = re.findall(r"<definedName [^>]*>([^<]*)<", zipfile.ZipFile(sys.argv[1]).read("xl/workbook.xml").decode())
print("names=" + "|".join(names))
)PY";

TEST(TemplateBook, FillingKeepsTheTemplateLook) {
  TempDir dir;
  auto templ = dir / "Formatos.xlsx";
  runPython(dir, kMakeTemplate, templ.string());
  TemplateBook book(templ);
  EXPECT_EQ(book.sheetNames(), (std::vector<std::string>{"Factura", "Otra"}));
  // Sheet lookup ignores case: factura finds Factura.
  EXPECT_EQ(book.value("factura", 1, 1), Value("{empresa.nombre}"));
  // formula() gives the text without its leading =.
  EXPECT_EQ(book.formula("Factura", 3, 4), "B3*C3");
  // Any cell inside a merge reports the whole block: C1 lies in A1:D1, which is row 1 and columns
  // 1 to 4.
  EXPECT_EQ(book.mergeAt("Factura", 1, 3), (Range{1, 1, 1, 4}));
  // lastRow counts the template's own formula in F6.
  EXPECT_EQ(book.lastRow("Factura"), 6);

  // Factura is kept under the new name, and Otra is dropped along with its print area.
  book.keepOnlySheet("Factura", "Factura-A1");
  book.setValue("Factura-A1", 1, 1, "Ferretería Añil");
  book.setValue("Factura-A1", 3, 2, Decimal::fromText("1234.56"));
  book.setValue("Factura-A1", 3, 3, "00123");
  book.setValue("Factura-A1", 3, 1, "=1+1");  // a value, never a formula
  book.setValue("Factura-A1", 3, 5, core::Date(2024, 2, 29));
  book.copyLook("Factura-A1", 1, 1, 10, 1);  // title look, merge shape, row height
  book.copyLook("Factura-A1", 3, 2, 11, 2);  // money look
  book.copyLook("Factura-A1", 1, 4, 12, 8);  // column width of D onto H
  auto out = dir / "Factura-A1.xlsx";
  book.save(out);

  auto got = keyValues(runPython(dir, kDescribe, out.string()));
  EXPECT_EQ(got["sheets"], "Factura-A1");
  EXPECT_EQ(got["A1"], "s:'Ferretería Añil'");
  // setValue writes "=1+1" as text of type s and "00123" with its zeros, while the template's own
  // formulas in D3 and D4 stay formulas.
  EXPECT_EQ(got["A3"], "s:'=1+1'");
  EXPECT_EQ(got["B3"], "n:1234.56");
  EXPECT_EQ(got["C3"], "s:'00123'");
  EXPECT_EQ(got["D3"], "f:'=B3*C3'");
  EXPECT_EQ(got["D4"], "f:'=SUM(D3:D3)'");
  // The date is stored as a date cell, so openpyxl reports type d and is_date True.
  EXPECT_EQ(got["E3"], "d:'2024-02-29'");
  EXPECT_EQ(got["E3.date"], "True");
  EXPECT_EQ(got["A1.font"], "Arial,14.0,True");
  // The fill comes back as 00FFFF00 both at A1 and at A10, where copyLook put the title look.
  EXPECT_EQ(got["A1.fill"], "00FFFF00");
  EXPECT_EQ(got["A10.font"], "Arial,14.0,True");
  EXPECT_EQ(got["A10.fill"], "00FFFF00");
  EXPECT_EQ(got["B11.fmt"], "#,##0.00,thin");
  // copyLook also copied A1's four-column merge, giving A10:D10. The sort is by string, and '0'
  // sorts before ':', which puts A10:D10 before A1:D1.
  EXPECT_EQ(got["merges"], "A10:D10,A1:D1,A4:C4");
  EXPECT_EQ(got["widths"], "30.0,15.0,15.0");
  // Rows 1 and 10 are both 28 high, the second through copyLook. Row 6 never had a height and
  // gives None.
  EXPECT_EQ(got["heights"], "28.0,28.0,None");
  EXPECT_EQ(got["names"], "'Factura-A1'!$A$1:$F$6");  // the removed sheet's print area went with it

  // Our reader sees the filled values too.
  Workbook back = readWorkbook(out);
  ASSERT_EQ(back.sheets().size(), 1u);
  // readWorkbook also sees =1+1 as text, not as a formula.
  EXPECT_EQ(back.sheets()[0].value(3, 1), Value("=1+1"));
  EXPECT_EQ(back.sheets()[0].value(3, 3), Value("00123"));
  EXPECT_EQ(back.sheets()[0].value(3, 2), Value(Decimal::fromText("1234.56")));
  EXPECT_EQ(back.sheets()[0].value(3, 5), Value(core::Date(2024, 2, 29)));
}

TEST(TemplateBook, DetailRowsOpenRoomAndFollowTheirFormulas) {
  TempDir dir;
  auto templ = dir / "Formatos.xlsx";
  runPython(dir, kMakeTemplate, templ.string());
  TemplateBook book(templ);
  // Two more detail lines under row 3: the total row and everything below it move down.
  book.insertRows("Factura", 4, 2);
  // copyRow shifts relative references, so row 3's =B3*C3 becomes =B4*C4 in row 4.
  book.copyRow("Factura", 3, 4);
  book.copyRow("Factura", 3, 5);
  book.setValue("Factura", 5, 2, Decimal(7));
  auto out = dir / "detalle.xlsx";
  book.save(out);

  auto got = keyValues(runPython(dir, kDescribe, out.string()));
  EXPECT_EQ(got["sheets"], "Factura|Otra");  // nothing dropped
  EXPECT_EQ(got["D4"], "f:'=B4*C4'");
  EXPECT_EQ(got["D5"], "f:'=B5*C5'");
  // The moved total keeps SUM(D3:D3), because the range lies wholly above the inserted rows.
  EXPECT_EQ(got["D6"], "f:'=SUM(D3:D3)'");
  // A reference to the moved total follows it: =D4 became =D6.
  EXPECT_EQ(got["F8"], "f:'=D6'");
  // The A4:C4 merge moved down two rows with its row.
  EXPECT_EQ(got["merges"], "A1:D1,A6:C6");
  // Row 10 has no height, and row 6 now carries the 20 that old row 4 had.
  EXPECT_EQ(got["heights"], "28.0,None,20.0");
  EXPECT_EQ(book.value("Factura", 4, 1), Value("{codigo}"));
  // Decimal(7) reads back equal to the integer Value 7.
  EXPECT_EQ(book.value("Factura", 5, 2), Value(7));
}

TEST(TemplateBook, TextsWithCharactersXmlCannotHoldSurvive) {
  TempDir dir;
  // Holds a tab, two control characters and the literal _x0041_. That literal looks like the
  // format's own escape, so it must come back unchanged rather than unescaped.
  const std::string odd = std::string("tab\there\x01ctl\x1f _x0041_ literal");
  Workbook book;
  book.addSheet("Hoja1").setValue(1, 1, odd);
  auto written = dir / "escrito.xlsx";
  // A1 goes through writeXlsx and A2 through TemplateBook::setValue, so one reader checks the
  // escaping of both writers.
  writeXlsx(book, written);
  TemplateBook t(written);
  t.setValue("Hoja1", 2, 1, odd);
  auto filled = dir / "lleno.xlsx";
  t.save(filled);
  // Well-formed for an independent reader, and the same text again for ours.
  EXPECT_EQ(keyValues(runPython(dir, R"PY(
import sys, openpyxl
openpyxl.load_workbook(sys.argv[1])
print("ok=1")
)PY",
                                filled.string()))["ok"],
            "1");
  Workbook back = readWorkbook(filled);
  EXPECT_EQ(back.sheets()[0].value(1, 1), Value(odd));
  EXPECT_EQ(back.sheets()[0].value(2, 1), Value(odd));
}

TEST(TemplateBook, BadTemplatesAndBadRequestsAreReported) {
  TempDir dir;
  // The template file does not exist yet at this point.
  EXPECT_THROW(TemplateBook(dir / "Formatos.xlsx"), SheetError);
  noravik::testing::writeFile(dir / "roto.xlsx", "no es un libro");
  // Text that is not a zip package is also reported as SheetError.
  EXPECT_THROW(TemplateBook(dir / "roto.xlsx"), SheetError);
  auto templ = dir / "Formatos.xlsx";
  runPython(dir, kMakeTemplate, templ.string());
  TemplateBook book(templ);
  EXPECT_THROW(book.setValue("NoExiste", 1, 1, "x"), SheetError);
  // Rows are numbered from 1, so row 0 is an error.
  EXPECT_THROW(book.setValue("Factura", 0, 1, "x"), SheetError);
  // A block that would overlap the title's merged block.
  EXPECT_THROW(book.copyLook("Factura", 1, 1, 1, 3), SheetError);
  // A failed save reports and writes nothing.
  EXPECT_THROW(book.save(dir / "no-existe" / "x.xlsx"), SheetError);
  // The missing folder is not created either.
  EXPECT_FALSE(std::filesystem::exists(dir / "no-existe"));
}

}  // namespace
}  // namespace noravik::sheet
