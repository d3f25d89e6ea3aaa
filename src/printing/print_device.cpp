/*
 * Draws a print job's text, lines, boxes, images and barcodes as operations appended to the
 * current page's display list. It keeps a cursor (nCurrCol, nYPos) that each output call reads and
 * moves. Impl::buildFonts reads four font roles from the application settings. SetFont and the
 * style calls switch the current font and recompute the row height and column width that later
 * calls use for spacing. Text calls measure with TextMetrics, ask makeRoom for vertical space
 * before they draw, and may call Skip to advance rows. Images are looked up only under the images
 * folder and cached by path, and encoded barcodes are shared through a small process-wide cache.
 */
#include "printing/print_device.h"

#include <QImage>
#include <QImageReader>
#include <QString>
#include <algorithm>
#include <cmath>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>

#include "foundation/files/atomic.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/barcode/barcode.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/print/display_list.h"
#include "platform/print/pdf_file.h"
#include "printing/picture_fit.h"
#include "printing/print_device_impl.h"
#include "ui/tprinter.h"

namespace noravik::printing {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

// Only ASCII letters are folded, so accented letters must match exactly; this is why SetFont
// accepts both "Titulo" and "Título".
bool sameName(std::string_view a, std::string_view b) {
  return core::equalsIgnoringAsciiCase(a, b);
}

// Rounds to four decimal places: 0.33333 becomes 3333 with scale 4, that is 0.3333.
core::Decimal decimalOf(double d) {
  return core::Decimal::fromParts(std::llround(d * 10000), 4);
}

// A number setting is used as it is. For a text setting, std::stod reads its leading number, so
// "12pt" gives 12. Text with no leading number, or any other type, gives nullopt.
std::optional<double> settingNumber(std::string_view name) {
  const core::Value v = appdataGet<core::Value>(name, core::Value());
  if (v.isNumber()) return v.asNumber().toDouble();
  if (v.isText()) {
    try {
      size_t used = 0;
      double d = std::stod(v.asText(), &used);
      return d;
    } catch (...) {
    }
  }
  return std::nullopt;
}

}  // namespace

// Only a text value counts; a number stored under the name gives nullopt.
std::optional<std::string> settingText(std::string_view name) {
  const core::Value v = appdataGet<core::Value>(name, core::Value());
  if (v.isText()) return v.asText();
  return std::nullopt;
}

print::Font drawnFont(const DeviceFont& font) {
  print::Font f;
  f.family = print::drawnFace(font.name);
  // A size of zero or less falls back to 10 points, and the stretch below is taken against that
  // size. The clamp keeps extremes drawable: a width of 1 against 12 points gives 25 %, not 8 %.
  f.points = font.size > 0 ? font.size : 10;
  // The width the settings give is a character width against the height: 10 over 12 draws the
  // face at 83 % of its own width ("Comprimido").
  if (font.width > 0) f.stretch = std::clamp(100.0 * font.width / f.points, 25.0, 400.0);
  f.bold = font.bold;
  f.underline = font.underline;
  return f;
}

// The column width is the width of one "B" in the current font. The row height starts from the
// line height, and the font calls scale it.
double PrintDevice::Impl::charWidth() const {
  return print::TextMetrics::width(drawnFont(current), "B");
}
double PrintDevice::Impl::charHeight() const {
  return print::TextMetrics::height(drawnFont(current));
}

// Text is placed by its top, and adding the ascent gives the baseline that TextOp takes. Nothing
// is added while no page is open or when the text is empty.
void PrintDevice::Impl::addText(double x, double top, const std::string& text, Bgr color) {
  if (!pageOpen || text.empty()) return;
  const print::Font f = drawnFont(current);
  page.ops.push_back(print::TextOp{x, top + print::TextMetrics::ascent(f), f, color, text});
}

// Text lines in the box from `left` to `left + width`, aligned as `align` says (0 left, 2 right,
// 6 centre), one line height apart from `top`.
void PrintDevice::Impl::addLines(double left, double top, double width, const std::vector<std::string>& lines,
                                 int align, Bgr color) {
  const print::Font f = drawnFont(current);
  const double lineHeight = print::TextMetrics::height(f);
  double y = top;
  for (const std::string& line : lines) {
    double x = left;
    const double w = print::TextMetrics::width(f, line);
    if (align == 2) x = left + width - w;
    // Centred text wider than its box is clamped to x = 0 so it does not start left of the page.
    // Right-aligned text (2) may still start left of `left`.
    if (align == 6) x = std::max(0.0, left + (width - w) / 2);
    addText(x, y, line, color);
    y += lineHeight;
  }
}

PrintDevice::PrintDevice() : d_(std::make_unique<Impl>()) {}
PrintDevice::~PrintDevice() = default;

// ---- fonts and colours ----

