// The streaming writer of one-sheet workbooks: cells go to an anonymous temporary file as XML as they
// come, numbers in their exact decimal text; at the end the sheet part is put together (columns and
// panes before the cells, merges after) and packed with the other parts, compressed for speed.
#include <zip.h>

#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/durable_file.h"
#include "platform/sheet/package.h"
#include "platform/sheet/workbook.h"

namespace noravik::sheet {

namespace {

// Deleter for the FILE handles used below, so that a temporary file is closed on every way out,
// including the throws; a null handle is skipped.
struct FileClose {
  void operator()(FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<FILE, FileClose>;

// Appends text with &, <, > and " replaced by their XML entities and every other byte, including
// multi-byte UTF-8, copied as is. Serves both element content and quoted attributes: formulas,
// cell text, the sheet name, font names and number-format codes.
void escapeInto(std::string& out, std::string_view text) {
  for (char ch : text) {
    switch (ch) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += ch;
    }
  }
}

// A fresh escaped copy, for strings built in one expression; for example "A&B" gives "A&amp;B".
std::string escaped(std::string_view text) {
  std::string out;
  escapeInto(out, text);
  return out;
}

// The names the file gives to borders and alignments, in the order of the enums (workbook.h); none
// for the defaults, which the file leaves out.
constexpr const char* kBorderNames[] = {nullptr,  "thin",   "medium", "thick",
                                        "dashed", "dotted", "double", "hair"};
constexpr const char* kHAlignNames[] = {nullptr, "left",    "center",          "right",
                                        "fill",  "justify", "centerContinuous"};
constexpr const char* kVAlignNames[] = {nullptr, "top", "center", "justify"};
// Each table's length is tied to the last enumerator, so an enum value added without its name
// fails to compile instead of indexing past the array.
static_assert(std::size(kBorderNames) == static_cast<size_t>(Border::Hair) + 1);
static_assert(std::size(kHAlignNames) == static_cast<size_t>(HAlign::CenterAcross) + 1);
static_assert(std::size(kVAlignNames) == static_cast<size_t>(VAlign::Justify) + 1);

// Indexed by the enum's underlying value; a null result means the default, and callers must test
// for it before use, as stylesXml does.
const char* borderName(Border b) {
  return kBorderNames[static_cast<size_t>(b)];
}
const char* hAlignName(HAlign a) {
  return kHAlignNames[static_cast<size_t>(a)];
}
const char* vAlignName(VAlign a) {
  return kVAlignNames[static_cast<size_t>(a)];
}

// Eight uppercase hex digits: an opaque alpha byte, then the low 24 bits as RGB. For example
// 0x1F4E79 gives "FF1F4E79"; any higher bits are dropped.
std::string hex(uint32_t rgb) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "FF%06X", rgb & 0xFFFFFFu);
  return buf;
}

// Up to 15 significant digits with no trailing zeros, for font sizes and column widths; for
// example 11 gives "11" and 8.43 gives "8.43".
std::string number(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// Days since 1899-12-30 as the file format counts them (the 1900 system), with the time as a fraction.
std::string serialOf(const core::Value& v) {
  // A plain date counts as midnight of its day, so dates and timestamps take one path.
  const core::Timestamp ts =
      v.isDate() ? core::Timestamp(v.asDate(), std::chrono::milliseconds(0)) : v.asTimestamp();
  // The whole-day part: the day after the base date gives 1.
  const long days = ts.date().daysSince(core::Date(1899, 12, 30));
  const long long millis = ts.timeOfDay().count();
  // At midnight the serial is the bare day count, with no fraction.
  if (millis == 0) return std::to_string(days);
  // The time is added as a fraction of the 86,400,000 ms in a day, divided to 10 places. Noon,
  // 43,200,000 ms, adds 0.5, so day N at noon prints as N.5 once normalized.
  const core::Decimal serial = core::Decimal(static_cast<long long>(days)) +
                               core::Decimal::divide(core::Decimal(millis), core::Decimal(86400000), 10);
  return serial.normalized().toString();
}

}  // namespace

// Everything a sheet gathers between fill and pack. Cells become XML at once and are spooled to an
// anonymous temporary file. Widths, pane, merges and formats stay in memory, because they are
// written before or after the cells.
struct StreamSheet::Impl {
  std::string name;
  // std::tmpfile removes the file when it is closed. It may be null, which writeXlsxStream checks
  // before any cell is written.
  FilePtr data{std::tmpfile()};
  std::string buffer;  // what goes to `data` next
  // Row of the last write; write rejects a smaller one. It is 0 before the first cell.
  int lastRow = 0;
  // Row whose <row> element is still open in buffer; 0 means none, which relies on rows being
  // 1-based.
  int openRow = 0;
  // Distinct formats in order of first use. A format's index is both the cell's s attribute and
  // its position in cellXfs. Index 0 is the default format, whose cells carry no s.
  std::vector<Format> styles{Format{}};
  // Column to width; std::map keeps the columns sorted for the <cols> element.
  std::map<int, double> widths;
  std::vector<Range> merges;
  // Top-left cell of the scrolling area as a 1-based (row, column); unset means no frozen panes.
  std::optional<std::pair<int, int>> freeze;

