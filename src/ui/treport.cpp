/*
 * Lays a tabular report out into pages of drawing operations, or streams the same report into a
 * workbook sheet. TReport holds the settings, columns and groups. Run builds an Engine that
 * measures the columns, splits them into blocks that fit the paper, and for each block rereads the
 * records from ReportData, drawing group headers, records, group footers and totals into pages
 * handed to a PageSink. The engine writes running totals, page numbers and column positions back
 * into TReport, where its callbacks can read them between phases. ToPdf sends the pages to a PDF
 * file; ToExcel takes the engine's workbook path and turns a cancel into false.
 */
#include "ui/treport.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <array>
#include <unordered_map>

#include "foundation/jobs/background_job.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/print/pdf_file.h"
#include "platform/sheet/workbook.h"
#include "ui/browse_common.h"
#include "ui/report_font.h"
#include "ui/tprinter.h"

namespace noravik::ui {

// Clears bits 16 to 128 (mask 240) and keeps the low bits as the data alignment; for example 34
// gives 2.
int ZALIGNMENT(int n) {
  return n & ~240;
}

// Title alignment. With none of bits 16 to 128 set, the value comes back as it is; bit 16 gives 0,
// otherwise bit 32 gives 2, otherwise 6. Example: 18 has bit 16 and gives 0 for the title, while
// ZALIGNMENT(18) gives 2 for the data.
int ZHEADALIGNMENT(int n) {
  if ((n & 240) == 0) return n;
  if (n & 16) return 0;
  if (n & 32) return 2;
  return 6;
}

std::string XLSSTR(const core::Decimal& value, std::string_view picture, std::optional<char> separator) {
  const size_t point = picture.find('.');
  const int decimals =
      point == std::string_view::npos
          ? 0
          : static_cast<int>(std::count(picture.begin() + static_cast<long>(point), picture.end(), '9'));
  std::string text = value.toFixed(decimals);
  const char sep = separator ? *separator : QLocale::system().decimalPoint().at(0).toLatin1();
  if (sep == ',' && point != std::string_view::npos)
    if (const auto dot = text.find('.'); dot != std::string::npos) text[dot] = ',';
  return text;
}

TRptLine::TRptLine(std::vector<std::function<std::string()>> lines, int align, int font)
    : aLines(std::move(lines)), nAlign(align), nFont(font) {}

// Wraps each fixed text in a block that returns it, so fixed and computed lines share one type.
TRptLine TRptLine::texts(const std::vector<std::string>& lines, int align, int font) {
  std::vector<std::function<std::string()>> blocks;
  for (const auto& l : lines) blocks.push_back([l] { return l; });
  return TRptLine(std::move(blocks), align, font);
}

std::vector<std::string> TRptLine::values() const {
  std::vector<std::string> out;
  // An empty function yields an empty text instead of being called.
  for (const auto& b : aLines) out.push_back(b ? b() : std::string());
  return out;
}

// Evaluates every block. A single empty text counts as empty.
bool TRptLine::empty() const {
  const auto v = values();
  return v.empty() || (v.size() == 1 && v[0].empty());
}

TRptColumn TRptColumn::field(std::string title, size_t index, std::string picture, bool total, int align) {
  TRptColumn c;
  c.aTitle = {std::move(title)};
  // An index past the row's end gives nil, which formatValue turns into no text.
  c.aData = {[index](const ReportRow& row) { return index < row.size() ? row[index] : core::Value(); }};
  c.aPicture = {std::move(picture)};
  c.lTotal = total;
  c.nAlign = align;
  return c;
}

// The family is passed through drawnFace before use.
print::Font reportFont(const std::string& family, double points, bool bold) {
  print::Font f;
  f.family = print::drawnFace(family);
  f.points = points;
  f.bold = bold;
  return f;
}

// The first header line is the company name from the app settings. Only spaces are trimmed, at
// both ends.
TReport::TReport() {
  std::string company = foundation::appdataGet<std::string>("EMPRESA_Nombre", "");
  const auto b = company.find_first_not_of(' ');
  const auto e = company.find_last_not_of(' ');
  company = b == std::string::npos ? std::string() : company.substr(b, e - b + 1);
  aHeader = {company};
}

// Order matters: nil, and numeric zero when asked, give blank text before any picture is applied,
// and text with no picture is returned as is. If formatting with the picture throws, the value is
// formatted again with no picture.
std::string TReport::formatValue(const core::Value& value, const std::string& picture, bool blankWhenZero) {
  if (value.isNil()) return {};
  if (blankWhenZero && value.isNumber() && value.asNumber().isZero()) return {};
  if (value.isText() && picture.empty()) return value.asText();
  try {
    return gridCellText(value, picture).toStdString();
  } catch (const std::exception&) {
    return gridCellText(value, {}).toStdString();
  }
}

// Undoes only the switch to landscape made by Engine::run, leaving a landscape the caller chose.
void TReport::restoreOrientation() {
  if (lTurnedLandscape) lLandscape = false;
  lTurnedLandscape = false;
}

namespace {

// Colour fields equal to this value get no fill.
constexpr print::Bgr kWhite = 16777215;
constexpr double kPen = 2;        // 0.2 mm
constexpr double kTopFloor = 50;  // 5 mm

// The longest start of `text` that fits `width`, whole characters only.
std::string fitted(const print::Font& font, const std::string& text, double width) {
  // Binary search over byte lengths. Each probe steps back off UTF-8 continuation bytes (10xxxxxx)
  // so that no multibyte character is split, and the final length is stepped back the same way.
  if (print::TextMetrics::width(font, text) <= width) return text;
  size_t lo = 0, hi = text.size();
  while (lo < hi) {
    size_t mid = (lo + hi + 1) / 2;
    while (mid > 0 && (static_cast<unsigned char>(text[mid]) & 0xC0) == 0x80) --mid;
    // Stepping back can bring mid down to lo, which means no longer whole-character start is left
    // to test.
    if (mid <= lo) break;
    if (print::TextMetrics::width(font, text.substr(0, mid)) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  while (lo > 0 && lo < text.size() && (static_cast<unsigned char>(text[lo]) & 0xC0) == 0x80) --lo;
  return text.substr(0, lo);
}

// Gives the day with two digits, the month's name from the table, the year, then the time as
// HH:mm:ss.
std::string dateLine() {
  static const std::array<const char*, 12> months = {"ene", "feb", "mar", "abr", "may", "jun",
                                                     "jul", "ago", "sep", "oct", "nov", "dic"};
  const QDateTime now = QDateTime::currentDateTime();
  const QDate d = now.date();
  return QStringLiteral("%1-%2-%3 %4")
      .arg(d.day(), 2, 10, QLatin1Char('0'))
      .arg(QString::fromLatin1(months[d.month() - 1]))
      .arg(d.year())
      .arg(now.time().toString(QStringLiteral("HH:mm:ss")))
      .toStdString();
}

}  // namespace

// One run of a report: the layout of each block and the page flow.
class TReport::Engine {
 public:
  // Keeps references to the report and the data, so that callbacks see the page number, totals,
  // column positions and orientation as the run updates them. The workbook export passes a null
  // sink and draws no page.
  Engine(TReport& r, ReportData& data, print::PageSink* out, foundation::JobControl* control)
      : r_(r), data_(data), out_(out), control_(control) {}

  // The order matters. Fonts come before measuring, because widths use the font's "B". Measuring
  // comes before the orientation test, which reads fullWidth. The orientation is settled before
  // the blocks, because usable depends on the paper's width.
  bool run() {
    if (r_.aColumns.empty()) return false;
    setUpFonts();
    measureColumns();
    paperW_ = r_.lLandscape ? r_.nPaperHeight : r_.nPaperWidth;
    paperH_ = r_.lLandscape ? r_.nPaperWidth : r_.nPaperHeight;
    // When all columns with their separators pass the portrait usable width, the paper is turned.
    // lTurnedLandscape lets restoreOrientation undo it later.
    if (r_.lAutoLand && !r_.lLandscape && fullWidth() > usable()) {
      r_.lLandscape = true;
      r_.lTurnedLandscape = true;
      std::swap(paperW_, paperH_);
    }
    // Blocks set by the caller are used as they are; otherwise they come from the measured widths.
    if (r_.aPages.empty()) makeBlocks();
    r_.nPage = 0;
    r_.aSummary_.clear();
    total_ = static_cast<int64_t>(data_.count());
    if (r_.OnPreInit) r_.OnPreInit(r_);
    // Starts from nCurrBlock (at least 1), so a run can begin at a later block. Each block reads
    // the data again from the top.
    for (size_t b = static_cast<size_t>(std::max(1, r_.nCurrBlock)) - 1; b < r_.aPages.size(); ++b) {
      r_.nCurrBlock = static_cast<int>(b) + 1;
      bool ended = false;
      while (!ended) {
        if (!runBlock()) return false;
        // While OnBeforeEnd answers false, the same block is printed again from its start. With no
        // callback, each block runs once.
        ended = !r_.OnBeforeEnd || r_.OnBeforeEnd(r_, r_.nCurrBlock);
      }
      if (b + 1 < r_.aPages.size() && r_.OnChangeBlock) r_.OnChangeBlock(r_);
    }
    // Summary entries are made only while block 1 runs, and the summary page is printed once, with
    // block 1's columns.
    if (r_.lPrintSummaryGroup && !r_.aSummary_.empty()) {
      r_.nCurrBlock = 1;
      layoutBlock();
      printSummaryPage();
    }
    return true;
  }

  // ---- export to a workbook ----
  bool toExcel(const std::filesystem::path& file, bool numeric) {
    // Data columns start at the sheet's column 2, and column 1 is narrowed to a spacer. Widths are
    // counted in characters, plus 2 and clamped to between 4 and 80.
    if (r_.aColumns.empty()) return false;
    setUpFonts();
    bool stopped = false;
    total_ = static_cast<int64_t>(data_.count());
    // Everything is written inside the streaming callback. A Stop thrown by exportRows leaves
    // through writeXlsxStream and is caught by ToExcel.
    sheet::writeXlsxStream(file, "Reporte", [&](sheet::StreamSheet& out) {
      SheetExport x{.out = out, .numeric = numeric, .n = r_.aColumns.size()};
      x.widths.assign(x.n + 2, 0);
      out.setColumnWidth(1, 0.5);
      exportHeadings(x);
      exportFormats(x);
      std::vector<core::Decimal> totals(x.n);
      exportRows(x, totals, stopped);
      exportTotals(x, totals);
      // Footer lines go below the totals, in column 2.
      for (const auto& f : r_.aFooter) out.write(x.row++, 2, {core::Value(f), {}, {}});
      for (size_t c = 2; c < x.widths.size(); ++c)
        out.setColumnWidth(static_cast<int>(c), std::clamp(x.widths[c] + 2, 4.0, 80.0));
    });
    return !stopped;
  }

  // Thrown only to abandon a workbook export on cancel.
  struct Stop {};

 private:
  // ---- the workbook's parts ----
  // What an export keeps while it writes: the sheet and its next row, the columns' widths and formats.
  struct SheetExport {
    sheet::StreamSheet& out;
    bool numeric;
    size_t n;  // the report's columns, written from the sheet's second column
    int row = 1;
    // Indexed by sheet column, hence sized n+2.
    std::vector<double> widths{};
    std::vector<sheet::Format> formats{};

    // Keeps the longest text seen in the column, in UTF-16 units.
    void widen(int col, const std::string& text) {
      widths[col] = std::max(widths[col], static_cast<double>(QString::fromStdString(text).size()));
    }
  };

  // Codes 2 and 6 map to right and centre; anything else, 4 included, is left.
  static sheet::HAlign hAlignOf(int align) {
    return align == 2 ? sheet::HAlign::Right : align == 6 ? sheet::HAlign::Center : sheet::HAlign::Left;
  }

  // The header and title lines across the columns, then the columns' titles and a blank row.
  void exportHeadings(SheetExport& x) {
    // Header lines are merged across columns 2 to lastCol. With a single report column there is
    // nothing to merge, so the cell is written alone.
    const int lastCol = static_cast<int>(x.n) + 1;
    auto mergedLine = [&](const std::string& text, int align, bool bold) {
      sheet::Cell cell{core::Value(text), {}, {}};
      cell.format.bold = bold;
      cell.format.hAlign = hAlignOf(align);
      if (lastCol > 2)
        x.out.merge({x.row, 2, x.row, lastCol}, cell);
      else
        x.out.write(x.row, 2, cell);
      ++x.row;
    };
    for (const auto& h : r_.aHeader) mergedLine(h, 6, false);
    // Only the first title line is bold.
    for (size_t t = 0; t < r_.aTitle.size(); ++t) mergedLine(r_.aTitle[t], 0, t == 0);
    size_t titleLines = 0;
    for (const auto& c : r_.aColumns) titleLines = std::max(titleLines, c.aTitle.size());
    sheet::Format head;
    head.bold = true;
    head.fontSize = 8;
    head.fillColor = 0xC0C0C0;
    // Columns with fewer title lines get empty cells, so the grey heading band stays even.
    for (size_t t = 0; t < titleLines; ++t) {
      for (size_t c = 0; c < x.n; ++c) {
        sheet::Cell cell{
            core::Value(t < r_.aColumns[c].aTitle.size() ? r_.aColumns[c].aTitle[t] : ""), {}, head};
        cell.format.hAlign = hAlignOf(ZHEADALIGNMENT(r_.aColumns[c].nAlign) & 6);
        x.widen(static_cast<int>(c) + 2, cell.value.asText());
        x.out.write(x.row, static_cast<int>(c) + 2, cell);
      }
      ++x.row;
    }
    ++x.row;
  }

  // Each column's alignment and, for a numeric export, its number format from its picture's decimals.
  void exportFormats(SheetExport& x) {
    x.formats.assign(x.n, {});
    for (size_t c = 0; c < x.n; ++c) {
      // Only the column's first picture counts. Its decimals set the number format, e.g. 2 gives
      // "#,##0.00" and 0 gives "#,##0".
      const std::string pic = pictureOf(r_.aColumns[c], 0);
      const int decimals = foundation::pictureDigits(foundation::parsePicture(pic).tmpl).decimals;
      x.formats[c].hAlign = hAlignOf(ZALIGNMENT(r_.aColumns[c].nAlign) & 6);
      if (x.numeric)
        x.formats[c].numberFormat = decimals > 0 ? "#,##0." + std::string(decimals, '0') : "#,##0";
    }
  }

  // A value's cell: a number as a number in a numeric export, any other value as its formatted text.
  sheet::Cell exportCell(SheetExport& x, size_t c, const core::Value& v, const std::string& picture) {
    sheet::Cell cell;
    // In a numeric export a number keeps its value and takes the column's number format, and
    // lBlankWhenZero does not apply. The width still counts the picture-formatted text.
    if (x.numeric && v.isNumber()) {
      cell.value = v;
      cell.format = x.formats[c];
      x.widen(static_cast<int>(c) + 2, formatValue(v, picture, false));
    } else {
      cell.value = core::Value(formatValue(v, picture, r_.lBlankWhenZero));
      cell.format.hAlign = x.formats[c].hAlign;
      x.widen(static_cast<int>(c) + 2, cell.value.asText());
    }
    return cell;
  }

  // The records' lines, adding up the totalled columns; a cancel stops the export (Stop).
  void exportRows(SheetExport& x, std::vector<core::Decimal>& totals, bool& stopped) {
    ReportRow record;
    uint64_t done = 0;
    data_.top();
    while (data_.next(record)) {
      // bWhile ends the scan at its first failing record; bFor only skips the record.
      if (r_.bWhile && !r_.bWhile(record)) break;
      if (r_.bFor && !r_.bFor(record)) continue;
      size_t lines = 1;
      // A record takes as many sheet rows as its tallest column has data lines. Columns with fewer
      // lines leave those cells empty.
      for (const auto& c : r_.aColumns) lines = std::max(lines, c.aData.size());
      for (size_t l = 0; l < lines; ++l) {
        for (size_t c = 0; c < x.n; ++c) {
          const auto& col = r_.aColumns[c];
          if (l >= col.aData.size()) continue;
          const core::Value v = col.aData[l] ? col.aData[l](record) : core::Value();
          // Totals are added before the nil test, so OnAddToTotal also sees nil values.
          if (col.lTotal) addTotal(col, v, totals[c]);
          if (v.isNil()) continue;
          x.out.write(x.row, static_cast<int>(c) + 2, exportCell(x, c, v, pictureOf(col, l)));
        }
        ++x.row;
      }
      // Cancel and progress are checked once every 512 records.
      if (control_ && ++done % 512 == 0) {
        if (control_->cancelled()) {
          stopped = true;
          throw Stop();
        }
        control_->progress(static_cast<int64_t>(done), total_);
      }
    }
  }

  // The grand totals' line, under its text, when a column is totalled.
  void exportTotals(SheetExport& x, const std::vector<core::Decimal>& totals) {
    // With no totalled column, no totals line is written at all.
    if (std::none_of(r_.aColumns.begin(), r_.aColumns.end(), [](const auto& c) { return c.lTotal; })) return;
    ++x.row;
    if (!r_.cGrandTotalText.empty()) {
      x.out.write(x.row, 2, {core::Value(r_.cGrandTotalText), {}, {}});
      ++x.row;
    }
    for (size_t c = 0; c < x.n; ++c) {
      if (!r_.aColumns[c].lTotal) continue;
      sheet::Cell cell = exportCell(x, c, core::Value(totals[c]), totalPicture(r_.aColumns[c]));
      cell.format.bold = true;
      x.out.write(x.row, static_cast<int>(c) + 2, cell);
    }
    ++x.row;
  }

  // ---- fonts and measures ----
  void setUpFonts() {
    // When the report sets no font, one comes from the settings, and a non-positive size becomes
    // 10. Font 2 defaults to a bold copy of font 1, so fonts 1 and 2 always exist.
    fonts_ = r_.aFonts;
    if (fonts_.empty()) {
      print::Font f;
      f.family = print::drawnFace(foundation::appdataGet<std::string>("FUENTES_StdNombre", "Arial"));
      const int size = foundation::appdataGet<int>("FUENTES_StdAlto", 10);
      f.points = size > 0 ? size : 10;
      fonts_.push_back(f);
    }
    if (fonts_.size() < 2) {
      print::Font bold = fonts_[0];
      bold.bold = true;
      fonts_.push_back(bold);
    }
  }
  // Font numbers are 1-based and clamped, so 0 picks the first font and a number too large picks
  // the last.
  const print::Font& font(int n) const {
    return fonts_[static_cast<size_t>(std::clamp(n, 1, static_cast<int>(fonts_.size()))) - 1];
  }
  double heightOf(int n) const { return print::TextMetrics::height(font(n)); }
  // The default separator is the width of "B" in font 1, and the default line height is 1.2 times
  // font 1's height.
  double sep() const { return r_.nSeparator > 0 ? r_.nSeparator : print::TextMetrics::width(font(1), "B"); }
  double lineH() const { return r_.nLineHeight > 0 ? r_.nLineHeight : heightOf(1) * 1.2; }
  // The left margin, at least 35 (3.5 mm), is kept on both sides.
  double usable() const { return paperW_ - 2 * std::max(r_.nLeftMargin, 35.0); }

  // Lines beyond the last picture reuse it.
  static std::string pictureOf(const TRptColumn& c, size_t line) {
    if (c.aPicture.empty()) return {};
    return c.aPicture[std::min(line, c.aPicture.size() - 1)];
  }
  static std::string totalPicture(const TRptColumn& c) {
    return c.cTotalPict.empty() ? pictureOf(c, 0) : c.cTotalPict;
  }

  // A column's width is nWidth when positive. Otherwise it is nSize characters, or else the
  // longest of its titles, picture templates and first-record texts (at least 1). Characters count
  // as "B" widths of the data font. Example: titles up to 8 characters and the template
  // "99,999.99" give 9 B widths. A data block that throws on the sample is ignored.
  void measureColumns() {
    widths_.clear();
    ReportRow first;
    data_.top();
    const ReportRow* sample = data_.next(first) ? &first : nullptr;
    for (auto& c : r_.aColumns) {
      double w = c.nWidth;
      if (w <= 0) {
        int size = c.nSize;
        if (size <= 0) {
          for (const auto& t : c.aTitle)
            size = std::max(size, static_cast<int>(QString::fromStdString(t).size()));
          for (const auto& p : c.aPicture) {
            const auto parsed = foundation::parsePicture(p);
            size = std::max(size, static_cast<int>(parsed.tmpl.size()));
          }
          // The first record's texts.
          for (size_t l = 0; l < c.aData.size() && sample; ++l) {
            try {
              const std::string text =
                  c.aData[l] ? formatValue(c.aData[l](*sample), pictureOf(c, l), false) : std::string();
              size = std::max(size, static_cast<int>(QString::fromStdString(text).size()));
            } catch (const std::exception&) {
            }
          }
          size = std::max(size, 1);
        }
        w = size * print::TextMetrics::width(font(c.nDataFont), "B");
      }
      widths_.push_back(w);
    }
  }
  double fullWidth() const {
    double w = 0;
    for (double x : widths_) w += x;
    return w + sep() * static_cast<double>(widths_.size() - 1);
  }

  // Columns left to right, a new block where one would pass the paper's edge; a column wider than
  // the paper is cut to it and stands alone.
  void makeBlocks() {
    // Block pairs are 1-based inclusive column numbers. Example with room 1000, sep 20 and widths
    // 400, 500, 300: x is 420 after the first column and 940 after the second, and 940+300 passes
    // 1000, so the blocks are (1,2) and (3,3).
    const double room = usable();
    size_t first = 0;
    double x = 0;
    for (size_t c = 0; c < widths_.size(); ++c) {
      if (widths_[c] > room) {
        if (c > first) r_.aPages.emplace_back(first + 1, c);
        widths_[c] = room;
        r_.aPages.emplace_back(c + 1, c + 1);
        first = c + 1;
        x = 0;
        continue;
      }
      if (c > first && x + widths_[c] > room) {
        r_.aPages.emplace_back(first + 1, c);
        first = c;
        x = 0;
      }
      x += widths_[c] + sep();
    }
    if (first < widths_.size()) r_.aPages.emplace_back(first + 1, widths_.size());
  }

  // ---- layout of the current block ----
  void layoutBlock() {
    // Clamps the block's pair to existing columns. A pair whose second number is below its first
    // gives a single column.
    const auto& [a, b] = r_.aPages[static_cast<size_t>(r_.nCurrBlock) - 1];
    first_ = static_cast<size_t>(std::max(1, a)) - 1;
    last_ = std::min(static_cast<size_t>(std::max(a, b)), r_.aColumns.size()) - 1;
    for (size_t c = first_; c <= last_; ++c) widths_[c] = std::min(widths_[c], usable());
    double width = 0;
    for (size_t c = first_; c <= last_; ++c) width += widths_[c] + (c > first_ ? sep() : 0);
    for (const auto& h : r_.aHeader) width = std::max(width, lineWidth(h, 2));
    for (const auto& t : r_.aTitle) width = std::max(width, lineWidth(t, 2));
    width_ = std::min(width, usable());
    const double margin = std::max(r_.nLeftMargin, 35.0);
    // The report is centred when narrower than the usable room, but never starts left of the
    // margin.
    left_ = std::max(margin, (paperW_ - width_) / 2);
    double x = left_;
    hasTotals_ = false;
    dataLines_ = 1;
    titleLines_ = 1;
    for (size_t c = first_; c <= last_; ++c) {
      auto& col = r_.aColumns[c];
      col.nCol = x;
      x += widths_[c] + sep();
      hasTotals_ = hasTotals_ || col.lTotal;
      dataLines_ = std::max(dataLines_, col.aData.size());
      titleLines_ = std::max(titleLines_, col.aTitle.size());
    }
    // The heading (the company's name first) starts at least 5 mm from the paper's top, whatever the
    // page setup's margin: closer, most printers cut it.
    top_ = std::max(r_.nTopMargin, kTopFloor);
    // firstRow_, where the column titles begin, lies below the date line, the header lines, the
    // title lines (font 2's height times 1.2 each) and one blank line. lastRow_ keeps room for the
    // footers and page number, and, when a column totals, a totals line plus one record's height.
    const double headerH = (static_cast<double>(r_.aHeader.size()) + (r_.lDateHeader ? 1 : 0)) * lineH();
    const double titleH = static_cast<double>(r_.aTitle.size()) * heightOf(2) * 1.2;
    firstRow_ = top_ + headerH + titleH + lineH();
    footerRow_ =
        paperH_ - std::max(r_.nBottomMargin, 35.0) - lineH() * static_cast<double>(1 + r_.aFooter.size());
    lastRow_ = footerRow_;
    if (hasTotals_) lastRow_ -= dataHeight() + lineH();
  }
  double dataHeight() const { return lineH() * static_cast<double>(dataLines_); }

  // ---- drawing ----
  void text(double x, double top, std::string s, int f, print::Bgr color = 0) {
    if (s.empty()) return;
    // Callers give a line's top, and the op takes the baseline, so the font's ascent is added.
    page_.ops.emplace_back(print::TextOp{x, top + ascent(f), font(f), color, std::move(s)});
  }
  // Widths of texts: amounts add up their characters' widths (figures and their signs have no
  // kerning); other texts, which repeat (names, branches), are remembered.
  double measure(int f, const std::string& s) {
    const size_t i = fontIndex(f);
    if (widthCache_.size() != fonts_.size()) widthCache_.assign(fonts_.size(), {});
    // Texts made only of figures, signs and spaces take the summed character widths. Cached widths
    // are dropped once a font holds over 20000 texts, which bounds the cache.
    if (s.find_first_not_of("0123456789.,-$() ") == std::string::npos) return asciiWidth(f, s);
    auto& cache = widthCache_[i];
    if (auto it = cache.find(s); it != cache.end()) return it->second;
    if (cache.size() > 20000) cache.clear();
    return cache[s] = print::TextMetrics::width(fonts_[i], s);
  }
  // The sum of the characters' own widths of a plain ASCII text (kerning only narrows a text, so it
  // fits when the sum does); a large number for any other text.
  double asciiWidth(int f, const std::string& s) {
    const size_t i = fontIndex(f);
    if (charWidths_.size() != fonts_.size()) charWidths_.assign(fonts_.size(), {});
    auto& chars = charWidths_[i];
    double sum = 0;
    for (char c : s) {
      const auto u = static_cast<unsigned char>(c);
      // 1e12 fails any width test, which sends the caller on to real measurement.
      if (u < 32 || u > 126) return 1e12;
      if (chars[u] <= 0) chars[u] = print::TextMetrics::width(fonts_[i], std::string(1, c));
      sum += chars[u];
    }
    return sum;
  }
  size_t fontIndex(int f) const {
    return static_cast<size_t>(std::clamp(f, 1, static_cast<int>(fonts_.size()))) - 1;
  }
  double ascent(int f) {
    const size_t i = static_cast<size_t>(std::clamp(f, 1, static_cast<int>(fonts_.size()))) - 1;
    if (ascents_.size() != fonts_.size()) ascents_.assign(fonts_.size(), -1);
    if (ascents_[i] < 0) ascents_[i] = print::TextMetrics::ascent(fonts_[i]);
    return ascents_[i];
  }
  // `s` in the box from x of width w, aligned (0 left, 2 right, 6 centre), cut to fit.
  void boxText(double x, double w, double top, const std::string& s, int f, int align, print::Bgr color = 0) {
    if (s.empty()) return;
    // A left-aligned text that surely fits needs no measure.
    if ((align & 6) == 0 && asciiWidth(f, s) <= w) {
      text(x, top, s, f, color);
      return;
    }
    double tw = measure(f, s);
    std::string shown = tw <= w ? s : fitted(font(f), s, w);
    if (shown.size() != s.size()) tw = print::TextMetrics::width(font(f), shown);
    double at = x;
    if ((align & 6) == 6)
      at = x + (w - tw) / 2;
    else if (align & 2)
      at = x + w - tw;
    text(at, top, std::move(shown), f, color);
  }
  void line(double x1, double y1, double x2, double y2, print::Bgr color = 0) {
    page_.ops.emplace_back(print::LineOp{x1, y1, x2, y2, kPen, color});
  }
  void fill(double x, double y, double w, double h, print::Bgr color) {
    if (h > 0 && w > 0) page_.ops.emplace_back(print::FillOp{x, y, w, h, color});
  }
  // A header, title or footer line: "left||right" spreads over the report's width.
  void printLine(double top, const std::string& s, int f, int align) {
    // The part before "||" is left-aligned and the part after it right-aligned across the report's
    // width; the given alignment then plays no part.
    const auto bar = s.find("||");
    if (bar != std::string::npos) {
      boxText(left_, width_, top, s.substr(0, bar), f, 0);
      boxText(left_, width_, top, s.substr(bar + 2), f, 2);
      return;
    }
    boxText(left_, width_, top, s, f, align);
  }
  // A line's width; the parts of a "left||right" line keep two separators between them.
  double lineWidth(const std::string& s, int f) const {
    const auto bar = s.find("||");
    if (bar == std::string::npos) return print::TextMetrics::width(font(f), s);
    return print::TextMetrics::width(font(f), s.substr(0, bar)) + 2 * sep() +
           print::TextMetrics::width(font(f), s.substr(bar + 2));
  }
  // The label of a totals line, left of the block's first totalling column (cut to the room there,
  // left out when that column is the block's first).
  void labelBeforeTotals(const std::string& label, int f) {
    // The room runs from the report's left edge to one separator before the block's first
    // totalling column. With no totalling column, the label gets the whole width.
    size_t c = first_;
    while (c <= last_ && !r_.aColumns[c].lTotal) ++c;
    const double room = c > last_ ? width_ : r_.aColumns[c].nCol - left_ - sep();
    if (room > 0) boxText(left_, room, row_, label, f, 0);
  }
  // The grid's edges sit half a separator outside the first and last columns.
  double reportLeft() const { return left_ - sep() / 2; }
  double reportRight() const { return r_.aColumns[last_].nCol + widths_[last_] + sep() / 2; }

  // ---- pages ----
  void startPage() {
    // Resets the block's page totals and redraws the full heading on every page: date (right),
    // headers (centred, font 2), titles (left), the title fills, then the ruled column-title band.
    // Column backgrounds are filled down to lastRow_ up front, and endPage paints the unused part
    // white.
    page_ = print::Page{paperW_, paperH_, {}};
    // The reserve follows the largest page so far, plus 16.
    page_.ops.reserve(opsPerPage_);
    ++r_.nPage;
    for (size_t c = first_; c <= last_; ++c) r_.aColumns[c].nPageTotal = core::Decimal();
    double y = top_;
    if (r_.lDateHeader) {
      printLine(y, dateLine(), 1, 2);
      y += lineH();
    }
    for (const auto& h : r_.aHeader) {
      printLine(y, h, 2, 6);
      y += lineH();
    }
    for (const auto& t : r_.aTitle) {
      printLine(y, t, 2, 0);
      y += heightOf(2) * 1.2;
    }
    const double titleH = lineH() * static_cast<double>(titleLines_);
    // The title fill reaches a sixth of a line past the titles, down to the rule drawn below them.
    for (size_t c = first_; c <= last_; ++c)
      if (r_.aColumns[c].nClrTitleBack != kWhite)
        fill(r_.aColumns[c].nCol, firstRow_, widths_[c], titleH + lineH() / 6, r_.aColumns[c].nClrTitleBack);
    row_ = firstRow_;
    line(reportLeft(), row_, reportRight(), row_);
    for (size_t t = 0; t < titleLines_; ++t) {
      for (size_t c = first_; c <= last_; ++c) {
        const auto& col = r_.aColumns[c];
        if (t < col.aTitle.size())
          boxText(col.nCol, widths_[c], row_, col.aTitle[t], col.nTitleFont, ZHEADALIGNMENT(col.nAlign),
                  col.nClrTitle);
      }
      row_ += lineH();
    }
    row_ += lineH() / 6;
    line(reportLeft(), row_, reportRight(), row_);
    row_ += lineH() / 6;
    firstDataRow_ = row_;
    // needRoom never breaks a page that has no record yet, so an oversized record is drawn anyway
    // instead of opening page after page.
    firstOnPage_ = true;
    for (size_t c = first_; c <= last_; ++c)
      if (r_.aColumns[c].nClrBack != kWhite)
        fill(r_.aColumns[c].nCol, firstDataRow_, widths_[c], lastRow_ - firstDataRow_,
             r_.aColumns[c].nClrBack);
  }

  void endPage(bool finished) {
    for (size_t c = first_; c <= last_; ++c)
      if (r_.aColumns[c].nClrBack != kWhite)
        fill(r_.aColumns[c].nCol, row_, widths_[c], lastRow_ - row_, kWhite);
    // dataEnd is taken before the totals, so the grid frame stops above the totals line.
    const double dataEnd = row_;
    printTotals(finished);
    // Grid styles 1 and 3 draw the outer frame and the column dividers, from the title band's top
    // down to the last data row.
    if (r_.nGridStyle == 1 || r_.nGridStyle == 3) {
      const double from = firstRow_;
      line(reportLeft(), dataEnd, reportRight(), dataEnd, r_.nClrGrid);
      line(reportLeft(), from, reportLeft(), dataEnd, r_.nClrGrid);
      line(reportRight(), from, reportRight(), dataEnd, r_.nClrGrid);
      for (size_t c = first_ + 1; c <= last_; ++c) {
        const double x = r_.aColumns[c].nCol - sep() / 2;
        line(x, from, x, dataEnd, r_.nClrGrid);
      }
    }
    double y = footerRow_;
    for (const auto& f : r_.aFooter) {
      printLine(y, f, 1, 6);
      y += lineH();
    }
    // The page number is always printed, after the footers.
    printLine(y, "Pág.: " + std::to_string(r_.nPage), 1, 6);
    // Remembers the busiest page so that the next page reserves enough ops.
    opsPerPage_ = std::max(opsPerPage_, page_.ops.size() + 16);
    out_->addPage(std::move(page_));
    page_ = print::Page{};
    if (control_)
      control_->progress(static_cast<int64_t>(done_), total_, "Página " + std::to_string(r_.nPage));
  }

  void newPage() {
    endPage(false);
    startPage();
  }

  void printTotals(bool finished) {
    // Nothing is printed on the summary page or when no column in the block totals. At an ordinary
    // break the page total prints only with lPageTotal; at the block's end the grand total prints
    // only with lGrandTotal. So a block's last page shows the grand total and not its own page
    // total.
    if (summaryMode_ || !hasTotals_ || (!r_.lPageTotal && !finished) || (finished && !r_.lGrandTotal)) return;
    line(reportLeft(), row_, reportRight(), row_);
    row_ += lineH() / 6;
    labelBeforeTotals(finished ? r_.cGrandTotalText : r_.cPageTotalText, 1);
    for (size_t c = first_; c <= last_; ++c) {
      const auto& col = r_.aColumns[c];
      if (!col.lTotal) continue;
      boxText(col.nCol, widths_[c], row_,
              formatValue(core::Value(finished ? col.nTotal : col.nPageTotal), totalPicture(col), false),
              col.nDataFont, ZALIGNMENT(col.nAlign) == 0 ? 2 : ZALIGNMENT(col.nAlign));
    }
    row_ += lineH();
  }

  // Room for `height` more, or a new page.
  void needRoom(double height) {
    if (!firstOnPage_ && row_ + height > lastRow_) newPage();
  }

  void horzLine() { line(reportLeft(), row_, reportRight(), row_); }
  void gridLine() { line(reportLeft(), row_, reportRight(), row_, r_.nClrGrid); }

  // ---- records ----
  void addTotal(const TRptColumn& col, const core::Value& value, core::Decimal& to) const {
    // OnAddToTotal may replace the value, and a result that is not a number adds nothing.
    core::Value v = value;
    if (col.OnAddToTotal) v = col.OnAddToTotal(v);
    if (v.isNumber()) to += v.asNumber();
  }

  // The record's texts are settled first, so that a multi-line column's lines set the row's height.
  void printRecord(const ReportRow& record) {
    // Each column's lines stack from the record's top, and a data block that throws leaves its
    // line blank but keeps its height. With lMultiLine, text is split on '\n' (a trailing '\r'
    // dropped), one line per part. The record's height is its tallest column, at least dataHeight.
    // Example: with lineH 40 and two data lines, the height is 80; a three-part address in one
    // column makes it 120.
    struct Shown {
      size_t column;
      double top;
      std::string text;
    };
    std::vector<Shown> shown;
    std::vector<core::Decimal> adds(r_.aColumns.size());
    double height = dataHeight();
    for (size_t c = first_; c <= last_; ++c) {
      auto& col = r_.aColumns[c];
      double top = 0;
      for (size_t l = 0; l < col.aData.size() && l < dataLines_; ++l) {
        core::Value v;
        try {
          v = col.aData[l] ? col.aData[l](record) : core::Value();
        } catch (const std::exception&) {
          top += lineH();
          continue;
        }
        if (col.lTotal) addTotal(col, v, adds[c]);
        std::string text = formatValue(v, pictureOf(col, l), r_.lBlankWhenZero);
        if (col.lMultiLine && text.find('\n') != std::string::npos) {
          size_t from = 0;
          while (from <= text.size()) {
            size_t end = std::min(text.find('\n', from), text.size());
            std::string part = text.substr(from, end - from);
            if (!part.empty() && part.back() == '\r') part.pop_back();
            shown.push_back({c, top, part});
            top += lineH();
            from = end + 1;
          }
        } else {
          shown.push_back({c, top, std::move(text)});
          top += lineH();
        }
      }
      height = std::max(height, top);
    }
    // A record that starts a new page counts on that page.
    needRoom(height);
    // The amounts were kept aside while formatting, because needRoom may call endPage, which
    // prints the page total. Adding them only now keeps the finished page's total free of this
    // record.
    for (size_t c = first_; c <= last_; ++c) {
      if (!r_.aColumns[c].lTotal) continue;
      r_.aColumns[c].nTotal += adds[c];
      r_.aColumns[c].nPageTotal += adds[c];
      // Group totals are indexed by column number and get the same amounts.
      for (auto& g : r_.aGroups) g.aTotals[c] += adds[c];
    }
    for (const auto& s : shown) {
      const auto& col = r_.aColumns[s.column];
      boxText(col.nCol, widths_[s.column], row_ + s.top, s.text, col.nDataFont, ZALIGNMENT(col.nAlign),
              col.nClrData);
    }
    row_ += height;
    firstOnPage_ = false;
    // Grid styles above 1 rule a line under each record.
    if (r_.nGridStyle > 1) gridLine();
  }

  // ---- groups ----
  void startGroup(size_t n) {
    // The header text is built from the group's new key. While summaries are on, an entry is added
    // only in block 1. summaryAt_ counts header starts within the block, so the k-th start in any
    // block maps to the k-th entry made in block 1.
    auto& g = r_.aGroups[n];
    g.lNeedStart = false;
    g.cHeaderValue = g.bHeader ? g.bHeader(g.xValue) : std::string();
    if (g.bHeader && r_.lPrintSummaryGroup) {
      if (r_.nCurrBlock == 1) r_.aSummary_.push_back({g.cHeaderValue, g.cHeaderValue, {}});
      summaryOf_[n] = summaryAt_++;
    }
    if (!g.bHeader) return;
    const double h = heightOf(g.nFontHeader) * g.nHeaderHeightLine * 1.2;
    // Asks room for the header plus one record, so a header is not left alone at a page's foot.
    needRoom(h + dataHeight());
    // The caption stays inside the grid: a longer one is cut at its right edge.
    boxText(left_, reportRight() - left_, row_, g.cHeaderValue, g.nFontHeader, 0);
    row_ += h;
  }

  void endGroup(size_t n) {
    auto& g = r_.aGroups[n];
    const bool hasFooter = static_cast<bool>(g.bFooter);
    // The footer takes the footer font's height times nFooterHeightLine times 1.2, plus half a
    // line. With lTotal the footer text is the label left of the totals; otherwise it is drawn at
    // the left edge.
    if (hasFooter || g.lTotal) {
      const double h = heightOf(g.nFontFooter) * g.nFooterHeightLine * 1.2 + lineH() / 2;
      needRoom(h);
      if (!firstOnPage_) line(reportLeft(), row_, reportRight(), row_);
      row_ += lineH() / 6;
      g.cFooterValue = hasFooter ? g.bFooter(g.xValue) : std::string();
      if (g.lTotal)
        labelBeforeTotals(g.cFooterValue, g.nFontFooter);
      else
        text(left_, row_, g.cFooterValue, g.nFontFooter);
      if (g.lTotal)
        for (size_t c = first_; c <= last_; ++c) {
          const auto& col = r_.aColumns[c];
          if (!col.lTotal) continue;
          boxText(col.nCol, widths_[c], row_,
                  formatValue(core::Value(g.aTotals[c]), totalPicture(col), false), g.nFontFooter,
                  ZALIGNMENT(col.nAlign) == 0 ? 2 : ZALIGNMENT(col.nAlign));
        }
      row_ += h - lineH() / 6;
    }
    // Groups without a header keep index -1 (the largest size_t), which fails the bound test.
    if (r_.lPrintSummaryGroup && summaryOf_[n] < r_.aSummary_.size()) {
      auto& entry = r_.aSummary_[summaryOf_[n]];
      entry.aTotals.resize(r_.aColumns.size());
      for (size_t c = first_; c <= last_; ++c) entry.aTotals[c] = g.aTotals[c];
    }
    if (r_.nGridStyle > 1 && !firstOnPage_) gridLine();
    // With lEject the group ends its page, unless that page has no record yet.
    if (g.lEject && !firstOnPage_) newPage();
    // Totals and the counter are cleared for the group's next key.
    std::fill(g.aTotals.begin(), g.aTotals.end(), core::Decimal());
    g.nCounter = 0;
    g.lNeedStart = true;
  }

  // ---- one block ----
  bool runBlock() {
    // Grand totals, group totals and the summary mapping are reset for each block, because each
    // block scans every record again.
    layoutBlock();
    for (size_t c = first_; c <= last_; ++c) r_.aColumns[c].nTotal = core::Decimal();
    for (auto& g : r_.aGroups) {
      g.aTotals.assign(r_.aColumns.size(), core::Decimal());
      g.nCounter = 0;
      g.lNeedStart = true;
      g.xValue = core::Value();
    }
    summaryOf_.assign(r_.aGroups.size(), static_cast<size_t>(-1));
    summaryAt_ = 0;
    startPage();
    ReportRow record;
    data_.top();
    bool any = false;
    while (data_.next(record)) {
      if (r_.bWhile && !r_.bWhile(record)) break;
      if (r_.bFor && !r_.bFor(record)) continue;
      // The outermost group whose key changed ends with every group inside it (innermost first).
      size_t changed = r_.aGroups.size();
      // Compares each group's key with the previous record's key and keeps the first group,
      // outermost first, that differs. Example with groups region and city: a region change ends
      // city and then region, even when city's key is the same; a change of city alone ends only
      // city.
      for (size_t g = 0; g < r_.aGroups.size(); ++g) {
        const core::Value key = r_.aGroups[g].bGroup ? r_.aGroups[g].bGroup(record) : core::Value();
        if (any && changed == r_.aGroups.size() && !(key == r_.aGroups[g].xValue)) changed = g;
        keys_.resize(r_.aGroups.size());
        keys_[g] = key;
      }
      if (any && changed < r_.aGroups.size())
        for (size_t g = r_.aGroups.size(); g-- > changed;) endGroup(g);
      // Every group that was ended, or has not started yet, starts again with its new key.
      for (size_t g = 0; g < r_.aGroups.size(); ++g) {
        r_.aGroups[g].xValue = keys_[g];
        if (r_.aGroups[g].lNeedStart) startGroup(g);
      }
      any = true;
      printRecord(record);
      for (auto& g : r_.aGroups) ++g.nCounter;
      ++done_;
      // Progress is reported, and cancel checked, every 64 records. A cancel returns without
      // ending the current page.
      if (control_ && done_ % 64 == 0) {
        if (control_->cancelled()) return false;
        control_->progress(static_cast<int64_t>(done_), total_, "Página " + std::to_string(r_.nPage));
      }
    }
    // Closes the open groups, innermost first. nCounter above 0 means the group has printed
    // records since it started.
    for (size_t g = r_.aGroups.size(); g-- > 0;)
      if (r_.aGroups[g].nCounter > 0) endGroup(g);
    endPage(true);
    return true;
  }

  // ---- summary page ----
  void printSummaryPage() {
    // Lists each summary entry's caption and the totals of block 1's totalling columns, in
    // nFontSummary, 1.5 lines per entry. summaryMode_ keeps printTotals from adding page or grand
    // totals.
    summaryMode_ = true;
    startPage();
    const double h = lineH() * 1.5;
    for (const auto& entry : r_.aSummary_) {
      needRoom(h);
      text(left_, row_, entry.cHeader, r_.nFontSummary);
      for (size_t c = first_; c <= last_; ++c) {
        const auto& col = r_.aColumns[c];
        if (!col.lTotal || c >= entry.aTotals.size()) continue;
        boxText(col.nCol, widths_[c], row_,
                formatValue(core::Value(entry.aTotals[c]), totalPicture(col), false), r_.nFontSummary,
                ZALIGNMENT(col.nAlign) == 0 ? 2 : ZALIGNMENT(col.nAlign));
      }
      row_ += h;
      firstOnPage_ = false;
      // An entry whose group never ended has no totals and gets no rule.
      if (!entry.aTotals.empty()) horzLine();
    }
    endPage(true);
    summaryMode_ = false;
  }

  TReport& r_;
  ReportData& data_;
  print::PageSink* out_;
  foundation::JobControl* control_;
  std::vector<print::Font> fonts_;
  // Per-font caches, indexed by font number minus one: ascents (-1 until measured), text widths,
  // and ASCII character widths (0 until measured).
  std::vector<double> ascents_;
  std::vector<std::unordered_map<std::string, double>> widthCache_;
  std::vector<std::array<double, 256>> charWidths_;
  // Indexed by column number across all blocks, so layoutBlock can narrow widths in place.
  std::vector<double> widths_;
  std::vector<core::Value> keys_;
  std::vector<size_t> summaryOf_;
  size_t summaryAt_ = 0;
  print::Page page_;
  double paperW_ = 0, paperH_ = 0, left_ = 0, width_ = 0, top_ = 0;
  double firstRow_ = 0, firstDataRow_ = 0, lastRow_ = 0, footerRow_ = 0, row_ = 0;
  size_t first_ = 0, last_ = 0, dataLines_ = 1, titleLines_ = 1;
  bool hasTotals_ = false, firstOnPage_ = true, summaryMode_ = false;
  uint64_t done_ = 0;
  int64_t total_ = 0;
  size_t opsPerPage_ = 256;
};

// run leaves nCurrBlock at the last block it reached. Setting it back to 1 makes the next run
// start at the first block unless a caller changes it.
bool TReport::Run(ReportData& data, print::PageSink& out, foundation::JobControl* control) {
  Engine engine(*this, data, &out, control);
  const bool done = engine.run();
  nCurrBlock = 1;
  return done;
}

// The pages go straight into the PDF writer. finish is called only when the run succeeds.
bool TReport::ToPdf(ReportData& data, const std::filesystem::path& file, foundation::JobControl* control) {
  print::PdfFile pdf(file, TPrinter::pdfOptions(cName));
  if (!Run(data, pdf, control)) return false;
  pdf.finish();
  return true;
}

// The engine gets a null page sink, since the workbook path draws no page. A cancel arrives as
// Stop and becomes false.
bool TReport::ToExcel(ReportData& data, const std::filesystem::path& file, bool lNumeric,
                      foundation::JobControl* control) {
  Engine engine(*this, data, nullptr, control);
  try {
    return engine.toExcel(file, lNumeric);
  } catch (const Engine::Stop&) {
    return false;
  }
}

}  // namespace noravik::ui