void PrintDevice::Impl::buildFonts(bool ticket) {
  // Reads "FTICKET_<key>" for a ticket and "FUENTES_<key>" otherwise. A ticket that lacks its own
  // key falls back to the FUENTES_ one, so ticket settings only need the values that differ.
  auto read = [&](std::string_view key) -> std::optional<core::Value> {
    const std::string section = ticket ? "FTICKET_" : "FUENTES_";
    const std::string name = section + std::string(key);
    if (foundation::APPDATA().has(name)) return foundation::APPDATA().get(name);
    if (ticket && foundation::APPDATA().has("FUENTES_" + std::string(key)))
      return foundation::APPDATA().get("FUENTES_" + std::string(key));
    return std::nullopt;
  };
  auto text = [&](std::string_view key, const char* fallback) {
    auto v = read(key);
    // A missing, blank or non-text value takes the fallback face.
    return v && v->isText() && !v->asText().empty() ? v->asText() : std::string(fallback);
  };
  // Numbers may also be stored as text. Zero, negative or unreadable values take the fallback, so
  // a PartAlto of "0" gives 12.
  auto number = [&](std::string_view key, double fallback) {
    auto v = read(key);
    double n = 0;
    if (v && v->isNumber()) n = v->asNumber().toDouble();
    if (v && v->isText()) {
      try {
        n = std::stod(v->asText());
      } catch (...) {
      }
    }
    return n > 0 ? n : fallback;
  };
  // Logs the message once, for the first key of the group that neither section has. The fonts are
  // still built, from the fallbacks.
  auto note = [&](std::initializer_list<std::string_view> keys, const char* message) {
    for (auto k : keys)
      if (!read(k)) {
        foundation::LOGDEBUG(message);
        return;
      }
  };
  note({"PartNombre", "PartAncho", "PartAlto"}, "No Body");
  note({"StdNombre", "StdAlto"}, "No Standar");
  note({"BldNombre", "BldAlto"}, "No Bold");
  note({"TituloNombre", "TituloAlto"}, "No Titulo");
  // With no settings at all, body is Arial 12 at width 10 and standard is Arial 10 unstretched.
  // Bold and title are bold Arial at 10 and 12 points.
  body =
      DeviceFont{text("PartNombre", "Arial"), number("PartAlto", 12), number("PartAncho", 10), false, false};
  standard =
      DeviceFont{text("StdNombre", "Arial"), number("StdAlto", 10), number("StdAncho", 0), false, false};
  bold = DeviceFont{text("BldNombre", "Arial"), number("BldAlto", 10), 0, true, false};
  title = DeviceFont{text("TituloNombre", "Arial"), number("TituloAlto", 12), 0, true, false};
  // Every build leaves the standard font current, whatever was current before.
  current = standard;
}

// Unknown role names return early and leave the font, the row height and the column width
// unchanged. A known role sets the row height to its line height plus 20 %.
void PrintDevice::SetFont(std::string_view role) {
  if (sameName(role, "Comprimido"))
    d_->current = d_->body;
  else if (sameName(role, "Normal"))
    d_->current = d_->standard;
  else if (sameName(role, "Negrita"))
    d_->current = d_->bold;
  else if (sameName(role, "Titulo") || sameName(role, "Título"))
    d_->current = d_->title;
  else
    return;
  nHeightRow = d_->charHeight() * 1.2;
  nWidthCol = d_->charWidth();
}

void PrintDevice::SetFont(const DeviceFont& font) {
  d_->current = font;
  nHeightRow = d_->charHeight() * 1.2;
  nWidthCol = d_->charWidth();
}

// Returns the style in effect before the call, with underline taking precedence over bold. A
// non-text style changes nothing and only reports. The two styles add up: "Negrita" after
// "Subrayado" keeps the underline. Any other text clears both.
std::string PrintDevice::SetStyle(const core::Value& style) {
  DeviceFont& f = d_->current;
  const std::string previous = f.underline ? "Subrayado" : f.bold ? "Negrita" : "Normal";
  if (!style.isText()) return previous;
  const std::string& s = style.asText();
  if (sameName(s, "Subrayado")) {
    f.underline = true;
  } else if (sameName(s, "Negrita")) {
    f.bold = true;
  } else {
    f.bold = false;
    f.underline = false;
  }
  nHeightRow = d_->charHeight();
  nWidthCol = d_->charWidth();
  return previous;
}

// The size of the font current at the first call is kept as the standard for the device's life. A
// later call with no size, or a size of zero or less, returns to that standard and not to the size
// before the call. Rows then get 5 % leading.
void PrintDevice::SetFontSize(std::optional<double> size) {
  if (!d_->standardSize) d_->standardSize = d_->current.size;
  d_->current = d_->current.resized(size && *size > 0 ? *size : (d_->standardSize ? *d_->standardSize : 8));
  nHeightRow = d_->charHeight() * 1.05;
  nWidthCol = d_->charWidth();
}

// An empty name gives Arial and a size of zero or less gives 12. Width 0 leaves the face at its
// own proportions.
void PrintDevice::DefineFont(std::string_view name, double size, bool bold, bool underline) {
  d_->current =
      DeviceFont{std::string(name.empty() ? "Arial" : name), size > 0 ? size : 12, 0, bold, underline};
  nHeightRow = d_->charHeight();
  nWidthCol = d_->charWidth();
}

