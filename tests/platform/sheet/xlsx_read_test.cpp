/*
 * Tests readWorkbook() against files it did not write: .xlsx from openpyxl, .xls from xlwt, parts
 * edited by hand inside the zip, damaged packages and a book that repeats one long text. A Sheet's
 * value(row, col) is 1-based and returns a Value, find() gives the cell record with its formula
 * text, and values() gives the used grid indexed from 0. Numbers must come exactly from the stored
 * text, and each damaged case must surface as SheetError.
 */
#include <gtest/gtest.h>

#include "platform/sheet/workbook.h"
#include "python_helper.h"
#include "repeated_text_book.h"

namespace noravik::sheet {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using testing::runPython;

// The header holds characters that markup and CSV treat specially. Row 3 mixes a leading-zero
// code, 0.1 (not exact in binary), a datetime and False. B3 gets formula-looking text and is then
// forced to string type, so the reader must not treat it as a formula. The second sheet stays
// empty.
const char* kWriteXlsx = R"PY(
import sys, openpyxl, datetime
wb = openpyxl.Workbook()
ws = wb.active
ws.title = "Clientes"
ws.append(["RFC*", "Nombre<", "Saldo", "Alta", "Activo"])
ws.append(["XAXX010101000", "O'Brien, Añil", 1234.5, datetime.date(2024, 2, 29), True])
ws.append(["00123", "=1+1", 0.1, datetime.datetime(2024, 3, 1, 8, 30), False])
ws["C4"] = 123456789012345
ws["C5"] = 1e20
ws["E4"] = "=SUM(C2:C3)"
ws["D5"] = datetime.date(2023, 12, 31)
ws["D5"].number_format = "dd/mm/yyyy"
ws["B6"] = "línea\nsiguiente"
ws["G6"] = -7
ws["B3"].data_type = "s"
wb.create_sheet("Vacía")
wb.save(sys.argv[1])
)PY";

TEST(XlsxReader, ReadsWhatAnIndependentWriterWrote) {
  TempDir dir;
  auto path = dir / "clientes.xlsx";
  runPython(dir, kWriteXlsx, path.string());
  Workbook book = readWorkbook(path);
  ASSERT_EQ(book.sheets().size(), 2u);
  const Sheet& s = book.sheets()[0];
  EXPECT_EQ(s.name(), "Clientes");
  // An empty sheet has lastRow 0.
  EXPECT_EQ(book.sheets()[1].lastRow(), 0);
  EXPECT_EQ(s.lastRow(), 6);
  // The used area ends at G6, which gives lastRow 6 and lastCol 7.
  EXPECT_EQ(s.lastCol(), 7);

  EXPECT_EQ(s.value(1, 1), Value("RFC*"));
  EXPECT_EQ(s.value(2, 2), Value("O'Brien, Añil"));
  EXPECT_EQ(s.value(2, 3), Value(Decimal::fromText("1234.5")));
  // A date cell reads back as a Date, and the datetime in row 3 as a Timestamp.
  EXPECT_EQ(s.value(2, 4), Value(core::Date(2024, 2, 29)));
  EXPECT_EQ(s.value(2, 5), Value(true));
  EXPECT_EQ(s.value(3, 1), Value("00123"));
  EXPECT_EQ(s.value(3, 2), Value("=1+1"));
  EXPECT_EQ(s.value(3, 3), Value(Decimal::fromText("0.1")));  // exact, from the stored text
  EXPECT_EQ(s.value(3, 4), Value(core::Timestamp(2024, 3, 1, 8, 30, 0)));
  EXPECT_EQ(s.value(3, 5), Value(false));
  // Fifteen digits and 1e20 both come back exact as Decimals.
  EXPECT_EQ(s.value(4, 3), Value(Decimal::fromText("123456789012345")));
  EXPECT_EQ(s.value(5, 3), Value(Decimal::fromText("100000000000000000000")));
  EXPECT_EQ(s.value(5, 4), Value(core::Date(2023, 12, 31)));
  EXPECT_EQ(s.value(6, 2), Value("línea\nsiguiente"));
  EXPECT_EQ(s.value(6, 7), Value(-7));
  ASSERT_NE(s.find(4, 5), nullptr);
  // The formula cell keeps its text without the leading =.
  EXPECT_EQ(s.find(4, 5)->formula, "SUM(C2:C3)");
  // A6 was never written, so it reads as nil rather than empty text.
  EXPECT_TRUE(s.value(6, 1).isNil());

  auto grid = s.values();
  // values() spans the used area, 6 rows of 7 values indexed from 0, so grid[1][1] is B2.
  ASSERT_EQ(grid.size(), 6u);
  EXPECT_EQ(grid[0].size(), 7u);
  EXPECT_EQ(grid[1][1], Value("O'Brien, Añil"));
}

