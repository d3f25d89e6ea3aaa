/*
 * Writes whole workbooks through libxlsxwriter. writeXlsx hands writeBook a temporary path via
 * replaceBook, which turns file-layer errors into SheetError. writeBook creates a BookWriter, adds
 * each sheet's column widths, row heights, merges, cells and frozen panes, then closes it.
 * BookWriter owns the library workbook and caches one library format per distinct Format, keyed by
 * formatKey, so cells with the same look share a format. close must run once for the file to be
 * written; the destructor only releases a workbook that a throw left open.
 */
#include <xlsxwriter.h>

#include <cstdio>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <system_error>

#include "platform/core/durable_file.h"
#include "platform/sheet/package.h"
#include "platform/sheet/workbook.h"

namespace noravik::sheet {

namespace {

// The library's codes of borders and alignments, in the order of the enums (workbook.h).
constexpr uint8_t kBorderCodes[] = {LXW_BORDER_NONE,   LXW_BORDER_THIN,   LXW_BORDER_MEDIUM, LXW_BORDER_THICK,
                                    LXW_BORDER_DASHED, LXW_BORDER_DOTTED, LXW_BORDER_DOUBLE, LXW_BORDER_HAIR};
constexpr uint8_t kHAlignCodes[] = {LXW_ALIGN_NONE,         LXW_ALIGN_LEFT, LXW_ALIGN_CENTER,
                                    LXW_ALIGN_RIGHT,        LXW_ALIGN_FILL, LXW_ALIGN_JUSTIFY,
                                    LXW_ALIGN_CENTER_ACROSS};
// Index 0 is bottom, which format() never applies because it is the default.
constexpr uint8_t kVAlignCodes[] = {LXW_ALIGN_VERTICAL_BOTTOM, LXW_ALIGN_VERTICAL_TOP,
                                    LXW_ALIGN_VERTICAL_CENTER, LXW_ALIGN_VERTICAL_JUSTIFY};
static_assert(std::size(kBorderCodes) == static_cast<size_t>(Border::Hair) + 1);
static_assert(std::size(kHAlignCodes) == static_cast<size_t>(HAlign::CenterAcross) + 1);
static_assert(std::size(kVAlignCodes) == static_cast<size_t>(VAlign::Justify) + 1);

// Every Format field is joined with a 0x1F separator, so two formats share a key only when all
// fields match. The four flags run together as digits; for example, bold plus wrap gives "1001".
std::string formatKey(const Format& f) {
  std::string key = f.fontName + '\x1f' + std::to_string(f.fontSize) + '\x1f' + f.numberFormat + '\x1f';
  key += std::to_string(f.bold) + std::to_string(f.italic) + std::to_string(f.underline) +
         std::to_string(f.wrap);
  key += '\x1f' + (f.fontColor ? std::to_string(*f.fontColor) : "-");
  key += '\x1f' + (f.fillColor ? std::to_string(*f.fillColor) : "-");
  for (int v : {static_cast<int>(f.hAlign), static_cast<int>(f.vAlign), static_cast<int>(f.left),
                static_cast<int>(f.top), static_cast<int>(f.right), static_cast<int>(f.bottom)})
    key += '\x1f' + std::to_string(v);
  return key;
}

// What the whole-book writer and the streaming writer share: the workbook, its formats (one per
// distinct look) and the writing of one cell.
class BookWriter {
 public:
  BookWriter(const std::string& path, bool constantMemory) {
    lxw_workbook_options options{};
    // Constant memory: each row goes to disk once the next one starts, so an export of any size
    // keeps the same memory; rows must then come in order.
    options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
    // Null when the library cannot create the workbook, which throws before any sheet is added.
    wb_ = workbook_new_opt(path.c_str(), &options);
    if (!wb_) throw SheetError("No se pudo crear el libro", "crear libro", {path});
  }
  ~BookWriter() {
    if (wb_) workbook_close(wb_);  // only after a failure: releases what was built
  }
  BookWriter(const BookWriter&) = delete;
  BookWriter& operator=(const BookWriter&) = delete;

  lxw_worksheet* addSheet(const std::string& name) {
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
    if (!ws) throw SheetError("Nombre de hoja inválido", "nueva hoja", {name});
    return ws;
  }

