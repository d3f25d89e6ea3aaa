/*
 * Tests zExcel, which either builds a new workbook or opens a template, writes cells through
 * Cell(row, column), and saves or shows the result. Each saved file is read back by an openpyxl
 * script whose key=value lines are parsed by keyValues. Show writes a private file under the
 * user's cache folder and hands it to xdg-open. The file also checks EXCELCOLUMN's letters and
 * range messages, and ZXLS2ARRAY's reading of the headed columns of the active sheet.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "../platform/sheet/python_helper.h"
#include "foundation/excel/zexcel.h"
#include "foundation/logs/message_hook.h"

namespace noravik::foundation {
namespace {

using core::Decimal;
using core::Value;
using noravik::sheet::testing::keyValues;
using noravik::sheet::testing::runPython;
using noravik::testing::TempDir;

// Prints one key=value line per item for keyValues: sheet names, then each listed cell's openpyxl
// data type ("s" text, "n" number) and repr of its value, the font, fill, merges, frozen cell and
// width of column A.
const char* kDescribe = R"PY(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + "|".join(wb.sheetnames))
ws = wb.worksheets[0]
for ref in ["A1", "A4", "A5", "B5", "A10", "B3"]:
    print(ref + "=" + ws[ref].data_type + ":" + repr(ws[ref].value))
print("A1.font=%s,%s" % (ws["A1"].font.sz, ws["A1"].font.b))
print("A4.fill=" + str(ws["A4"].fill.fgColor.rgb))
print("A10.font=%s,%s" % (ws["A10"].font.sz, ws["A10"].font.b))
print("merges=" + ",".join(sorted(str(m) for m in ws.merged_cells.ranges)))
print("freeze=" + str(ws.freeze_panes))
print("widthA=" + str(ws.column_dimensions["A"].width))
)PY";

TEST(zExcel, NewWorkbookLikeAGridExport) {
  TempDir dir;
  zExcel x;
  x.BookNew("Clientes");
  x.Cell(1, 1).SetValue("Ferretería Añil");
  x.Cell(1, 1).Format().bold = true;
  x.Cell(1, 1).Format().fontSize = 14;
  // Merge(1, 2) from A1 spans one row and two columns, read back as A1:B1.
  x.Cell(1, 1).Merge(1, 2);
  x.Cell(4, 1).SetValue("Clave");
  // openpyxl reports the fill colour with an FF alpha byte in front.
  x.Cell(4, 1).Format().fillColor = 0xC0C0C0;
  x.Cell(5, 1).SetValue("00123");
  x.Cell(5, 2).SetValue(Decimal::fromText("1500.25"));
  // FreezePanel(5, 1) freezes at A5, keeping the four title rows above it in place.
  x.FreezePanel(5, 1);
  x.ColsAutoFit();
  // The target has no extension; SaveAs appends .xlsx.
  x.cBookTarget = (dir / "Exportados").string();
  auto saved = x.SaveAs();
  EXPECT_EQ(saved.extension(), ".xlsx");

  auto got = keyValues(runPython(dir, kDescribe, saved.string()));
  EXPECT_EQ(got["sheets"], "Clientes");
  EXPECT_EQ(got["A5"], "s:'00123'");  // leading zeros kept: a text stays text
  EXPECT_EQ(got["B5"], "n:1500.25");
  EXPECT_EQ(got["A1.font"], "14.0,True");
  EXPECT_EQ(got["A4.fill"], "FFC0C0C0");
  EXPECT_EQ(got["merges"], "A1:B1");
  EXPECT_EQ(got["freeze"], "A5");
}

// Show hands the viewer a new private file: never a name made of the (typed) sheet name in a shared
// folder, where a link planted by another user would be followed.
TEST(zExcel, ShowWritesAPrivateFileForTheViewer) {
  TempDir dir;
  // Redirects the cache root so the private folder becomes cache/noravik/tmp inside the test
  // directory.
  noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());
  const std::string opened = (dir / "abierto").string();
  // The fake opener writes the path it receives into "abierto" so the test can inspect the file
  // shown.
  noravik::testing::writeFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + opened + "'\n");
  ::chmod((dir / "xdg-open").c_str(), 0755);
  const char* path = std::getenv("PATH");
  noravik::testing::ScopedEnv desktop("PATH", (dir.path().string() + ":" + (path ? path : "")).c_str());
  // The process id keeps the planted name apart from other runs sharing the system temp folder.
  const std::string sheet = "Ventas-" + std::to_string(::getpid());
  const std::filesystem::path planted = std::filesystem::temp_directory_path() / sheet;
  noravik::testing::writeFile(dir / "victima", "no tocar");
  std::filesystem::remove(planted);
  // A link at the place a name built from the sheet name would take in the shared temp folder; the
  // victim file must stay unchanged.
  std::filesystem::create_symlink(dir / "victima", planted);

  zExcel x;
  x.BookNew(sheet);
  x.Cell(1, 1).SetValue("Total");
  EXPECT_TRUE(x.Show());
  const std::filesystem::path shown = noravik::testing::readFile(opened);
  EXPECT_EQ(shown.parent_path(), dir / "cache" / "noravik" / "tmp");
  EXPECT_EQ(shown.extension(), ".xlsx");
  EXPECT_EQ(shown.filename().string().find(sheet), std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat(shown.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_GT(st.st_size, 0);
  EXPECT_EQ(noravik::testing::readFile(dir / "victima"), "no tocar");
  // The link lives outside TempDir, so it is removed by hand.
  std::filesystem::remove(planted);
}

TEST(zExcel, TemplateCopyKeepsTheLookAndWritesValuesAsValues) {
  TempDir dir;
  auto templ = dir / "Formatos.xlsx";
  runPython(dir, R"PY(
import sys, openpyxl
from openpyxl.styles import Font
wb = openpyxl.Workbook()
wb.active.title = "Factura"
ws = wb.create_sheet("Factura3.2")
ws["A1"] = "{empresa.nombre}"
ws["A1"].font = Font(size=16, bold=True)
ws.merge_cells("A1:D1")
ws.column_dimensions["A"].width = 25
wb.save(sys.argv[1])
)PY",
            templ.string());
  zExcel x;
  // Open() with no argument opens the book named in cBook.
  x.cBook = templ.string();
  x.Open();
  EXPECT_EQ(x.SheetList(), (std::vector<std::string>{"Factura", "Factura3.2"}));
  // The sheet name matches regardless of case, and the stored spelling is returned.
  EXPECT_EQ(x.SheetActivate("factura3.2"), "Factura3.2");
  EXPECT_EQ(x.Cell(1, 1).Value(), Value("{empresa.nombre}"));
  // The active sheet is copied into a new book, under the given name, as its only sheet.
  x.SheetToNewBook("Factura-A1");
  EXPECT_EQ(x.SheetList(), (std::vector<std::string>{"Factura-A1"}));
  x.Cell(1, 1).SetValue("Ferretería");
  // The readback shows A1's look (font and the A1:D1 merge) repeated at A10, and the formula text
  // stored as a string, not as a formula.
  x.SaveCell(1, 1, 10, 1, Value("=SUM(A1:A2)"));
  x.Cell(3, 2).SetValue("00123");
  // In this book, asking for a cell format or writing a formula throws SheetError.
  EXPECT_THROW(x.Cell(3, 2).Format(), sheet::SheetError);
  EXPECT_THROW(x.Cell(3, 3).SetFormula("=1+1"), sheet::SheetError);
  auto saved = x.SaveAs((dir / "Factura-A1").string());

  auto got = keyValues(runPython(dir, kDescribe, saved.string()));
  EXPECT_EQ(got["sheets"], "Factura-A1");
  EXPECT_EQ(got["A1"], "s:'Ferretería'");
  EXPECT_EQ(got["A10"], "s:'=SUM(A1:A2)'");
  EXPECT_EQ(got["A10.font"], "16.0,True");
  EXPECT_EQ(got["B3"], "s:'00123'");
  EXPECT_EQ(got["merges"], "A10:D10,A1:D1");
  // The column width from the template survives.
  EXPECT_EQ(got["widthA"], "25.0");
  EXPECT_THROW(x.SheetActivate("NoExiste"), sheet::SheetError);
  EXPECT_THROW(x.Open((dir / "no-existe.xlsx").string()), sheet::SheetError);
}

TEST(zExcel, ColumnLetters) {
  std::vector<std::string> told;
  // The hook collects messages; 0 and 257 are each out of range and give "A1", so two messages are
  // expected, the second for 257.
  setMessageHook([&](std::string_view, std::string_view text) { told.emplace_back(text); });
  struct Case {
    int n;
    const char* letters;
  } cases[] = {{1, "A"},   {26, "Z"},   {27, "AA"}, {52, "AZ"}, {53, "BA"},
               {78, "BZ"}, {256, "IV"}, {0, "A1"},  {257, "A1"}};
  // Worked: 27 is "AA", 52 "AZ", 53 "BA" and 256 "IV", the top of the 1–256 range.
  for (const auto& c : cases) EXPECT_EQ(EXCELCOLUMN(c.n), c.letters) << c.n;
  setMessageHook({});
  ASSERT_EQ(told.size(), 2u);
  EXPECT_EQ(told[1], "Valor de columna 257 fuera de rango 1-256");
}

TEST(zExcel, WorkbookToArraySkipsColumnsWithoutHeader) {
  TempDir dir;
  auto file = dir / "datos.xlsx";
  runPython(dir, R"PY(
import sys, openpyxl
wb = openpyxl.Workbook()
wb.active["A1"] = "otra hoja"
ws = wb.create_sheet("Datos")
wb.active = 1  # saved with the data sheet active
ws.append([" Clave ", None, "Nombre"])
ws.append(["001", "x", "Uno"])
ws.append([2, "y", "Dos"])
wb.save(sys.argv[1])
)PY",
            file.string());
  int lastDone = 0, lastTotal = 0;
  XlsArray a = ZXLS2ARRAY(file.string(), [&](int done, int total) {
    lastDone = done;
    lastTotal = total;
  });
  // Reads the sheet that was active when saved, not the first one. " Clave " is trimmed, and
  // column B, which has no header, is skipped along with its x and y.
  EXPECT_EQ(a.headers, (std::vector<std::string>{"Clave", "Nombre"}));
  ASSERT_EQ(a.rows.size(), 2u);
  EXPECT_EQ(a.rows[0], (std::vector<Value>{Value("001"), Value("Uno")}));
  EXPECT_EQ(a.rows[1], (std::vector<Value>{Value(2), Value("Dos")}));
  // The callback's last call reported 6 done out of 9; the final count need not reach the total.
  EXPECT_EQ(lastTotal, 9);
  EXPECT_EQ(lastDone, 6);
}

}  // namespace
}  // namespace noravik::foundation