TEST(XlsxReader, ReadsLegacyXlsFiles) {
  TempDir dir;
  auto path = dir / "viejo.xls";
  auto probe = noravik::testing::runCommand({noravik::testing::systemPython(), "-c", "import xlwt"});
  // The test is skipped, not failed, when xlwt is missing.
  if (probe.exitCode != 0) GTEST_SKIP() << "python3-xlwt is not installed";
  runPython(dir, R"PY(
import sys, xlwt, datetime
wb = xlwt.Workbook(encoding="utf-8")
ws = wb.add_sheet("Productos")
ws.write(0, 0, "Código*")
ws.write(0, 1, "Descripción")
ws.write(1, 0, "00123")
ws.write(1, 1, "Tornillo 1/4'")
ws.write(1, 2, 1234.56)
ws.write(1, 3, 42)
ws.write(1, 4, datetime.date(2024, 2, 29), xlwt.easyxf(num_format_str="dd/mm/yyyy"))
ws.write(2, 2, 0.1)
wb.add_sheet("Otra").write(0, 0, "x")
wb.save(sys.argv[1])
)PY",
            path.string());
  // xlwt rows and columns start at 0, so write(1, 2) becomes value(2, 3) here.
  Workbook book = readWorkbook(path);
  ASSERT_EQ(book.sheets().size(), 2u);
  const Sheet& s = book.sheets()[0];
  EXPECT_EQ(s.name(), "Productos");
  EXPECT_EQ(s.value(1, 1), Value("Código*"));
  EXPECT_EQ(s.value(2, 1), Value("00123"));
  EXPECT_EQ(s.value(2, 2), Value("Tornillo 1/4'"));
  EXPECT_EQ(s.value(2, 3), Value(Decimal::fromText("1234.56")));
  // 42 reads as the integer Value.
  EXPECT_EQ(s.value(2, 4), Value(42));
  EXPECT_EQ(s.value(2, 5), Value(core::Date(2024, 2, 29)));
  EXPECT_EQ(s.value(3, 3), Value(Decimal::fromText("0.1")));
  EXPECT_EQ(book.sheets()[1].value(1, 1), Value("x"));
}