  // wb_ is cleared before the result is checked, so a failed close is not closed a second time by
  // the destructor.
  void close() {
    lxw_error rc = workbook_close(wb_);
    wb_ = nullptr;
    if (rc != LXW_NO_ERROR) throw SheetError(lxw_strerror(rc), "grabar libro");
  }

  // Returns null for a default format on a non-date, which leaves the library's default. A date
  // always gets a format, with a day-first fallback. Lookups go through formats_, so
  // workbook_add_format runs once per distinct look.
  lxw_format* format(const Format& f, bool forDate) {
    if (f.isDefault() && !forDate) return nullptr;
    Format effective = f;
    if (forDate && effective.numberFormat.empty()) effective.numberFormat = "dd/mm/yyyy";
    std::string key = formatKey(effective);
    auto it = formats_.find(key);
    if (it != formats_.end()) return it->second;
    lxw_format* x = workbook_add_format(wb_);
    if (!effective.fontName.empty()) format_set_font_name(x, effective.fontName.c_str());
    if (effective.fontSize > 0) format_set_font_size(x, effective.fontSize);
    if (effective.bold) format_set_bold(x);
    if (effective.italic) format_set_italic(x);
    if (effective.underline) format_set_underline(x, LXW_UNDERLINE_SINGLE);
    if (effective.fontColor) format_set_font_color(x, static_cast<lxw_color_t>(*effective.fontColor));
    if (effective.fillColor) {
      format_set_pattern(x, LXW_PATTERN_SOLID);
      format_set_bg_color(x, static_cast<lxw_color_t>(*effective.fillColor));
    }
    if (!effective.numberFormat.empty()) format_set_num_format(x, effective.numberFormat.c_str());
    // Defaults, General horizontally and Bottom vertically, are not set.
    if (effective.hAlign != HAlign::General)
      format_set_align(x, kHAlignCodes[static_cast<size_t>(effective.hAlign)]);
    if (effective.vAlign != VAlign::Bottom)
      format_set_align(x, kVAlignCodes[static_cast<size_t>(effective.vAlign)]);
    if (effective.wrap) format_set_text_wrap(x);
    for (const auto& [side, set] :
         {std::pair{effective.left, &format_set_left}, std::pair{effective.top, &format_set_top},
          std::pair{effective.right, &format_set_right}, std::pair{effective.bottom, &format_set_bottom}})
      if (side != Border::None) set(x, kBorderCodes[static_cast<size_t>(side)]);
    formats_[key] = x;
    return x;
  }

  static void check(lxw_error rc, const std::string& sheet, int row, int col) {
    if (rc != LXW_NO_ERROR) throw SheetError(lxw_strerror(rc), "escribir celda", {sheet, cellName(row, col)});
  }

  void writeCell(lxw_worksheet* ws, const std::string& s, int row, int col, const Cell& c) {
    // Public rows and columns are 1-based; the library's are 0-based.
    lxw_row_t r = static_cast<lxw_row_t>(row - 1);
    lxw_col_t k = static_cast<lxw_col_t>(col - 1);
    const core::Value& v = c.value;
    bool isDate = v.isDate() || v.isTimestamp();
    lxw_format* fmt = format(c.format, isDate);
    if (!c.formula.empty()) {
      check(worksheet_write_formula(ws, r, k, c.formula.c_str(), fmt), s, row, col);
      return;
    }
    switch (v.type()) {
      case core::ValueType::Nil:
        // With no format, a nil writes nothing and the cell stays absent.
        if (fmt) check(worksheet_write_blank(ws, r, k, fmt), s, row, col);
        break;
      case core::ValueType::Logical:
        check(worksheet_write_boolean(ws, r, k, v.asLogical(), fmt), s, row, col);
        break;
      case core::ValueType::Number:
        // The file format keeps numbers as binary doubles; 15 significant digits survive.
        check(worksheet_write_number(ws, r, k, v.asNumber().toDouble(), fmt), s, row, col);
        break;
      case core::ValueType::Text:
        // Always a string: a text that looks like a formula or a number stays the text it is.
        check(worksheet_write_string(ws, r, k, detail::encodeCellText(v.asText()).c_str(), fmt), s, row, col);
        break;
      case core::ValueType::Date:
      case core::ValueType::Timestamp: {
        core::Timestamp ts =
            v.isDate() ? core::Timestamp(v.asDate(), std::chrono::milliseconds(0)) : v.asTimestamp();
        if (ts.isEmpty()) {
          if (fmt) check(worksheet_write_blank(ws, r, k, fmt), s, row, col);
          break;
        }
        lxw_datetime dt{};
        dt.year = ts.date().year();
        dt.month = ts.date().month();
        dt.day = ts.date().day();
        dt.hour = ts.hour();
        dt.min = ts.minute();
        // Milliseconds become a fraction of the second: 250 ms past second s gives s + 0.25.
        dt.sec = ts.second() + static_cast<double>(ts.timeOfDay().count() % 1000) / 1000.0;
        // The timestamp default is chosen here because format() only knows forDate; a date keeps
        // the dd/mm/yyyy fallback.
        if (v.isTimestamp() && c.format.numberFormat.empty()) {
          Format f = c.format;
          f.numberFormat = "dd/mm/yyyy hh:mm:ss";
          fmt = format(f, true);
        }
        check(worksheet_write_datetime(ws, r, k, &dt, fmt), s, row, col);
        break;
      }
      default:
        check(worksheet_write_string(ws, r, k, v.toDisplay().c_str(), fmt), s, row, col);
    }
  }