// Only stores the settings; the current font does not change until buildFonts reads them again.
void PrintDevice::DefineFontTitle(std::string_view name, double size) {
  foundation::ZSETAPPDATA("FUENTES_TituloNombre", core::Value(name));
  foundation::ZSETAPPDATA("FUENTES_TituloAlto", core::Value(decimalOf(size)));
}

void PrintDevice::DefineFontBold(std::string_view name, double size) {
  foundation::ZSETAPPDATA("FUENTES_BldNombre", core::Value(name));
  foundation::ZSETAPPDATA("FUENTES_BldAlto", core::Value(decimalOf(size)));
}

// A width of 0 is stored as well, and drawnFont treats it as unstretched.
void PrintDevice::DefineFontStd(std::string_view name, double height, double width) {
  foundation::ZSETAPPDATA("FUENTES_StdNombre", core::Value(name));
  foundation::ZSETAPPDATA("FUENTES_StdAlto", core::Value(decimalOf(height)));
  foundation::ZSETAPPDATA("FUENTES_StdAncho", core::Value(decimalOf(width)));
}

// Takes effect once per device: after the first complete read, later calls keep that body font
// even if the settings change. If the name, width or height is missing, body stays as buildFonts
// made it and a later call tries again.
void PrintDevice::DefineFontParts() {
  if (d_->bodyDefined) return;
  auto name = settingText("FUENTES_PartNombre");
  auto width = settingNumber("FUENTES_PartAncho");
  auto height = settingNumber("FUENTES_PartAlto");
  if (!name || !width || !height) return;
  d_->body = DeviceFont{*name, *height, *width, false, false};
  d_->bodyDefined = true;
}

Bgr PrintDevice::Impl::colorOf(const core::Value& color, Bgr fallback) {
  // A number keeps only its low 24 bits as the Bgr value. Non-empty text goes through ZCOLOR. Nil,
  // empty text or any other type keeps the fallback, so callers pass nil to leave a colour as it
  // is.
  if (color.isNumber()) return static_cast<Bgr>(color.asNumber().toDouble()) & 0xFFFFFF;
  if (color.isText() && !color.asText().empty()) return static_cast<Bgr>(foundation::ZCOLOR(color.asText()));
  return fallback;
}

// Returns the previous colour so the caller can restore it later.
int PrintDevice::SetTextColor(const core::Value& color) {
  const int previous = static_cast<int>(d_->textColor);
  d_->textColor = Impl::colorOf(color, d_->textColor);
  return previous;
}

void PrintDevice::SetLineColor(const core::Value& color) {
  d_->lineColor = Impl::colorOf(color, d_->lineColor);
}

const DeviceFont& PrintDevice::currentFont() const {
  return d_->current;
}

double PrintDevice::TextWidth(std::string_view text) const {
  return print::TextMetrics::width(drawnFont(d_->current), text);
}
// ---- text ----

namespace {

// "\r\n" counts as one break and a lone "\r" or "\n" as one each, so "a\r\nb\nc" gives 3. Empty
// text gives 1.
size_t lineCount(std::string_view text) {
  size_t lines = 1;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      ++lines;
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      ++lines;
    }
  }
  return lines;
}

// Counts characters, not bytes: UTF-8 continuation bytes (10xxxxxx) are skipped, so "año" counts
// 3.
size_t longestLine(std::string_view text) {
  size_t longest = 0, current = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n') {
      current = 0;
    } else if ((c & 0xC0) != 0x80) {
      longest = std::max(longest, ++current);
    }
  }
  return longest;
}

// A text without blanks cut into pieces of `n` characters, one a line.
std::string cutIntoPieces(std::string_view text, size_t n) {
  // A width of 0 also returns the text unchanged. For example, "ABCDEFG" with n = 3 gives
  // "ABC\nDEF\nG", and the count restarts at line ends already in the text.
  if (n == 0 || text.find(' ') != std::string_view::npos) return std::string(text);
  std::string out;
  size_t chars = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\r' || c == '\n')
      chars = 0;
    else if ((c & 0xC0) != 0x80) {
      if (chars == n) {
        out += '\n';
        chars = 0;
      }
      ++chars;
    }
    out += text[i];
  }
  return out;
}

// Lines of at most `n` characters, as a memo is counted: line ends always break; a longer line breaks
// after its last blank within the limit, or at the limit when it has none.
std::vector<std::string> wrapByCharacters(std::string_view text, size_t n) {
  std::vector<std::string> lines;
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QString normal = all;
  normal.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  normal.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  // The work is done in UTF-16, so the limit counts code units and a character outside the BMP
  // counts as 2. A limit of 0 acts as 1.
  const qsizetype limit = static_cast<qsizetype>(std::max<size_t>(1, n));
  for (QString rest : normal.split(QLatin1Char('\n'))) {
    while (rest.size() > limit) {
      // Looks at limit + 1 units, so a blank just past the limit still breaks there. With limit 5,
      // "abcde fgh" cuts at 5 and gives "abcde" and "fgh", the leading blank dropped.
      qsizetype cut = rest.left(limit + 1).lastIndexOf(QLatin1Char(' '));
      // With no blank, or a blank only at the start, the cut falls hard at the limit.
      if (cut <= 0) cut = limit;
      // A cut that would split a surrogate pair moves back one unit, or forward one when it sits
      // right after the first unit.
      if (rest.at(cut - 1).isHighSurrogate()) cut += cut > 1 ? -1 : 1;  // an emoji stays whole
      lines.push_back(rest.left(cut).trimmed().toStdString());
      rest = rest.mid(cut);
      while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
    }
    lines.push_back(rest.toStdString());
  }
  return lines;
}

}  // namespace