TEST(XlsxReader, DamagedFilesAreReportedNotCrashedOn) {
  TempDir dir;
  // Each case is a valid package with one part replaced.
  const char* kDamage = R"PY(
import sys, zipfile, openpyxl
src = sys.argv[1] + ".src.xlsx"
wb = openpyxl.Workbook(); wb.active["A1"] = "texto"; wb.active["B1"] = 5; wb.save(src)
part, content = sys.argv[2], sys.argv[3]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(sys.argv[1], "w") as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == part:
            if content == "DROP":
                continue
            data = content.encode()
        zout.writestr(item, data)
)PY";
  auto script = dir / "damage.py";
  noravik::testing::writeFile(script, kDamage);
  // The cases in order are cut-off XML, a shared-string index the table lacks, a decimal comma, a
  // column past XFD, a cell at the last row and column the format allows, no workbook.xml, and a
  // cut-off styles part.
  struct Case {
    const char* part;
    const char* content;
  } cases[] = {
      {"xl/worksheets/sheet1.xml", "<worksheet><sheetData><row r='1'><c r='A1'"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row r='1'>"
       "<c r='A1' t='s'><v>99</v></c></row></sheetData></worksheet>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row r='1'>"
       "<c r='A1'><v>1,5</v></c></row></sheetData></worksheet>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row r='1'>"
       "<c r='ZZZZ1'><v>1</v></c></row></sheetData></worksheet>"},
      {"xl/worksheets/sheet1.xml",
       "<worksheet xmlns='http://schemas.openxmlformats.org/spreadsheetml/2006/main'><sheetData><row r='1'>"
       "<c r='A1'><v>1</v></c></row><row r='1048576'><c "
       "r='XFD1048576'><v>2</v></c></row></sheetData></worksheet>"},
      {"xl/workbook.xml", "DROP"},
      {"xl/styles.xml", "<styleSheet><cellXfs><xf numFmtId='14'></cellXfs>"},
  };
  int n = 0;
  for (const auto& c : cases) {
    auto path = dir / ("damaged" + std::to_string(++n) + ".xlsx");
    auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), script.string(), path.string(), c.part, c.content});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // values() is part of the checked expression, so an error found while reading or while
    // building the grid both pass. A grid reaching XFD1048576 would span 1048576 × 16384 cells.
    EXPECT_THROW(readWorkbook(path).sheets().at(0).values(), SheetError) << c.part << " " << c.content;
  }
  auto notABook = dir / "nota.xlsx";
  // CSV text with an .xlsx name is not a package.
  noravik::testing::writeFile(notABook, "RFC,Nombre\n");
  EXPECT_THROW(readWorkbook(notABook), SheetError);
  EXPECT_THROW(readWorkbook(dir / "missing.xlsx"), SheetError);
  auto fakeXls = dir / "falso.xls";
  // A .xls name over four fixed leading bytes and 600 filler bytes must still be reported as
  // SheetError.
  noravik::testing::writeFile(fakeXls, std::string("\xD0\xCF\x11\xE0", 4) + std::string(600, 'x'));
  EXPECT_THROW(readWorkbook(fakeXls), SheetError);
}

