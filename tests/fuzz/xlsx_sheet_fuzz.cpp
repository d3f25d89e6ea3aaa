// Workbooks come from users and other programs: any worksheet part must give cells or a
// SheetError, never a crash, and a template filled over it must save.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_scratch.h"
#include "platform/sheet/package.h"
#include "platform/sheet/template_book.h"
#include "platform/sheet/workbook.h"

namespace {

// The main spreadsheet namespace, shared by the workbook, styles and strings parts written below.
const char* kNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// The package made from each input and the template's saved copy are both written here, replacing
// the previous input's files.
const std::filesystem::path& folder() {
  return noravik::fuzz::scratchFolder("xlsx");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace noravik::sheet;
  // A fixed workbook surrounds the fuzzed part: one sheet named Hoja1, a style sheet with a date
  // format and two cell formats, and two shared strings, the second split into runs. A fuzzed
  // sheet can therefore point cells at styles and strings that exist.
  detail::Package pkg;
  pkg.put("_rels/.rels",
          "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'><Relationship "
          "Id='r1' Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument' "
          "Target='xl/workbook.xml'/></Relationships>");
  pkg.put("xl/workbook.xml",
          std::string("<workbook xmlns='") + kNs +
              "' xmlns:r='http://schemas.openxmlformats.org/officeDocument/2006/relationships'>"
              "<sheets><sheet name='Hoja1' sheetId='1' r:id='rId1'/></sheets></workbook>");
  pkg.put("xl/_rels/workbook.xml.rels",
          "<Relationships xmlns='http://schemas.openxmlformats.org/package/2006/relationships'>"
          "<Relationship Id='rId1' "
          "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet' "
          "Target='worksheets/sheet1.xml'/>"
          "<Relationship Id='rId2' "
          "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles' "
          "Target='styles.xml'/>"
          "<Relationship Id='rId3' "
          "Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings' "
          "Target='sharedStrings.xml'/></Relationships>");
  pkg.put("xl/styles.xml",
          std::string("<styleSheet xmlns='") + kNs +
              "'><numFmts count='1'><numFmt numFmtId='164' formatCode='dd/mm/yyyy'/></numFmts>"
              "<cellXfs count='2'><xf numFmtId='0'/><xf numFmtId='164'/></cellXfs></styleSheet>");
  pkg.put("xl/sharedStrings.xml", std::string("<sst xmlns='") + kNs +
                                      "'><si><t>uno</t></si><si><r><t>d</t></r><r><t>os</t></r></si></sst>");
  // The input is the worksheet part, byte for byte.
  pkg.put("xl/worksheets/sheet1.xml", std::string(reinterpret_cast<const char*>(data), size));
  std::filesystem::path file = folder() / "libro.xlsx";
  pkg.save(file);
  // Reading may fail only with SheetError, and any other exception ends the run.
  try {
    Workbook book = readXlsx(file);
    for (const Sheet& s : book.sheets()) (void)s.values();
  } catch (const SheetError&) {
  }
  // The same file, opened as a template, gets a formula, a copied look over a 5 x 5 range and an
  // inserted row. It is then saved to a second file, and any of these steps may refuse with
  // SheetError.
  try {
    TemplateBook t(file);
    t.setValue("Hoja1", 2, 2, "=1+1");
    t.copyLook("Hoja1", 1, 1, 5, 5);
    t.insertRows("Hoja1", 2, 1);
    t.save(folder() / "copia.xlsx");
  } catch (const SheetError&) {
  }
  return 0;
}