  // Style index of a cell. A date or timestamp without a number format gets a day-first one, so a
  // date never ends on index 0. The search is linear over the formats seen so far.
  int style(const Format& f, bool forDate, bool forTimestamp) {
    Format effective = f;
    if (forDate && effective.numberFormat.empty())
      effective.numberFormat = forTimestamp ? "dd/mm/yyyy hh:mm:ss" : "dd/mm/yyyy";
    if (effective.isDefault()) return 0;
    // A sheet uses a handful of looks: comparing them is cheaper than naming each cell's.
    for (size_t k = 1; k < styles.size(); ++k)
      if (styles[k] == effective) return static_cast<int>(k);
    // A new look takes the next index; for example, the first bold format on a sheet becomes 1.
    styles.push_back(effective);
    return static_cast<int>(styles.size()) - 1;
  }

  // Writes the buffer only once it reaches 64 KiB, or when forced, so each fwrite moves a large
  // block. A short write throws before the buffer is cleared.
  void flush(bool force) {
    if (buffer.size() < (1u << 16) && !force) return;
    if (!buffer.empty() && std::fwrite(buffer.data(), 1, buffer.size(), data.get()) != buffer.size())
      throw SheetError("No se pudo escribir el libro temporal", "escribir celda", {name});
    buffer.clear();
  }

  // Appends one cell's XML. Only the row is compared: a new row closes the open <row> and opens
  // another, so a skipped row has no element. Columns are written in the order given.
  void cell(int row, int col, const Cell& c) {
    if (row != openRow) {
      if (openRow) buffer += "</row>";
      buffer += "<row r=\"" + std::to_string(row) + "\">";
      openRow = row;
    }
    const core::Value& v = c.value;
    const bool isDate = v.isDate() || v.isTimestamp();
    // An empty date or timestamp is written like a nil value: position and style only, no serial.
    const bool emptyDate =
        (v.isDate() && v.asDate().isEmpty()) || (v.isTimestamp() && v.asTimestamp().isEmpty());
    // Computed before the branches so that formula and blank cells carry their format as well.
    const int s = style(c.format, isDate, v.isTimestamp());
    buffer += "<c r=\"" + cellName(row, col) + '"';
    if (s) buffer += " s=\"" + std::to_string(s) + '"';
    // A formula comes before the value and is written with no cached result.
    if (!c.formula.empty()) {
      buffer += "><f>";
      escapeInto(buffer, c.formula);
      buffer += "</f></c>";
    } else if (v.isNil() || emptyDate) {
      buffer += "/>";
    } else if (v.isLogical()) {
      // Booleans are written as t="b" with 1 or 0.
      buffer += v.asLogical() ? " t=\"b\"><v>1</v></c>" : " t=\"b\"><v>0</v></c>";
    } else if (v.isNumber()) {
      // The exact decimal text; readers keep 15 significant digits of it, as of any workbook's number.
      buffer += "><v>" + v.asNumber().toString() + "</v></c>";
    } else if (isDate) {
      buffer += "><v>" + serialOf(v) + "</v></c>";
    } else {
      // Always a string: a text that looks like a formula or a number stays the text it is.
      buffer += " t=\"inlineStr\"><is><t xml:space=\"preserve\">";
      // Values of any other type that reach this branch go through their display text; xml:space
      // keeps leading and trailing spaces.
      escapeInto(buffer, detail::encodeCellText(v.isText() ? v.asText() : v.toDisplay()));
      buffer += "</t></is></c>";
    }
    // Checked after each cell, so memory stays near the 64 KiB threshold plus one cell.
    flush(false);
  }

