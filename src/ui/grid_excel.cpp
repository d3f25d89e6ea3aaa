/*
 * Streams a grid's rows into a one-sheet xlsx workbook: titles and headers first, then each row as
 * forEachRow hands it over, with widths gathered from the values seen and set at the end. Cell
 * formats are chosen by column type from the first row and reused for every later row.
 */
#include "ui/grid_excel.h"

#include <algorithm>

#include "foundation/jobs/background_job.h"
#include "platform/sheet/workbook.h"

namespace noravik::ui {

namespace {

constexpr uint32_t kHeaderGrey = 0xC0C0C0;

// A sheet name the file format accepts: no []:*?/\ and at most 31 characters.
std::string sheetNameOf(const std::string& alias) {
  // Example: "Ventas:Norte" becomes "Ventas_Norte"; longer names are cut after 31 bytes.
  std::string name = alias.empty() ? std::string("Exportados") : alias;
  for (char& ch : name)
    if (std::string_view("[]:*?/\\").find(ch) != std::string_view::npos) ch = '_';
  if (name.size() > 31) name.resize(31);
  return name;
}

sheet::Format dataFormat(const OutputColumn& c, bool wrap) {
  sheet::Format f;
  f.fontSize = 10;
  switch (c.type) {
    case 'N':
      f.numberFormat = "#,##0.00";
      f.hAlign = sheet::HAlign::Right;
      break;
    case 'D':
    case 'L':
      f.hAlign = sheet::HAlign::Center;
      break;
    // Only types other than N, D and L may wrap.
    default:
      f.numberFormat = "@";
      f.hAlign = sheet::HAlign::Left;
      f.wrap = wrap;
  }
  return f;
}

// The value a cell gets: memo texts lose their carriage returns (line feeds stay as line breaks).
core::Value cellValue(const core::Value& v) {
  if (!v.isText()) return v;
  const std::string& text = v.asText();
  // Example: "a\r\nb" becomes "a\nb"; a text without a carriage return is returned as it came.
  if (text.find('\r') == std::string::npos) return v;
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '\r') out += ch;
  return core::Value(out);
}

// Characters a value takes in its column, for the width.
int shownWidth(const core::Value& v) {
  if (v.isText()) {
    // Characters of the first line without its surrounding blanks (UTF-8 continuation bytes skipped).
    const std::string& t = v.asText();
    size_t end = std::min(t.find('\n'), t.size());
    size_t begin = 0;
    while (begin < end && t[begin] == ' ') ++begin;
    while (end > begin && t[end - 1] == ' ') --end;
    int count = 0;
    // Bytes of the form 10xxxxxx continue the previous character, so "Año" counts 3, not 4.
    for (size_t i = begin; i < end; ++i) count += (static_cast<unsigned char>(t[i]) & 0xC0) != 0x80;
    return count;
  }
  if (v.isNumber()) {
    const std::string digits = v.asNumber().toFixed(2);
    // The two-decimal text plus one place per four characters for separators: "1234567.89" is 10
    // long and counts 12.
    return static_cast<int>(digits.size() + digits.size() / 4);
  }
  if (v.isDate() || v.isTimestamp()) return 10;
  return 5;
}

}  // namespace

uint64_t exportGridToXlsx(GridOutput& rows, const std::filesystem::path& target,
                          const GridExcelOptions& options, foundation::JobControl* control) {
  const auto& columns = rows.columns();
  // With one column or none the titles go into single cells instead of a merge.
  const int used = std::max(1, static_cast<int>(columns.size()));
  const int64_t total = static_cast<int64_t>(rows.count());
  uint64_t written = 0;
  sheet::writeXlsxStream(target, sheetNameOf(rows.alias()), [&](sheet::StreamSheet& out) {
    sheet::Cell company{core::Value(options.company), {}, {}};
    company.format.fontSize = 14;
    company.format.bold = true;
    company.format.hAlign = sheet::HAlign::Center;
    sheet::Cell title{core::Value(options.title), {}, company.format};
    title.format.fontSize = 12;
    if (used > 1) {
      out.merge({1, 1, 1, used}, company);
      out.merge({2, 1, 2, used}, title);
    } else {
      out.write(1, 1, company);
      out.write(2, 1, title);
    }
    sheet::Format head;
    head.bold = true;
    head.hAlign = sheet::HAlign::Center;
    head.fillColor = kHeaderGrey;
    std::vector<int> widths;
    for (size_t c = 0; c < columns.size(); ++c) {
      out.write(4, static_cast<int>(c) + 1, {core::Value(columns[c].header.toStdString()), {}, head});
      widths.push_back(static_cast<int>(columns[c].header.size()));
    }
    // Rows 1 to 4 stay in view while scrolling; row 3 is left blank.
    out.freezePanes(5, 1);

    std::vector<sheet::Cell> cells(columns.size());
    bool first = true;
    forEachRow(rows, [&](const std::vector<core::Value>& row) {
      if (first) {
        // A memo whose first value holds a line break wraps its lines.
        for (size_t c = 0; c < columns.size(); ++c) {
          // Only the first row decides: a line break first seen in a later row does not make its
          // column wrap.
          const bool wrap = row[c].isText() && row[c].asText().find('\n') != std::string::npos;
          cells[c].format = dataFormat(columns[c], wrap);
        }
        first = false;
      }
      const int r = static_cast<int>(written) + 5;
      for (size_t c = 0; c < columns.size(); ++c) {
        cells[c].value = cellValue(row[c]);
        widths[c] = std::max(widths[c], shownWidth(cells[c].value));
        out.write(r, static_cast<int>(c) + 1, cells[c]);
      }
      ++written;
      // Cancellation and progress are checked every 1000 rows; the throw leaves both the writer's
      // callback and forEachRow.
      if (control && written % 1000 == 0) {
        if (control->cancelled()) throw OutputCancelled();
        control->progress(static_cast<int64_t>(written), total);
      }
    });
    // Catches a stop asked after the last thousand-row check.
    if (control && control->cancelled()) throw OutputCancelled();
    for (size_t c = 0; c < widths.size(); ++c)
      out.setColumnWidth(static_cast<int>(c) + 1, std::min(widths[c], 80) + 2);
  });
  // A last report with the final count, as the loop reports only at multiples of 1000.
  if (control) control->progress(static_cast<int64_t>(written), total);
  return written;
}

}  // namespace noravik::ui