int PrintDevice::TextOut(std::optional<double> col, std::string_view text, double width, double height,
                         double, bool, bool print, bool skip, bool newPageTemplates, bool box) {
  // Returns the rows used. Empty text gives 0, and a call with print off gives 1 without drawing
  // or moving anything.
  if (text.empty()) return 0;
  if (!print) return 1;
  d_->align = 0;
  const print::Font font = drawnFont(d_->current);
  const double lineHeight = print::TextMetrics::height(font);
  const size_t lines = lineCount(text);
  const double bWidth = print::TextMetrics::width(font, std::string(longestLine(text), 'B'));
  // The default width is the longest line measured in "B" widths plus 20 %. The default height is
  // one line height per line, and the box is never shorter than a row.
  if (width <= 0) width = bWidth * 1.2;
  if (height <= 0) height = lineHeight * static_cast<double>(lines);
  const double x = col.value_or(nCurrCol) + nXOffSet;
  const double boxHeight = std::max(height, nHeightRow);
  d_->makeRoom(*this, boxHeight, newPageTemplates);
  if (box)
    d_->page.ops.push_back(print::BoxOp{x - 1, nYPos - 2, width + 2, boxHeight + 7, 1, 5, d_->lineColor, {}});
  std::vector<std::string> wrapped = print::TextMetrics::wrap(font, text, width, true);
  // Lines past what the box holds are dropped. A box of 30 with lines of 12 holds 2, and the 1e-6
  // keeps 24/12 from rounding down to 1.
  const size_t fit = std::max<size_t>(1, static_cast<size_t>(boxHeight / lineHeight + 1e-6));
  if (wrapped.size() > fit) wrapped.resize(fit);
  d_->addLines(x, nYPos, width, wrapped, 0, d_->textColor);
  nCurrCol = x + width;
  const double drawn = lineHeight * static_cast<double>(wrapped.size());
  // The rows equal the wrapped line count over the text's own line count, rounded, with at least
  // 1. One source line wrapped to 3 gives 3; four lines drawn as four give 1.
  const int rows =
      std::max(1, static_cast<int>(std::lround(drawn / (lineHeight * static_cast<double>(lines)))));
  if (skip) Skip(rows, true, newPageTemplates);
  return rows;
}

int PrintDevice::FitOut(std::optional<double> col, std::string_view text, double width, double height,
                        std::string_view rule, double floor) {
  const std::string how = core::upperLetters(std::string(rule));
  const bool reduce = how.starts_with("REDUC"), divide = how.starts_with("DIVID");
  // Only a rule starting "REDUC" (shrink to fit) or "DIVID" (wrap onto more lines) is handled
  // here. Any other rule, or no width, goes to TextOut.
  if (width <= 0 || (!reduce && !divide)) return TextOut(col, text, width, 0, 0, false, true, false);
  if (text.empty()) return 0;
  const double x = col.value_or(nCurrCol) + nXOffSet;
  // The column moves past the box before drawing. Only the divide branch also moves nYPos; the
  // reduce branch leaves the row to the caller.
  nCurrCol = x + width;
  const DeviceFont saved = d_->current;
  const print::Font font = drawnFont(saved);
  if (divide) {
    const std::vector<std::string> lines = print::TextMetrics::wrap(font, text, width, true);
    const double lineHeight = print::TextMetrics::height(font);
    d_->makeRoom(*this, lineHeight * static_cast<double>(lines.size()), true);
    d_->addLines(x, nYPos, width, lines, 0, d_->textColor);
    nYPos += lineHeight * static_cast<double>(lines.size());
    return static_cast<int>(lines.size());
  }
  const double box = height > 0 ? height : print::TextMetrics::height(font);
  // The floor is the given one or kMinimumFitPoints, never above the font's own size. Each pass
  // tries half a point less, so 10 goes to 9.5, then 9, until the lines fit or the floor is
  // reached.
  const double least = std::min(floor > 0 ? floor : kMinimumFitPoints, saved.size);
  std::vector<std::string> lines;
  for (double size = saved.size;; size = std::max(least, size - 0.5)) {
    d_->current = saved.resized(size);
    const print::Font f = drawnFont(d_->current);
    // One line that fits needs no wrapping (the common case: a short name).
    if (print::TextMetrics::width(f, text) <= width && text.find_first_of("\r\n") == std::string_view::npos)
      lines = {std::string(text)};
    else
      lines = print::TextMetrics::wrap(f, text, width, true);
    const double lineHeight = print::TextMetrics::height(f);
    const size_t room = std::max<size_t>(1, static_cast<size_t>(box / lineHeight + 1e-6));
    if (lines.size() <= room) break;
    if (size <= least) {
      // At the floor what does not fit is left out, and the cut shows.
      lines.resize(room);
      std::string& last = lines.back();
      // Removes whole UTF-8 characters from the last kept line until that line plus "…" fits the
      // width.
      while (!last.empty() && print::TextMetrics::width(f, last + "…") > width) {
        last.pop_back();
        while (!last.empty() && (static_cast<unsigned char>(last.back()) & 0xC0) == 0x80) last.pop_back();
      }
      last += "…";
      break;
    }
  }
  d_->addLines(x, nYPos, width, lines, 0, d_->textColor);
  // The shrunk size applies only to this call; the caller's font comes back.
  d_->current = saved;
  return static_cast<int>(lines.size());
}