  // Builds the styles part from `styles`, one cellXfs entry per format in the same order, so a
  // cell's s index finds its entry. Fonts, fills, borders and custom number formats are
  // deduplicated by their XML text, and each xf refers to them by index.
  std::string stylesXml() const {
    // The two fixed fills, none and gray125, take indexes 0 and 1, so solid fills start at 2.
    std::vector<std::string> fonts,
        fills{"<fill><patternFill patternType=\"none\"/></fill>",
              "<fill><patternFill patternType=\"gray125\"/></fill>"},
        borders, numFmts;
    std::map<std::string, int> fontIds, fillIds, borderIds, numFmtIds;
    // Index of an XML fragment, appended the first time it is seen; two formats that differ only
    // in fill share one font index.
    auto idOf = [](std::vector<std::string>& list, std::map<std::string, int>& ids, const std::string& xml) {
      auto [it, added] = ids.emplace(xml, static_cast<int>(list.size()));
      if (added) list.push_back(xml);
      return it->second;
    };
    // Registered first so that index 0 is the plain font and the plain border. The default format
    // builds exactly these strings, so styles[0] resolves to ids 0.
    idOf(fonts, fontIds, "<font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/></font>");
    idOf(borders, borderIds, "<border><left/><right/><top/><bottom/><diagonal/></border>");
    std::string xfs;
    for (const Format& f : styles) {
      std::string font = "<font>";
      if (f.bold) font += "<b/>";
      if (f.italic) font += "<i/>";
      if (f.underline) font += "<u/>";
      // A size of zero or less falls back to 11.
      font += "<sz val=\"" + number(f.fontSize > 0 ? f.fontSize : 11) + "\"/>";
      if (f.fontColor) font += "<color rgb=\"" + hex(*f.fontColor) + "\"/>";
      font += "<name val=\"" + escaped(f.fontName.empty() ? std::string("Calibri") : f.fontName) + "\"/>";
      // The family is written only for the default font.
      if (f.fontName.empty()) font += "<family val=\"2\"/>";
      font += "</font>";
      const int fontId = idOf(fonts, fontIds, font);
      int fillId = 0;
      if (f.fillColor)
        fillId = idOf(fills, fillIds,
                      "<fill><patternFill patternType=\"solid\"><fgColor rgb=\"" + hex(*f.fillColor) +
                          "\"/><bgColor indexed=\"64\"/></patternFill></fill>");
      std::string border = "<border>";
      for (const auto& [side, b] :
           {std::pair{"left", f.left}, {"right", f.right}, {"top", f.top}, {"bottom", f.bottom}}) {
        const char* style = borderName(b);
        border +=
            style ? std::string("<") + side + " style=\"" + style + "\"><color auto=\"1\"/></" + side + ">"
                  : std::string("<") + side + "/>";
      }
      border += "<diagonal/></border>";
      const int borderId = idOf(borders, borderIds, border);
      int numFmtId = 0;
      // "@" maps to built-in number format 49, text. Any other code gets a custom id from 164
      // upward, one per distinct code: the first code is 164, the second 165.
      if (f.numberFormat == "@")
        numFmtId = 49;
      else if (!f.numberFormat.empty()) {
        auto [it, added] = numFmtIds.emplace(f.numberFormat, 164 + static_cast<int>(numFmts.size()));
        if (added)
          numFmts.push_back("<numFmt numFmtId=\"" + std::to_string(it->second) + "\" formatCode=\"" +
                            escaped(f.numberFormat) + "\"/>");
        numFmtId = it->second;
      }
      xfs += "<xf numFmtId=\"" + std::to_string(numFmtId) + "\" fontId=\"" + std::to_string(fontId) +
             "\" fillId=\"" + std::to_string(fillId) + "\" borderId=\"" + std::to_string(borderId) +
             "\" xfId=\"0\"";
      // An apply flag is set only for a non-zero id, so parts left at their defaults are not
      // marked as applied.
      if (numFmtId) xfs += " applyNumberFormat=\"1\"";
      if (fontId) xfs += " applyFont=\"1\"";
      if (fillId) xfs += " applyFill=\"1\"";
      if (borderId) xfs += " applyBorder=\"1\"";
      const char* h = hAlignName(f.hAlign);
      const char* va = vAlignName(f.vAlign);
      // The alignment child is written only when something differs from the default; otherwise the
      // xf closes itself.
      if (h || va || f.wrap) {
        xfs += " applyAlignment=\"1\"><alignment";
        if (h) xfs += std::string(" horizontal=\"") + h + '"';
        if (va) xfs += std::string(" vertical=\"") + va + '"';
        if (f.wrap) xfs += " wrapText=\"1\"";
        xfs += "/></xf>";
      } else {
        xfs += "/>";
      }
    }
    auto join = [](const std::vector<std::string>& parts) {
      std::string out;
      for (const auto& p : parts) out += p;
      return out;
    };
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<styleSheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">";
    // The numFmts element is left out when there are no custom codes.
    if (!numFmts.empty())
      xml += "<numFmts count=\"" + std::to_string(numFmts.size()) + "\">" + join(numFmts) + "</numFmts>";
    xml += "<fonts count=\"" + std::to_string(fonts.size()) + "\">" + join(fonts) + "</fonts>";
    xml += "<fills count=\"" + std::to_string(fills.size()) + "\">" + join(fills) + "</fills>";
    xml += "<borders count=\"" + std::to_string(borders.size()) + "\">" + join(borders) + "</borders>";
    xml +=
        "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
        "borderId=\"0\"/></cellStyleXfs>";
    // The count equals styles.size() because each format added exactly one xf.
    xml += "<cellXfs count=\"" + std::to_string(styles.size()) + "\">" + xfs + "</cellXfs>";
    xml += "<cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" builtinId=\"0\"/></cellStyles>";
    xml += "</styleSheet>";
    return xml;
  }