// Parts written by hand the way other programs write them: rich-text runs with phonetic guides,
// inline strings, cells and rows without their names, an empty cell, a formula, a second view's pane
// and a second cell table (neither read).
TEST(XlsxReader, HandWrittenPartsReadAsTheirCellsSay) {
  TempDir dir;
  auto path = dir / "mano.xlsx";
  // Starts from a saved workbook and swaps in hand-written sharedStrings and sheet1 parts that use
  // an x: prefix, so elements must be matched by namespace. It adds the sharedStrings relationship
  // when the rels lack one, and parts the source did not have are written at the end.
  runPython(dir, R"PY(
import sys, zipfile, openpyxl
src = sys.argv[1] + ".src.xlsx"
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(src)
ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
parts = {
  "xl/sharedStrings.xml": f"<sst xmlns='{ns}'><si><t>uno</t></si><si><r><t>do</t></r><r><rPr><b/></rPr>"
      "<t xml:space='preserve'>s </t></r><rPh sb='0' eb='1'><t>FU</t></rPh></si><si><t/></si></sst>",
  "xl/worksheets/sheet1.xml": f"<x:worksheet xmlns:x='{ns}'><x:sheetViews><x:sheetView workbookViewId='0'>"
      "<x:pane ySplit='1' topLeftCell='A2' state='frozen'/></x:sheetView><x:sheetView workbookViewId='1'>"
      "<x:pane xSplit='2' topLeftCell='C1' state='frozen'/></x:sheetView></x:sheetViews>"
      "<x:cols><x:col min='2' max='3' width='20.5'/></x:cols><x:sheetData>"
      "<x:row r='1'><x:c t='s'><x:v>0</x:v></x:c><x:c t='s'><x:v>1</x:v></x:c>"
      "<x:c r='D1' t='inlineStr'><x:is><x:r><x:t>en l\u00ednea &amp; </x:t></x:r><x:r><x:t>m\u00e1s</x:t></x:r></x:is></x:c>"
      "<x:c r='E1' t='s'><x:v>2</x:v></x:c></x:row>"
      "<x:row><x:c><x:v>1.5</x:v></x:c><x:c s='0'/><x:c><x:f>A2*2</x:f><x:v>3</x:v></x:c>"
      "<x:c t='str'><x:f>\"a\"&amp;\"b\"</x:f><x:v><![CDATA[ab]]></x:v></x:c></x:row>"
      "</x:sheetData><x:sheetData><x:row r='9'><x:c r='A9'><x:v>9</x:v></x:c></x:row></x:sheetData>"
      "<x:mergeCells count='1'><x:mergeCell ref='B2:C2'/></x:mergeCells></x:worksheet>",
}
rels = "xl/_rels/workbook.xml.rels"
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(sys.argv[1], "w") as zout:
    for item in zin.infolist():
        data = zin.read(item.filename)
        if item.filename == rels and b"sharedStrings" not in data:
            data = data.replace(b"</Relationships>", b"<Relationship Id='rIdS' Target='sharedStrings.xml' "
                b"Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings'/>"
                b"</Relationships>")
        zout.writestr(item, parts.pop(item.filename, data))
    for name, data in parts.items():
        zout.writestr(name, data)
)PY",
            path.string());
  Workbook book = readWorkbook(path);
  const Sheet& s = book.sheets().at(0);
  struct Case {
    int row, col;
    Value value;
  };
  // A cell without r takes the column after the previous cell, and a row without r the next row.
  // So the first cells are A1 and B1 and the second row is 2. The rich string joins its runs into
  // "dos " and leaves out the phonetic FU, and <t/> gives empty text. A styled cell with no value
  // is nil, a formula's cached value is read, and row 9 sits in the second sheetData, which is not
  // read.
  const Case cases[] = {
      {1, 1, Value("uno")},
      {1, 2, Value("dos ")},
      {1, 4, Value("en línea & más")},
      {1, 5, Value("")},
      {2, 1, Value(Decimal::fromText("1.5"))},
      {2, 2, Value()},
      {2, 3, Value(3)},
      {2, 4, Value("ab")},
      {9, 1, Value()},
  };
  for (const Case& c : cases) EXPECT_EQ(s.value(c.row, c.col), c.value) << c.row << "," << c.col;
  ASSERT_NE(s.find(2, 3), nullptr);
  EXPECT_EQ(s.find(2, 3)->formula, "A2*2");
  EXPECT_EQ(s.find(2, 4)->formula, "\"a\"&\"b\"");
  // lastRow ignores row 9 of the second cell table.
  EXPECT_EQ(s.lastRow(), 2);
  // Only the first view counts: ySplit 1 with top-left A2 gives frozen (2, 1).
  EXPECT_EQ(s.frozen(), std::make_optional(std::make_pair(2, 1)));  // the first view's pane
  // One col element with min 2 and max 3 gives a width for each of columns 2 and 3.
  EXPECT_EQ(s.columnWidths(), (std::map<int, double>{{2, 20.5}, {3, 20.5}}));
  ASSERT_EQ(s.merges().size(), 1u);
  EXPECT_EQ(s.merges()[0].firstCol, 2);
}

// A workbook of a few kilobytes can repeat one long shared text in thousands of cells: the cells share
// its bytes instead of each holding a copy.
TEST(XlsxReader, CellsOfOneLongSharedTextShareItsBytes) {
  TempDir dir;
  const auto path = dir / "repetido.xlsx";
  // Writes a header row and 200 rows whose column B holds one shared text of 64 KiB.
  noravik::testing::writeRepeatedTextBook(path, 64 * 1024, 200);
  Workbook book = readWorkbook(path);
  const Sheet& s = book.sheets().at(0);
  ASSERT_EQ(s.lastRow(), 201);
  EXPECT_EQ(s.value(1, 1), Value("Clave*"));
  const std::string& first = s.find(2, 2)->value.asText();
  EXPECT_EQ(first, std::string(64 * 1024, 'A'));
  // Equal data() pointers show that the cells share one buffer, where copies would take 200 ×
  // 65536 = 13107200 bytes.
  for (int r = 3; r <= 201; ++r) ASSERT_EQ(s.find(r, 2)->value.asText().data(), first.data()) << r;
  // Column A counts the rows, ending at 200 in row 201.
  EXPECT_EQ(s.value(201, 1), Value(200));
}

}  // namespace
}  // namespace noravik::sheet