int PrintDevice::MemoOut(std::optional<double> col, std::string_view text, double width, double height,
                         int charsPerLine, bool, bool print, bool skip, bool newPageTemplates, bool box) {
  if (text.empty()) return 0;
  if (!print) return 1;
  const print::Font font = drawnFont(d_->current);
  const double charW = print::TextMetrics::width(font, "B");
  const double charH = print::TextMetrics::height(font);
  // The column is used as given. The wrap mode follows charsPerLine: above 1 it counts characters,
  // first cutting blank-free text into pieces; otherwise it measures within the width, which
  // defaults to the space from x to nWidth.
  const double x = col.value_or(nCurrCol);
  std::string body(text);
  size_t perLine = 0;
  if (charsPerLine > 1) {
    perLine = static_cast<size_t>(charsPerLine);
    body = cutIntoPieces(text, perLine);
    if (width <= 0) width = charW * charsPerLine * 1.2;
  } else {
    if (width <= 0) width = std::max(charW, nWidth - x);
  }
  // Counted lines when the format counts characters; otherwise lines measured within the width, so
  // that a long seal of wide letters stays inside it.
  const std::vector<std::string> lines =
      perLine > 0 ? wrapByCharacters(body, perLine) : print::TextMetrics::wrap(font, body, width, true);
  const double textHeight = charH * static_cast<double>(lines.size());
  // The room asked for is the larger of the given height and the text height, plus 20 %, and at
  // least a row. The frame drawn follows the text height only.
  const double boxHeight = std::max(std::max(height, textHeight) * 1.2, nHeightRow);
  d_->makeRoom(*this, boxHeight, newPageTemplates);
  if (box)
    d_->page.ops.push_back(
        print::BoxOp{x - 1, nYPos - 2, width + 2, textHeight + 7, 1, 5, d_->lineColor, {}});
  // Alignment comes from d_->align, which DevOut sets around its call; TextOut resets it to 0.
  d_->addLines(x, nYPos, width, lines, d_->align, d_->textColor);
  nCurrCol = x + width;
  const int count = std::max(1, static_cast<int>(lines.size()));
  if (skip) Skip(count, true, newPageTemplates);
  return count;
}