  // The sheet part: what must stand before the cells, the cells, and what must follow them.
  FilePtr sheetXml() {
    // Closes the last row and forces a flush, so the temporary file holds the whole of sheetData
    // before it is copied.
    if (openRow) buffer += "</row>";
    openRow = 0;
    flush(true);
    std::string head =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">";
    head += "<sheetViews><sheetView tabSelected=\"1\" workbookViewId=\"0\">";
    // A freeze at row 1, column 1 leaves nothing above or to the left, so no pane is written. At
    // row 2, column 3: ySplit 1, xSplit 2, pane bottomRight. At row 2, column 1: ySplit only, pane
    // bottomLeft.
    if (freeze && (freeze->first > 1 || freeze->second > 1)) {
      const int ySplit = freeze->first - 1, xSplit = freeze->second - 1;
      const char* pane = ySplit && xSplit ? "bottomRight" : (ySplit ? "bottomLeft" : "topRight");
      head += "<pane";
      if (xSplit) head += " xSplit=\"" + std::to_string(xSplit) + '"';
      if (ySplit) head += " ySplit=\"" + std::to_string(ySplit) + '"';
      head += " topLeftCell=\"" + cellName(freeze->first, freeze->second) + "\" activePane=\"" + pane +
              "\" state=\"frozen\"/><selection pane=\"" + pane + "\"/>";
    }
    head += "</sheetView></sheetViews><sheetFormatPr defaultRowHeight=\"15\"/>";
    // One <col> per column with a width, placed before sheetData.
    if (!widths.empty()) {
      head += "<cols>";
      for (const auto& [col, width] : widths)
        head += "<col min=\"" + std::to_string(col) + "\" max=\"" + std::to_string(col) + "\" width=\"" +
                number(width) + "\" customWidth=\"1\"/>";
      head += "</cols>";
    }
    head += "<sheetData>";
    // Merges follow sheetData, and the page margins close the sheet.
    std::string tail = "</sheetData>";
    if (!merges.empty()) {
      tail += "<mergeCells count=\"" + std::to_string(merges.size()) + "\">";
      for (const Range& m : merges)
        tail += "<mergeCell ref=\"" + cellName(m.firstRow, m.firstCol) + ":" +
                cellName(m.lastRow, m.lastCol) + "\"/>";
      tail += "</mergeCells>";
    }
    tail +=
        "<pageMargins left=\"0.7\" right=\"0.7\" top=\"0.75\" bottom=\"0.75\" header=\"0.3\" "
        "footer=\"0.3\"/>";
    tail += "</worksheet>";

    // A second temporary file joins the head, the spooled cells and the tail, because the zip
    // source below reads the sheet from one FILE.
    FilePtr out(std::tmpfile());
    if (!out) throw SheetError("No se pudo crear el libro temporal", "grabar libro", {name});
    // Once ok is false, every later write is skipped.
    bool ok = std::fwrite(head.data(), 1, head.size(), out.get()) == head.size();
    // The spool file is positioned at its end after writing, so it is rewound before copying.
    std::rewind(data.get());
    std::vector<char> chunk(1 << 16);
    size_t n = 0;
    while (ok && (n = std::fread(chunk.data(), 1, chunk.size(), data.get())) > 0)
      ok = std::fwrite(chunk.data(), 1, n, out.get()) == n;
    ok = ok && std::fwrite(tail.data(), 1, tail.size(), out.get()) == tail.size() &&
         std::fflush(out.get()) == 0;
    if (!ok) throw SheetError("No se pudo escribir el libro temporal", "grabar libro", {name});
    // Rewound so the archive reads from the start; the caller owns the handle.
    std::rewind(out.get());
    return out;
  }