  // Writes the merge with empty text and the first cell's format, so fill and borders cover the
  // block. With no first cell the format is null.
  void mergeRange(lxw_worksheet* ws, const std::string& sheet, const Range& m, const Cell* first) {
    lxw_format* fmt =
        first ? format(first->format, first->value.isDate() || first->value.isTimestamp()) : nullptr;
    lxw_error rc = worksheet_merge_range(
        ws, static_cast<lxw_row_t>(m.firstRow - 1), static_cast<lxw_col_t>(m.firstCol - 1),
        static_cast<lxw_row_t>(m.lastRow - 1), static_cast<lxw_col_t>(m.lastCol - 1), "", fmt);
    if (rc != LXW_NO_ERROR)
      throw SheetError(lxw_strerror(rc), "combinar celdas", {sheet, cellName(m.firstRow, m.firstCol)});
  }

 private:
  lxw_workbook* wb_ = nullptr;
  std::map<std::string, lxw_format*> formats_;
};

void writeBook(const Workbook& book, const std::string& path) {
  if (book.sheets().empty()) throw SheetError("El libro no tiene hojas", "grabar libro");
  // Constant memory off, so cells may come in any row order and sheets one after another.
  BookWriter w(path, false);
  for (const Sheet& s : book.sheets()) {
    lxw_worksheet* ws = w.addSheet(s.name());
    for (const auto& [col, width] : s.columnWidths())
      worksheet_set_column(ws, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1), width,
                           nullptr);
    for (const auto& [row, height] : s.rowHeights())
      worksheet_set_row(ws, static_cast<lxw_row_t>(row - 1), height, nullptr);
    // find may give null when nothing sits at the range's corner; mergeRange then merges with no
    // format.
    for (const Range& m : s.merges()) w.mergeRange(ws, s.name(), m, s.find(m.firstRow, m.firstCol));
    // Cells after the merges, so that a merged block's first cell keeps its value.
    for (const auto& [pos, c] : s.cells()) w.writeCell(ws, s.name(), pos.first, pos.second, c);
    // The stored top-left cell is 1-based. Freezing at row 2, column 1 passes 1 and 0, which
    // freezes one row.
    if (s.frozen())
      worksheet_freeze_panes(ws, static_cast<lxw_row_t>(s.frozen()->first - 1),
                             static_cast<lxw_col_t>(s.frozen()->second - 1));
  }
  // Reached only when every sheet was written; a throw earlier leaves the destructor to release
  // the workbook.
  w.close();
}

// Files are written under a temporary name and renamed over the target once complete; errors of the
// file layer become the workbook's error.
void replaceBook(const std::filesystem::path& path, const std::function<void(const std::string&)>& write) {
  try {
    core::replaceFileDurably(path, [&](const std::filesystem::path& temp) { write(temp.string()); });
  } catch (const SheetError&) {
    throw;
  } catch (const core::Error& e) {
    throw SheetError("No se pudo grabar el libro: " + e.description(), "grabar libro", {path.string()});
  }
}

}  // namespace

// The public entry point; the target is replaced only through replaceFileDurably's temporary path.
void writeXlsx(const Workbook& book, const std::filesystem::path& path) {
  replaceBook(path, [&](const std::string& temp) { writeBook(book, temp); });
}

}  // namespace noravik::sheet