int PrintDevice::DevOut(std::optional<double> colArg, const core::Value& value, std::string_view picture,
                        bool print, int align, bool skip, double width, bool box, const core::Value& color,
                        const core::Value& backColor, std::string_view style) {
  const double col = colArg.value_or(nCurrCol);
  const Bgr savedColor = d_->textColor;
  const DeviceFont savedFont = d_->current;
  // The colour and style apply to this call only; both are restored before it returns.
  if (!color.isNil()) d_->textColor = Impl::colorOf(color, d_->textColor);
  if (!style.empty()) SetStyle(core::Value(style));
  // "@s" and a number wrap the text at that many characters.
  std::string pic(picture);
  int wrapAt = 0;
  // "@s" followed by digits is removed from the picture. For example, "@s20 @!" sets wrapAt to 20
  // and leaves the picture "@!". An "@s" with no digits stays in the picture.
  if (auto at = pic.find("@s"); at != std::string::npos) {
    size_t end = at + 2;
    while (end < pic.size() && std::isdigit(static_cast<unsigned char>(pic[end]))) ++end;
    if (end > at + 2) {
      wrapAt = std::stoi(pic.substr(at + 2, end - at - 2));
      pic.erase(at, end - at);
      while (!pic.empty() && pic.front() == ' ') pic.erase(0, 1);
    }
  }
  std::string text;
  try {
    // With no picture the default transform is used. A picture goes through formatToFit, which
    // widens a number instead of failing. Any exception falls back to the value's display form.
    if (pic.empty()) {
      const core::Value shown = foundation::ZTRANSFORM(value);
      text = shown.isText() ? shown.asText() : shown.toDisplay();
    } else {
      text = formatToFit(value, pic);
    }
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("DevOut: ") + e.what());
    text = value.toDisplay();
  }
  // Numbers are always right-aligned, whatever alignment was asked for.
  if (value.isNumber()) align = 2;
  const size_t chars = wrapAt > 0 ? static_cast<size_t>(wrapAt) : longestLine(text);
  int lines = 1;
  const double bWidth = print::TextMetrics::width(drawnFont(d_->current), "B");
  if (print) {
    if (wrapAt > 0) {
      const int savedAlign = d_->align;
      d_->align = align;
      // Wrapped text goes through MemoOut with a width of wrapAt "B" widths plus 20 %. The
      // alignment is passed to it through d_->align and restored afterwards.
      lines = MemoOut(col, text, bWidth * wrapAt * 1.2, 0, wrapAt, true, true, false, true, box);
      d_->align = savedAlign;
    } else {
      const print::Font font = drawnFont(d_->current);
      const double textWidth = print::TextMetrics::width(font, text);
      const double rowHeight = print::TextMetrics::height(font);
      if (box) {
        // A right-aligned box ends at col + width, or at col when no width is given, so it covers
        // text that ends there.
        const double left = align == 2 ? col + width - 1 - (width > 0 ? width : textWidth) : col - 1;
        d_->page.ops.push_back(print::BoxOp{
            left, nYPos - 2, (width > 0 ? width : textWidth) + 2, rowHeight + 7, 1, 5, d_->lineColor, {}});
      }
      double x = col;
      if (align == 2) x = col + width - textWidth;  // ends at the column (plus the width)
      // With a width the text is centred in col to col + width; without one it is centred on col.
      // In both cases it is clamped at 0.
      if (align == 6) x = std::max(0.0, width > 0 ? col + (width - textWidth) / 2 : col - textWidth / 2);
      if (!backColor.isNil() && d_->pageOpen)
        d_->page.ops.push_back(
            print::FillOp{x, nYPos, textWidth, rowHeight, Impl::colorOf(backColor, 0xFFFFFF)});
      d_->addText(x, nYPos, text, d_->textColor);
    }
  }
  d_->textColor = savedColor;
  if (!style.empty()) d_->current = savedFont;
  // The column advances by 90 % of the character count in "B" widths, whatever was drawn. Ten
  // characters with a "B" width of 20 move it by 180.
  nCurrCol = col + bWidth * static_cast<double>(chars) * 0.9;
  if (skip) {
    // A boxed value first moves down 7 more, matching the extra height its box was drawn with.
    if (box) nYPos += 7;
    Skip(lines, false);
  }
  return lines;
}

void PrintDevice::DevCenter(std::optional<double> col, const core::Value& value,
                            std::optional<double> width) {
  // Centres across the width from the column, which defaults to the left offset, with the width
  // defaulting to nWidth. It then skips one row.
  DevOut(col.value_or(nXOffSet), value, {}, true, 6, true, width.value_or(nWidth));
}

void PrintDevice::DocOut(double, std::string_view text, double width, bool wordWrap) {
  const print::Font font = drawnFont(d_->current);
  // The column argument is ignored: every wrapped line starts at the left offset and is followed
  // by a one-row skip.
  for (const std::string& line : print::TextMetrics::wrap(font, text, width, wordWrap)) {
    d_->addText(nXOffSet, nYPos, line, d_->textColor);
    Skip(1, false, false);
  }
}

int PrintDevice::WrapOut(double col, std::string_view text, double width, int align) {
  const print::Font font = drawnFont(d_->current);
  const std::vector<std::string> lines = print::TextMetrics::wrap(font, text, width, true);
  if (lines.empty()) return 0;
  const double height = print::TextMetrics::height(font) * static_cast<double>(lines.size());
  d_->makeRoom(*this, height, true);
  d_->addLines(col, nYPos, width, lines, align, d_->textColor);
  nCurrCol = col + width;
  // Rows are rounded up to whole row heights. Three lines of 12 with a row height of 14.4 make 36
  // / 14.4 = 2.5, so 3 rows; the 1e-6 keeps exact multiples from gaining a row.
  return std::max(1, static_cast<int>(std::ceil(height / std::max(nHeightRow, 1.0) - 1e-6)));
}

void PrintDevice::PageText(std::string_view text, double col, std::optional<double> row, int align) {
  if (row) nYPos = *row;
  // Empty text takes the default "Página {n} de {m}", and {n} is filled in at once.
  std::string t = text.empty() ? std::string("Página {n} de {m}") : std::string(text);
  for (size_t p; (p = t.find("{n}")) != std::string::npos;) t.replace(p, 3, std::to_string(nPage));
  std::string shown = t;
  const bool count = t.find("{m}") != std::string::npos;
  // Until the count is known the text holds as many digits as the page number.
  for (size_t p; (p = shown.find("{m}")) != std::string::npos;) shown.replace(p, 3, std::to_string(nPage));
  const double w = print::TextMetrics::width(drawnFont(d_->current), shown);
  const double x = align == 2 ? col - w : align == 6 ? col - w / 2 : col;
  const size_t before = d_->page.ops.size();
  d_->addText(x, nYPos, shown, d_->textColor);
  // The op's index, the text with {m} still in it, the column and the alignment are recorded so
  // the total can be written in later. They are recorded only when an op was actually added.
  if (count && d_->page.ops.size() > before) d_->countTexts.push_back({nPage, before, t, col, align});
}