  // Writes the package to path. The sheet is assembled first, so a spool failure throws before the
  // archive exists. The fixed parts and the styles come from `parts` in memory, without the
  // library freeing them, so `parts` must outlive zip_close, where the data is read.
  void pack(const std::string& path) {
    FilePtr sheet = sheetXml();
    const std::vector<std::pair<std::string, std::string>> parts = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" "
         "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/xl/workbook.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
         "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
         "<Override PartName=\"/xl/styles.xml\" "
         "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
         "</Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
         "Target=\"xl/workbook.xml\"/></Relationships>"},
        {"xl/workbook.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<bookViews><workbookView/></bookViews><sheets><sheet name=\"" +
             escaped(name) + "\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
        {"xl/_rels/workbook.xml.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"rId1\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
         "Target=\"worksheets/sheet1.xml\"/>"
         "<Relationship Id=\"rId2\" "
         "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles\" "
         "Target=\"styles.xml\"/></Relationships>"},
        {"xl/styles.xml", stylesXml()},
    };
    int error = 0;
    zip_t* za = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!za) throw SheetError("No se pudo crear el libro", "grabar libro", {path});
    // Reads the library's error text before zip_discard frees the archive; it always throws.
    auto fail = [&](const std::string& what) {
      const std::string reason = zip_strerror(za);
      zip_discard(za);
      throw SheetError("No se pudo grabar el libro: " + reason, what, {path});
    };
    for (const auto& [entry, bytes] : parts) {
      zip_source_t* src = zip_source_buffer(za, bytes.data(), bytes.size(), 0);
      if (!src || zip_file_add(za, entry.c_str(), src, ZIP_FL_ENC_UTF_8) < 0) {
        if (src) zip_source_free(src);
        fail(entry);
      }
    }
    zip_source_t* src = zip_source_filep(za, sheet.get(), 0, -1);
    if (!src) fail("xl/worksheets/sheet1.xml");
    sheet.release();  // the source closes it
    // On failure the source still belongs to this code and is freed here; after this point the
    // archive owns it.
    const zip_int64_t index = zip_file_add(za, "xl/worksheets/sheet1.xml", src, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
      zip_source_free(src);
      fail("xl/worksheets/sheet1.xml");
    }
    // The cells are most of the file: the fastest compression keeps an export of many rows quick.
    zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
    // Sources are read, compressed and written only here, so most I/O errors surface at this
    // point.
    if (zip_close(za) < 0) fail("grabar libro");
  }
};

