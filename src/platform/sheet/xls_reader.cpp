/*
 * Reads a legacy .xls workbook through the FreeXL library into a Workbook, one worksheet after
 * another. readXls opens the file under an XlsHandle, selects each worksheet and turns every
 * non-empty cell into a Value: integers directly, doubles through fromDouble, and dates,
 * timestamps and texts through fromText.
 */
#include <freexl.h>

#include <charconv>

#include "platform/sheet/workbook.h"

namespace noravik::sheet {

using core::Value;

namespace {

struct XlsHandle {
  const void* h = nullptr;
  // The handle is closed on every way out of readXls, a thrown SheetError included.
  ~XlsHandle() {
    if (h) freexl_close(h);
  }
};

// The legacy format stores numbers as doubles only; the shortest text that reads back as the
// same double is the number the user typed.
Value fromDouble(double d) {
  char buf[64];
  // The shortest round-trip text turns 0.1 into "0.1" and not a long binary expansion; a very
  // large value may come out with an exponent such as "1e+22", which parseCellNumber accepts.
  auto res = std::to_chars(buf, buf + sizeof buf, d);
  auto number = parseCellNumber(std::string_view(buf, static_cast<size_t>(res.ptr - buf)));
  return number ? Value(*number) : Value();
}

Value fromText(const FreeXL_CellValue& cell) {
  // Date and timestamp cells arrive as ISO text, and text that fails to parse is kept as text.
  std::string text = cell.value.text_value ? cell.value.text_value : "";
  switch (cell.type) {
    case FREEXL_CELL_DATE: {
      auto d = core::Date::fromIso(text);
      return d ? Value(*d) : Value(text);
    }
    case FREEXL_CELL_DATETIME: {
      auto ts = core::Timestamp::fromIso(text);
      return ts ? Value(*ts) : Value(text);
    }
    default:
      return text;  // texts, and times of day as "hh:mm:ss"
  }
}

}  // namespace

Workbook readXls(const std::filesystem::path& path) {
  XlsHandle x;
  int rc = freexl_open(path.c_str(), &x.h);
  if (rc != FREEXL_OK)
    throw SheetError("El archivo no es un libro de Excel válido o está dañado", "abrir libro",
                     {path.string()});
  unsigned int sheetCount = 0;
  freexl_get_info(x.h, FREEXL_BIFF_SHEET_COUNT, &sheetCount);
  Workbook book;
  for (unsigned int i = 0; i < sheetCount; ++i) {
    const char* name = nullptr;
    // A sheet whose name cannot be read is skipped; a null name gets a generated "HojaN" name.
    if (freexl_get_worksheet_name(x.h, static_cast<unsigned short>(i), &name) != FREEXL_OK) continue;
    Sheet& sheet = book.addSheet(name ? name : "");
    if (freexl_select_active_worksheet(x.h, static_cast<unsigned short>(i)) != FREEXL_OK)
      throw SheetError("El libro está dañado", "leer hoja", {path.string(), sheet.name()});
    unsigned int rows = 0;
    unsigned short cols = 0;
    // When the dimensions cannot be read, the sheet stays in the book, empty.
    if (freexl_worksheet_dimensions(x.h, &rows, &cols) != FREEXL_OK) continue;
    if (static_cast<unsigned long long>(rows) * cols > 50'000'000ULL)
      throw SheetError("La hoja es demasiado grande para leerla", "leer hoja", {path.string(), sheet.name()});
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < cols; ++c) {
        FreeXL_CellValue cell;
        if (freexl_get_cell_value(x.h, r, c, &cell) != FREEXL_OK) continue;
        Value v;
        switch (cell.type) {
          case FREEXL_CELL_NULL:
            continue;
          case FREEXL_CELL_INT:
            v = Value(cell.value.int_value);
            break;
          case FREEXL_CELL_DOUBLE:
            v = fromDouble(cell.value.double_value);
            break;
          default:
            v = fromText(cell);
        }
        // The library counts from 0 and Sheet from 1, so the library's cell (0, 0) becomes A1.
        sheet.setValue(static_cast<int>(r) + 1, static_cast<int>(c) + 1, std::move(v));
      }
    }
  }
  return book;
}

}  // namespace noravik::sheet