void PrintDevice::PrintLine(double col, std::optional<double> row, int length) {
  if (row) nYPos = *row;
  // A negative length draws no dashes, but the row still advances.
  d_->addText(col, nYPos, std::string(static_cast<size_t>(std::max(0, length)), '-'), d_->textColor);
  Skip(1);
}

// ---- graphics ----

void PrintDevice::Line(std::optional<double> fromCol, std::optional<double> row, std::optional<double> toCol,
                       std::optional<double> toRow, double pen) {
  // The defaults run from the left offset to nWidth on the current row, so the line is horizontal.
  // A pen of zero or less becomes 1.
  if (!d_->pageOpen) return;
  const double y = row.value_or(nYPos);
  d_->page.ops.push_back(print::LineOp{fromCol.value_or(nXOffSet), y, toCol.value_or(nWidth),
                                       toRow.value_or(y), pen > 0 ? pen : 1, d_->lineColor});
}

void PrintDevice::Rectangle(double col, double row, double width, double height, double pen,
                            std::string_view fillColor) {
  if (!d_->pageOpen) return;
  // The box is filled only when a colour name is given; otherwise it is left open.
  std::optional<Bgr> fill;
  if (!fillColor.empty()) fill = static_cast<Bgr>(foundation::ZCOLOR(fillColor));
  d_->page.ops.push_back(print::BoxOp{col, row, width, height, pen > 0 ? pen : 1, 5, d_->lineColor, fill});
}

std::optional<fs::path> PrintDevice::Impl::imagePath(std::string_view name) {
  if (name.empty()) return std::nullopt;
  // Relative names resolve under DIR_IMAGENES. An absolute name is accepted only inside that
  // folder and is then made relative to it. Any "." or ".." part is refused, and the file's letter
  // case is ignored.
  const fs::path folder = foundation::localPath(appdataGet<std::string>("DIR_IMAGENES", std::string()));
  fs::path wanted = foundation::localPath(name);
  // Image names come from format files and document rows: they stay inside the images folder.
  if (wanted.is_absolute()) {
    const fs::path root = fs::weakly_canonical(folder);
    const fs::path target = fs::weakly_canonical(wanted);
    auto rel = target.lexically_relative(root);
    // With no images folder set, every absolute name is refused. An empty relative path (for
    // example, a different root) is refused too.
    if (folder.empty() || rel.empty() || *rel.begin() == "..") {
      foundation::LOGDEBUG("Imagen fuera de la carpeta de imágenes: " + std::string(name));
      return std::nullopt;
    }
    wanted = rel;
  }
  for (const auto& part : wanted)
    if (part == ".." || part == ".") {
      foundation::LOGDEBUG("Nombre de imagen no válido: " + std::string(name));
      return std::nullopt;
    }
  const fs::path found = foundation::findFileIgnoringCase(folder / wanted);
  if (!fs::is_regular_file(found)) {
    foundation::LOGDEBUG("No existe la imagen: " + found.string());
    return std::nullopt;
  }
  return found;
}

QImage PrintDevice::Impl::loadImage(std::string_view name) {
  auto path = imagePath(name);
  if (!path) return {};
  const std::string key = path->string();
  // Results are cached by resolved path for this device, failed reads included, so an unreadable
  // file is tried and logged once.
  if (auto it = images.find(key); it != images.end()) return it->second;
  QImageReader reader(QString::fromStdString(key));
  QImage image = reader.read();
  if (image.isNull()) foundation::LOGDEBUG("No se pudo leer la imagen: " + key);
  images.emplace(key, image);
  return image;
}

void PrintDevice::Impl::stampSeal(const std::string& file) {
  QImage image = loadImage(file);
  if (image.isNull()) return;
  // 80 % of the paper, centred.
  const double w = page.width * 0.8, h = page.height * 0.8;
  page.ops.push_back(print::ImageOp{(page.width - w) / 2, (page.height - h) / 2, w, h, image});
}

void PrintDevice::Impl::stampText(const std::string& text) {
  // Bold red in the page's bottom margin, below the frame and the page number's row, centred, so it
  // never covers a figure; a ticket grows by a row to hold it.
  print::Font f;
  f.bold = true;
  f.points = 11;
  const double room = page.width * 0.9;
  // Shrinks one point at a time from 11 until the text fits 90 % of the page width, stopping at 6
  // points even if it is still wider.
  for (double w = print::TextMetrics::width(f, text); w > room && f.points > 6;
       w = print::TextMetrics::width(f, text))
    f.points -= 1;
  const double w = print::TextMetrics::width(f, text);
  const double below = print::TextMetrics::ascent(f) / 2;
  // A ticket page grows by two ascents before the text is placed, so the baseline, half an ascent
  // above the bottom, lands in the new space.
  if (ticketPage) page.height += print::TextMetrics::ascent(f) * 2;
  page.ops.push_back(print::TextOp{(page.width - w) / 2, page.height - below, f, 0x0000E0, text});
}

