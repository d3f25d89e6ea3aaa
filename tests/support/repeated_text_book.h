#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_support.h"

namespace noravik::testing {

// Writes an .xlsx as Excel writes a text repeated down a column: a header row ("Clave*", "Nombre") and
// `rows` rows of a numeric key and one shared string of `length` letters A, every row pointing at the
// same entry of the shared strings. A megabyte in two thousand rows takes a few kilobytes.
inline void writeRepeatedTextBook(const std::filesystem::path& file, size_t length, int rows) {
  const char* script = R"PY(
import sys, zipfile, openpyxl
path, length, rows = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
src = path + ".src.xlsx"
wb = openpyxl.Workbook(); wb.active["A1"] = "x"; wb.save(src)
ns = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
texts = ["Clave*", "Nombre", "A" * length]
sst = f"<sst xmlns='{ns}'>" + "".join(f"<si><t>{t}</t></si>" for t in texts) + "</sst>"
cells = ["<row r='1'><c r='A1' t='s'><v>0</v></c><c r='B1' t='s'><v>1</v></c></row>"]
for r in range(2, rows + 2):
    cells.append(f"<row r='{r}'><c r='A{r}'><v>{r - 1}</v></c><c r='B{r}' t='s'><v>2</v></c></row>")
parts = {"xl/sharedStrings.xml": sst,
         "xl/worksheets/sheet1.xml": f"<worksheet xmlns='{ns}'><sheetData>" + "".join(cells) + "</sheetData></worksheet>"}
rels = "xl/_rels/workbook.xml.rels"
link = (b"<Relationship Id='rIdS' Target='sharedStrings.xml' "
        b"Type='http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings'/>")
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zout:
    for name in zin.namelist():
        data = zin.read(name)
        if name == rels and b"sharedStrings" not in data:
            data = data.replace(b"</Relationships>", link + b"</Relationships>")
        zout.writestr(name, parts.pop(name, data))
    for name, data in parts.items():
        zout.writestr(name, data)
)PY";
  const auto r = runCommand({systemPython(), "-c", script, file.string(), std::to_string(length), std::to_string(rows)});
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

}  // namespace noravik::testing