StreamSheet::StreamSheet(std::unique_ptr<Impl> impl) : d_(std::move(impl)) {}
StreamSheet::~StreamSheet() = default;

const std::string& StreamSheet::name() const {
  return d_->name;
}

// The last width set for a column wins.
void StreamSheet::setColumnWidth(int col, double width) {
  d_->widths[col] = width;
}

// Rows must not decrease. An equal row is allowed, so the cells of one row may come in successive
// calls.
void StreamSheet::write(int row, int col, const Cell& cell) {
  if (row < d_->lastRow)
    throw SheetError("Las filas se escriben en orden", "escribir celda", {d_->name, cellName(row, col)});
  d_->lastRow = row;
  d_->cell(row, col, cell);
}

// The range is only recorded. Its first cell is written as an ordinary cell, so the row-order rule
// applies to range.firstRow.
void StreamSheet::merge(const Range& range, const Cell& first) {
  d_->merges.push_back(range);
  write(range.firstRow, range.firstCol, first);
}

// Only the last call counts; row and col are the 1-based top-left cell of the scrolling area.
void StreamSheet::freezePanes(int row, int col) {
  d_->freeze = std::make_pair(row, col);
}

// Runs fill against a fresh sheet, then packs the result to the temporary path given by
// replaceFileDurably.
void writeXlsxStream(const std::filesystem::path& path, const std::string& sheetName,
                     const std::function<void(StreamSheet&)>& fill) {
  try {
    core::replaceFileDurably(path, [&](const std::filesystem::path& temp) {
      auto impl = std::make_unique<StreamSheet::Impl>();
      // Checked before fill, so no cell is ever spooled to a null file.
      if (!impl->data) throw SheetError("No se pudo crear el libro temporal", "crear libro", {path.string()});
      // An empty name becomes "Hoja1".
      impl->name = sheetName.empty() ? std::string("Hoja1") : sheetName;
      // impl is moved into the sheet, so a raw pointer is kept for pack. The sheet lives until the
      // lambda ends.
      StreamSheet::Impl* d = impl.get();
      StreamSheet sheet(std::move(impl));
      fill(sheet);
      d->pack(temp.string());
    });
  } catch (const SheetError&) {
    throw;
  } catch (const core::Error& e) {
    throw SheetError("No se pudo grabar el libro: " + e.description(), "grabar libro", {path.string()});
  }
}

}  // namespace noravik::sheet