void PrintDevice::ImgPaint(std::string_view file, double col, std::optional<double> row,
                           std::optional<double> height, std::optional<double> width, bool, bool advance,
                           bool box) {
  if (file.empty() || !d_->pageOpen) return;
  QImage image = d_->loadImage(file);
  if (image.isNull()) return;
  // A picture's own size is taken at its resolution (96 dpi when it does not say).
  const double dpmX = image.dotsPerMeterX() > 0 ? image.dotsPerMeterX() : 3780;
  const double dpmY = image.dotsPerMeterY() > 0 ? image.dotsPerMeterY() : 3780;
  // 10000 divided by dots per metre gives the size in tenths of a millimetre: 96 pixels at 3780
  // (96 dpi) come to about 254, one inch.
  const double w = width && *width > 0 ? *width : image.width() * 10000.0 / dpmX;
  const double h = height && *height > 0 ? *height : image.height() * 10000.0 / dpmY;
  if (row) nYPos = *row;
  // Only an advancing image asks for room and moves the row; otherwise it is drawn at nYPos and
  // the cursor stays.
  if (advance) d_->makeRoom(*this, h, true);
  if (box) Rectangle(col - 1, nYPos - 2, w + 2, h + 4);
  d_->page.ops.push_back(print::ImageOp{col, nYPos, w, h, image});
  if (advance) nYPos += h;
}

void PrintDevice::SheetStamp(std::string_view file) {
  if (!d_->pageOpen) return;
  QImage image = d_->loadImage(file);
  if (image.isNull()) return;
  // The image is stretched over the whole paper, including the offsets, from 1,1.
  d_->page.ops.push_back(
      print::ImageOp{1, 1, d_->paperWidth + d_->offsetLeft - 1, d_->paperHeight + d_->offsetTop - 1, image});
}

namespace {

// The code of a text, encoded once: a document printed twice (its PDF, then its paper) draws the
// same verification code again. The last few codes are kept.
std::shared_ptr<const barcode::Symbol> encodedSymbol(int kind, std::string_view text, std::string* error) {
  struct Kept {
    int kind;
    std::string text;
    std::shared_ptr<const barcode::Symbol> symbol;
  };
  static std::mutex lock;
  static std::deque<Kept> kept;
  {
    // The lock is held only while searching and inserting. Encoding runs unlocked, so two threads
    // may encode the same text and both keep it.
    std::lock_guard guard(lock);
    for (const Kept& k : kept)
      if (k.kind == kind && k.text == text) return k.symbol;
  }
  std::optional<barcode::Symbol> made = barcode::encode(kind, text, error);
  if (!made) return nullptr;
  auto symbol = std::make_shared<const barcode::Symbol>(std::move(*made));
  std::lock_guard guard(lock);
  kept.push_front({kind, std::string(text), symbol});
  // The newest code goes to the front and anything past 16 is dropped. A hit is not moved forward.
  if (kept.size() > 16) kept.pop_back();
  return symbol;
}

}  // namespace

bool PrintDevice::PrintBarCode(std::string_view text, double col, std::optional<double> row, double width,
                               double height, double, int kind) {
  // Returns false with no error when no page is open or the text is empty. An encoding failure
  // also sets lastError_.
  if (!d_->pageOpen || text.empty()) return false;
  std::string error;
  const std::shared_ptr<const barcode::Symbol> symbol = encodedSymbol(kind, text, &error);
  if (!symbol) {
    foundation::LOGDEBUG(error);
    lastError_ = error;
    return false;
  }
  const double y = row.value_or(nYPos);
  // The default width is 3 units per module. The default height is square for 2D symbols and 150
  // for linear ones.
  if (width <= 0) width = symbol->width * 3;
  if (height <= 0) height = barcode::isTwoDimensional(kind) ? width : 150;
  double sx = width / symbol->width, sy = height / symbol->height;
  double x0 = col, y0 = y;
  if (barcode::isTwoDimensional(kind)) {
    // Square modules: the smaller scale, the symbol centred in the box.
    const double s = std::min(sx, sy * symbol->width / symbol->height * symbol->height / symbol->width);
    const double fit = std::min(width / symbol->width, height / symbol->height);
    // One scale, the smaller, serves both axes, and the leftover is split on both sides. A 25×25
    // symbol in a 300×200 box gets scale 8 and moves right by (300 − 200) / 2 = 50.
    sx = sy = std::min(s, fit);
    x0 += (width - symbol->width * sx) / 2;
    y0 += (height - symbol->height * sy) / 2;
  }
  for (const auto& bar : symbol->bars)
    d_->page.ops.push_back(print::FillOp{x0 + bar.x * sx, y0 + bar.y * sy, bar.w * sx, bar.h * sy, 0});
  for (const auto& caption : symbol->captions) {
    print::Font f;
    f.family = "Liberation Sans";
    // The caption's height in units is the text's em size; points of 0.1 mm are 72 / 254.
    f.points = std::max(4.0, caption.size * sy * 72.0 / 254.0);
    const double w = print::TextMetrics::width(f, caption.text);
    // Each caption is centred on its own x, with its baseline scaled by the vertical scale.
    d_->page.ops.push_back(
        print::TextOp{x0 + caption.x * sx - w / 2, y0 + caption.baseline * sy, f, 0, caption.text});
  }
  return true;
}

}  // namespace noravik::printing
