#include <algorithm>

#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/expr/functions.h"
#include "printing/engine/zprint_docs.h"
#include "printing/engine/zprint_scope.h"
#include "printing/picture_fit.h"

// The page and cell output of a document print: the grids' columns laid out, the run from the header
// to the footer, the body's rows and each cell by its column's type and picture.
namespace noravik::printing {

namespace {

using core::Decimal;
using core::Value;
using engine::trimmed;

// The number that follows `token` in a picture, and the picture without both.
int takeFunction(std::string& picture, std::string_view token) {
  const size_t p = picture.find(token);
  if (p == std::string::npos) return -1;
  size_t e = p + token.size();
  int n = 0;
  while (e < picture.size() && std::isdigit(static_cast<unsigned char>(picture[e])) && n < 100000)
    n = n * 10 + (picture[e++] - '0');
  picture.erase(p, e - p);
  return n;
}

bool takeToken(std::string& picture, std::string_view token) {
  const size_t p = picture.find(token);
  if (p == std::string::npos) return false;
  picture.erase(p, token.size());
  return true;
}

// Where a cell of `width` starts: a right-aligned column ends at its position.
double cellStart(double column, double width, int align) {
  return align == 2 ? column - width : column;
}

// Characters of a picture's template (its function part, "@..." up to the first blank, left out).
long templateLength(std::string_view picture) {
  if (!picture.empty() && picture[0] == '@') {
    const size_t blank = picture.find(' ');
    picture = blank == std::string_view::npos ? std::string_view() : picture.substr(blank + 1);
  }
  return expr::charCount(picture);
}

std::string formatted(const Value& v, const std::string& picture) {
  if (trimmed(picture).empty() || trimmed(picture) == "@") {
    const Value t = foundation::ZTRANSFORM(v);
    return t.isText() ? t.asText() : t.toDisplay();
  }
  return formatToFit(v, picture);
}

// A formatted number whose decimal zeros past `keep` decimals are dropped ("@m" followed by the
// decimals to keep): 0.125 stays "0.125", 2.500000 shows "2.50".
std::string keepDecimals(std::string shown, int keep) {
  const size_t end = shown.find_last_not_of(' ') + 1;
  const size_t point = shown.rfind('.', end);
  if (end == 0 || point == std::string::npos) return shown;
  size_t last = end;
  while (last > point + 1 + static_cast<size_t>(keep) && shown[last - 1] == '0') --last;
  if (last == point + 1) last = point;
  shown.erase(last, end - last);
  return shown;
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Grid layout

void ZPrintDocs::applyGridFont(int nGrid) {
  const Grid& g = grid(nGrid);
  const std::string& font = nGrid == 1 && !cFontPartidas.empty() ? cFontPartidas : g.font;
  const std::string& style = nGrid == 1 && !cStylePartidas.empty() ? cStylePartidas : g.style;
  const double size = nGrid == 1 && nSizePartidas > 0 ? nSizePartidas : g.size;
  if (font.empty() && size <= 0 && style.empty()) return;
  DeviceFont f = currentFont();
  if (!font.empty()) f.name = font;
  if (size > 0) f = f.resized(size);
  SetFont(f);
  if (!style.empty()) SetStyle(Value(style));
}

void ZPrintDocs::Adjust(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) return;
  SetFont("Normal");
  applyGridFont(1);
  bool anyTotal = false;
  bool everyRow = false;
  for (const auto& row : g.rows) {
    double running = g.columns.front().nLeft;
    bool stopped = false;
    for (auto& c : g.columns) {
      if (c.lFix || c.cType == "T" || c.cField == "CR") continue;
      const Value v = row.isObject() ? row.asObject().get(c.cField, Value()) : Value();
      // A member the row lacks leaves this column to a later row; the columns after it are still
      // laid out on this one (a figure column must never be left without a width).
      if (v.isNil()) {
        stopped = true;
        continue;
      }
      anyTotal = anyTotal || c.lTotal;
      const double start = c.nLeft != 0 ? c.nLeft : running;
      if (v.isNumber() && c.nAlign == 0 && !c.cPicture.starts_with("@I")) c.nAlign = 2;
      if (c.cType == "R" || c.cField == "OffSet" || c.cPicture.empty()) continue;
      std::string picture = c.cPicture;
      int cut = takeFunction(picture, "@s");
      // A text wrapped within its width keeps the width the format gave it.
      if (cut == 0 && c.nWidth > 0) continue;
      if (cut < 0) cut = takeFunction(picture, "@S");
      for (const char* f : {"@I", "@D", "@C", "@p"}) takeToken(picture, f);
      takeFunction(picture, "@m");
      std::string shown;
      if (c.lBlankZero && v.isNumber() && v.asNumber().isZero()) {
        shown.assign(static_cast<size_t>(expr::charCount(picture)), ' ');
      } else {
        std::string noBlank = picture;
        takeToken(noBlank, "@z");
        shown = formatted(v, noBlank);
      }
      if (cut >= 0) {
        c.nSize = cut;
        shown = expr::leftChars(shown, cut);
      }
      if (c.nLeft == 0) c.nLeft = start;
      const double chars = std::max({c.nSize, static_cast<double>(expr::charCount(shown)),
                                     static_cast<double>(templateLength(picture))});
      c.nWidth = chars * nWidthCol;
      running = start + c.nWidth + 1;
    }
    everyRow = everyRow || stopped;
    if (!everyRow) break;
  }
  g.printTotals = anyTotal;
}

void ZPrintDocs::AdjustData(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) return;
  g.lines = 1 + static_cast<int>(std::count_if(g.columns.begin(), g.columns.end(), [](const GridColumn& c) {
              return !c.lFix && c.cField == "CR";
            }));
}
// ---------------------------------------------------------------------------------------------------
// Print run

void ZPrintDocs::Print(int nGrid) {
  if (lValDocument && NumDatas(nGrid) == 0)
    foundation::showSystemWarning("El Documento no contiene partidas.");
  for (int g = 1; g <= gridCount(); ++g) Adjust(g);
  if (nOrderDatas == 1 || nOrderDatas == 2) {
    const char* key = nOrderDatas == 1 ? "cCategoria" : "cDescrip";
    auto& rows = grid(nGrid).rows;
    auto keyOf = [&](const Value& r) {
      const Value v = r.isObject() ? r.asObject().get(key, Value()) : Value();
      return v.isText() ? v.asText() : v.toDisplay();
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Value& a, const Value& b) { return keyOf(a) < keyOf(b); });
  }
  StartPage();
  PrintTemplates();
  PrintHeader();
  PrintBody(1);
  // The footer's room is kept on its own page only: when the last line ends below where the footer
  // starts, the footer goes to a page of its own with the templates and the header.
  if (nPaperSizeType != kPaperTicket && nBottomDeparts > 0 && nYPos > nBottomDeparts) NextPage(true, true);
  PrintFooter();
  EndPage();
  ShowErrors();
}

void ZPrintDocs::PrintTemplates() {
  if (OnPrintTemplates) OnPrintTemplates(*this);
}

void ZPrintDocs::PrintHeader() {
  const bool companyName = foundation::appdataGet<bool>("EMPRESA_RepNombre", true);
  SetFont("Titulo");
  nYPos = nCompanyRow;
  if (companyName && lCompanyHeading)
    DevOut(nXOffSet, Value(foundation::appdataGet<std::string>("EMPRESA_Nombre", "")), {}, true, 6, false,
           nWidth);
  Skip(1);
  SetFont("Normal");
  if (OnPrintHeader) OnPrintHeader(*this);
}

void ZPrintDocs::PrintFooter() {
  if (OnPrintFooter) OnPrintFooter(*this);
}

void ZPrintDocs::PrintHeaders(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.headerText.empty()) return;
  if (!g.headerFont.empty()) {
    DeviceFont f = currentFont();
    f.name = g.headerFont;
    SetFont(f);
  }
  std::string t = g.headerText;
  int align = 6;
  if (t.starts_with("@I") || t.starts_with("@C") || t.starts_with("@D")) {
    align = t[1] == 'I' ? 0 : t[1] == 'D' ? 2 : 6;
    t.erase(0, 2);
  }
  DevOut(g.headerPos, Value(t), {}, true, align, false, nWidth);
  Skip(1.2);
  if (!g.headerFont.empty()) SetFont("Normal");
}

void ZPrintDocs::PrintTitles(int nGrid) {
  Grid& g = grid(nGrid);
  if (g.columns.empty()) return;
  if (g.titlesRow > 0) nYPos = g.titlesRow;
  // Outside the lines (grid 1), a column that none of the grid's rows fills has no title either: a
  // paid document's equivalence shows only in the tables whose documents carry one.
  const auto filled = [&g](const GridColumn& c) {
    if (c.cType == "T" || c.cType == "TX" || g.rows.empty()) return true;
    return std::any_of(g.rows.begin(), g.rows.end(), [&c](const Value& row) {
      return !row.isObject() || !row.asObject().get(c.cField, Value()).isNil();
    });
  };
  bool any = false;
  for (const auto& c : g.columns) {
    if (c.lFix || c.cHeader.empty()) continue;
    if (nGrid != 1 && !filled(c)) continue;
    any = true;
    double width = c.nWidth;
    if (width == 0)
      width = std::max({c.nSize, static_cast<double>(expr::charCount(c.cHeader)),
                        static_cast<double>(expr::charCount(c.cPicture))}) *
              nWidthCol;
    std::string t = c.cHeader;
    int align = 6;
    // A right-aligned column ends at its position: so does the box of its title.
    const double col = c.nAlign == 2 ? c.nLeft - width : c.nLeft;
    if (t[0] == '@') {
      const std::string f = t.substr(0, 2);
      align = f == "@I" ? 0 : f == "@D" ? 2 : 6;
      t.erase(0, std::min<size_t>(2, t.size()));
    }
    // A title wider than its column prints whole in a smaller size, inside the column.
    cellOut(col, t, align, width);
  }
  if (g.titlesRuled) {
    Line(g.ruleFrom, nYPos - 5, g.ruleTo, nYPos - 5);
    Line(g.ruleFrom, nYPos + nHeightRow + 2, g.ruleTo, nYPos + nHeightRow + 2);
  }
  if (any || g.titlesRuled) Skip(1.4);
}

void ZPrintDocs::PrintBody(int nGrid, bool skipEmpty) {
  Grid& g = grid(nGrid);
  if (g.rows.empty() || g.columns.empty()) {
    if (!skipEmpty)
      foundation::LOGDEBUG("La tabla de datos " + std::to_string(nGrid) + " no tiene renglones o columnas");
    return;
  }
  // A grid printed inside a row of grid 1 (the line's taxes) goes on with grid 1's page flow: the
  // bottom limit, the row a new page starts at and the line its cells read stay grid 1's.
  const bool nested = lDepart && nGrid != 1;
  const Value outerLine = scope_->line;
  const double outerInitRow = nInitDataRow;
  startBody(nGrid, nested);
  try {
    printBodyRows(nGrid, nested);
  } catch (const core::Error& e) {
    lKeepRow = false;
    foundation::LOGDEBUG(e.description());
    aErrors.push_back(e.description() + "\n" + lastField_ + " no Existe.");
  }
  scope_->line = outerLine;
  lDepart = nested;
  if (nested) nInitDataRow = outerInitRow;
  PrintTotals(nGrid);
}

void ZPrintDocs::startBody(int nGrid, bool nested) {
  Grid& g = grid(nGrid);
  PrintHeaders(nGrid);
  PrintTitles(nGrid);
  if (g.firstDataRow > 0) nYPos = g.firstDataRow;
  if (!nested) nInitDataRow = g.firstDataRow;
  if (nGrid == 1) {
    SetFont("Normal");
  }
  applyGridFont(nGrid);
  lDepart = nGrid == 1 || nested;
  for (auto& c : g.columns) c.nTotal = Decimal();
}

// Where a row of a body started: what takes it back when it goes to the next page.
struct ZPrintDocs::RowStart {
  size_t mark = 0;
  double top = 0;
  std::vector<Decimal> totals;
  DeviceFont font;
  bool keep = false;
};

void ZPrintDocs::printBodyRows(int nGrid, bool nested) {
  Grid& g = grid(nGrid);
  const int rowsPerPage = nPaperSizeType == kPaperTicket ? 0 : g.rowsPerPage;
  int linesOnPage = 1;
  int pagesSeen = bodyPages_;
  // Grid 1 on sheets places each row whole: a row with its taxes that does not fit above the page's
  // bottom goes to the next page, where it starts.
  const bool placeRows = nGrid == 1 && !nested && nPaperSizeType != kPaperTicket;
  // Any other grid on sheets (a receipt's paid documents, the goods of a Carta Porte) flows the same
  // way: a row that would pass the lines' bottom starts a page of its own, with the templates, the
  // header and the grid's titles, and never runs over the frame or the page number.
  const bool flowRows = nGrid != 1 && !nested && nPaperSizeType != kPaperTicket;
  bool pageHasRows = false;
  const DeviceFont bodyFont = currentFont();
  for (size_t r = 0; r < g.rows.size(); ++r) {
    const Value row = g.rows[r];
    RowStart start{pageMark(), nYPos, {}, {}, false};
    for (const auto& c : g.columns) start.totals.push_back(c.nTotal);
    start.font = currentFont();
    start.keep = lKeepRow;
    lKeepRow = placeRows || flowRows || start.keep;
    printRow(nGrid, row);
    lKeepRow = start.keep;
    if (flowRows && pageHasRows && nYPos > linesPageBottom()) rowOnNewPage(nGrid, row, start, bodyFont, false);
    // The last line goes with the totals: when it ends where the footer begins, it moves to the
    // footer's page rather than leaving the footer a page of its own.
    const bool last = r + 1 == g.rows.size();
    const bool intoFooter = last && nBottomDeparts > 0 && nYPos > nBottomDeparts;
    if (placeRows && pageHasRows && (nYPos > linesPageBottom() || intoFooter))
      rowOnNewPage(nGrid, row, start, bodyFont, true);
    pageHasRows = true;
    if (bodyPages_ != pagesSeen) {
      // The row went past the page or the grid's bottom: the count starts again on the new page.
      pagesSeen = bodyPages_;
      linesOnPage = 1;
    } else {
      ++linesOnPage;
    }
    if (!nested && rowsPerPage > 0 && linesOnPage > rowsPerPage && r + 1 < g.rows.size()) {
      turnBodyPage(nGrid, bodyFont);
      pagesSeen = bodyPages_;
      linesOnPage = 1;
      pageHasRows = false;
      if (nGrid == 1) applyGridFont(1);
    }
  }
}

void ZPrintDocs::turnBodyPage(int nGrid, const DeviceFont& bodyFont) {
  if (nGrid == 1) {
    NewBodyPage();
  } else {
    NextPage(true, true);
    PrintTitles(nGrid);
    SetFont(bodyFont);
    ++bodyPages_;
  }
  const Grid& g = grid(nGrid);
  if (g.firstDataRow > 0) nYPos = g.firstDataRow;
}

void ZPrintDocs::rowOnNewPage(int nGrid, const Value& row, const RowStart& start, const DeviceFont& bodyFont,
                              bool fromTop) {
  rollBack(start.mark);
  Grid& g = grid(nGrid);
  for (size_t i = 0; i < start.totals.size(); ++i) g.columns[i].nTotal = start.totals[i];
  if (fromTop) nYPos = start.top;
  turnBodyPage(nGrid, bodyFont);
  SetFont(start.font);
  lKeepRow = true;
  printRow(nGrid, row);
  lKeepRow = start.keep;
}

void ZPrintDocs::cellOut(double col, const std::string& shown, int align, double width) {
  // A figure (digits and their signs, no letter) no wider than as many "B" as it has characters fits
  // without measuring it; any other text is measured.
  const std::string figure = trimmed(shown);
  const bool digits = figure.find_first_not_of("0123456789.,-+$% ()") == std::string::npos;
  const bool surely = digits && static_cast<double>(expr::charCount(figure)) * nWidthCol <= width;
  const double needed = width > 0 && !surely ? TextWidth(figure) : 0;
  if (needed <= width) {
    DevOut(col, Value(shown), {}, true, align, false, width);
    return;
  }
  // Too wide for its cell: the whole figure in a smaller size.
  const DeviceFont font = currentFont();
  const DeviceFont smaller = font.resized(std::max(4.0, font.size * width / needed * 0.98));
  const double row = nHeightRow;
  SetFont(smaller);
  DevOut(col, Value(figure), {}, true, align, false, width);
  SetFont(font);
  nHeightRow = row;
}

double ZPrintDocs::linesPageBottom() const {
  const double bottom = nPageBottom > 0 ? nPageBottom : nPageHeight;
  return std::max(bottom, nBottomDeparts);
}

// Where a row being printed stands: how far it advances, its tallest wrapped text, and what it printed.
struct ZPrintDocs::RowPrint {
  double rowTop = 0;
  double advance = 1;
  double offset = 0;
  int wrapped = 1;  // rows of the row's tallest wrapped text
  bool nestedGrid = false;
  bool printed = false;
  bool emptyWrap = false;
};

void ZPrintDocs::printRow(int nGrid, const Value& row) {
  Grid& g = grid(nGrid);
  RowPrint r;
  r.rowTop = nYPos;
  scope_->line = row;
  for (auto& c : g.columns) {
    lastField_ = c.cField;
    const bool code =
        c.cField == "CR" || c.cField == "FN" || c.cField == "ST" || c.cField == "SZ" || c.cField == "LN";
    Value v;
    if (c.cType == "T") {
      v = c.cField;
    } else if (c.cType == "TX") {
      v = row.isObject() ? row.asObject().get("nImpuestos", Value()) : Value();
    } else if (!code) {
      v = row.isObject() ? row.asObject().get(c.cField, Value()) : Value();
    }
    if (!code && v.isNil()) continue;
    if (c.lFix) continue;
    const DeviceFont font = currentFont();
    const Value bold = row.isObject() ? row.asObject().get("lBold", Value()) : Value();
    if (bold.isLogical()) {
      DeviceFont f = font;
      f.bold = bold.asLogical();
      SetFont(f);
    }
    if (condition(c.bWhen)) printCell(c, v, r);
    if (bold.isLogical()) SetFont(font);
  }
  if (r.emptyWrap && !r.printed) r.advance = 0;
  const double rowEnd = r.rowTop + r.advance * nHeightRow;
  if (r.nestedGrid && nYPos > r.rowTop && nPaperSizeType != kPaperTicket) {
    // The nested grid already went below the row: the row ends where the taller of the two ends.
    if (nYPos < rowEnd) Skip((rowEnd - nYPos) / nHeightRow);
    nCurrCol = nXOffSet;
  } else {
    Skip(r.advance);
  }
}

// One column of a row: by its type or its code, a nested grid, a font change, a memo, an image, a
// framed text, a row break, a rule, a figure or a text.
void ZPrintDocs::printCell(GridColumn& c, const Value& v, RowPrint& r) {
  const double col = c.nLeft + r.offset;
  if (c.cType == "TX") {
    if (v.isNumber()) {
      // The nested grid starts under the row's last text line (a wrapped text makes it taller).
      if (r.wrapped > 1) nYPos = std::max(nYPos, r.rowTop + (r.wrapped - 1) * nHeightRow);
      PrintTaxs(v.asNumber().toInt());
      r.nestedGrid = true;
    }
  } else if (c.cField == "FN" || c.cField == "ST" || c.cField == "SZ") {
    DeviceFont f = currentFont();
    if (c.cField == "FN") f.name = c.cPicture;
    if (c.cField == "SZ") f = f.resized(Decimal::parsePrefix(c.cPicture).toDouble());
    SetFont(f);
    if (c.cField == "ST") SetStyle(Value(c.cPicture));
  } else if (c.cType == "M") {
    const std::string memo = v.isText() ? v.asText() : v.toDisplay();
    if (!trimmed(memo).empty()) {
      Skip(r.advance);
      std::string picture = c.cPicture;
      int wrap = takeFunction(picture, "@s");
      if (wrap < 0) wrap = takeFunction(picture, "@S");
      r.advance = MemoOut(col, memo, 0, 0, std::max(wrap, 1), true, true, false);
      r.printed = true;
    }
  } else if (c.cType == "I") {
    const std::string name = trimmed(v.isText() ? v.asText() : v.toDisplay());
    const auto file = fileInFolder(imagesFolder, name);
    if (!file) {
      aErrors.push_back("La imagen \"" + name + "\" no está en la carpeta de imágenes.");
    } else {
      Skip(1);
      ImgPaint(file->string(), col, nYPos, c.nAlign, c.nSize);
      nYPos -= nHeightRow;
    }
  } else if (c.cType == "R") {
    TextOut(col, v.isText() ? v.asText() : v.toDisplay(), c.nSize, nHeightRow * c.nRows, 0, true, true,
            false);
    r.printed = true;
  } else if (c.cField == "CR") {
    Skip(r.advance);
    r.advance = 1;
  } else if (c.cField == "LN") {
    Line(nXOffSet, nYPos, nWidth, nYPos);
  } else if (c.cField == "OffSet") {
    r.offset = v.isNumber() ? v.asNumber().toDouble() : 0;
  } else if (v.isNumber()) {
    printFigureCell(c, v, col, r);
  } else if (!c.cPicture.empty()) {
    printPictureCell(c, v, col, r);
  } else {
    const std::string shown = formatted(v, {});
    if (c.nRows <= 1 && c.nWidth > 0 && shown.find_first_of("\r\n") == std::string::npos) {
      // One row: a key or a name wider than its cell goes on in more lines inside it, never cut and
      // never over the next column.
      textCell(col, shown, c.nWidth, 0, r);
      nCurrCol = col + c.nWidth;
    } else {
      TextOut(col, shown, c.nWidth, nHeightRow * c.nRows, 0, false, true, false);
    }
    r.advance = std::max(r.advance, 1.3);
    r.printed = true;
  }
}

// A figure in its column's picture and alignment, added to the column's total.
void ZPrintDocs::printFigureCell(GridColumn& c, const Value& v, double col, RowPrint& r) {
  std::string picture = c.cPicture;
  int align = c.nAlign;
  if (takeToken(picture, "@I")) align = 0;
  if (takeToken(picture, "@D")) align = 2;
  if (takeToken(picture, "@C")) align = 6;
  const int decimals = takeFunction(picture, "@m");
  if (c.lTotal) c.nTotal = c.nTotal + v.asNumber();
  std::string shown = c.lBlankZero && v.asNumber().isZero()
                          ? std::string(static_cast<size_t>(templateLength(picture)), ' ')
                          : formatted(v, picture);
  if (decimals >= 0) shown = keepDecimals(shown, decimals);
  cellOut(cellStart(col, c.nWidth, align), shown, align, c.nWidth);
  nCurrCol = col + c.nWidth;
  r.advance = std::max(r.advance, 1.0);
  r.printed = true;
}

// A text in its column's picture: cut, wrapped within the column or in lines of a length, or on one
// line; a wrapped text makes the row as tall as its lines unless the picture keeps the row.
void ZPrintDocs::printPictureCell(const GridColumn& c, const Value& v, double col, RowPrint& r) {
  std::string picture = c.cPicture;
  int align = c.nAlign;
  const int wrap = takeFunction(picture, "@s");
  const int cut = takeFunction(picture, "@S");
  if (takeToken(picture, "@D")) align = 2;
  const bool keepRow = trimmed(picture) == "@p";
  if (keepRow) picture.clear();
  std::string shown = formatted(v, picture);
  if (cut >= 0) shown = expr::leftChars(shown, cut);
  if ((wrap == 0 && c.nWidth > 0) || wrap > 0) {
    if (trimmed(shown).empty()) {
      r.emptyWrap = true;
      return;
    }
    // "@s" without a number: lines within the column's width; the row grows with them.
    const int lines = wrap == 0 ? WrapOut(cellStart(col, c.nWidth, align), shown, c.nWidth, align)
                                : MemoOut(col, shown, 0, 0, wrap, true, true, false);
    if (!keepRow) r.advance = std::max(r.advance, static_cast<double>(lines));
    r.wrapped = std::max(r.wrapped, lines);
    r.printed = true;
    return;
  }
  textCell(col, shown, c.nWidth, align, r);
  nCurrCol = col + c.nWidth;
  r.advance = std::max(r.advance, 1.0);
  r.printed = true;
}

// A text in its cell: on one line when it fits; wider than the cell, in as many lines as it needs
// within the cell's width, and the row grows with them.
void ZPrintDocs::textCell(double col, const std::string& shown, double width, int align, RowPrint& r) {
  const std::string text = trimmed(shown);
  if (width <= 0 || TextWidth(text) <= width) {
    DevOut(cellStart(col, width, align), Value(shown), {}, true, align, false, width);
    return;
  }
  const int lines = WrapOut(cellStart(col, width, align), text, width, align);
  r.advance = std::max(r.advance, static_cast<double>(lines));
  r.wrapped = std::max(r.wrapped, lines);
}

int ZPrintDocs::BlockOut(double col, std::string_view text, double width, double bottom) {
  if (text.empty() || width <= 0) return 0;
  const size_t mark = pageMark();
  const int page = nPage;
  const double top = nYPos;
  const bool keep = lKeepRow;
  lKeepRow = true;
  int lines = FitOut(col, text, width, 0, "Divide");
  lKeepRow = keep;
  if (bottom > 0 && nYPos > bottom && nPage == page) {
    // It does not fit above the bottom: the whole block on a page of its own, under its header.
    rollBack(mark);
    nYPos = top;
    NextPage(true, true);
    lines = FitOut(col, text, width, 0, "Divide");
  }
  return lines;
}

void ZPrintDocs::NewBodyPage() {
  // The header and titles of the new page print outside the grid, then the grid goes on in the font
  // it had.
  const DeviceFont font = currentFont();
  const bool depart = lDepart;
  lDepart = false;
  NextPageBody();
  lDepart = depart;
  SetFont(font);
  ++bodyPages_;
}

void ZPrintDocs::PrintTotals(int nGrid) {
  Grid& g = grid(nGrid);
  if (!g.printTotals) return;
  Line(nXOffSet, nYPos, nWidth, nYPos);
  Skip(1);
  for (const auto& c : g.columns) {
    if (c.lFix || !c.lTotal) continue;
    std::string picture = c.cPicture;
    for (const char* f : {"@I", "@D", "@C"}) takeToken(picture, f);
    const int decimals = takeFunction(picture, "@m");
    std::string shown =
        c.lBlankZero && c.nTotal.isZero() ? std::string() : formatted(Value(c.nTotal), picture);
    if (decimals >= 0) shown = keepDecimals(shown, decimals);
    cellOut(cellStart(c.nLeft, c.nWidth, c.nAlign), shown, 2, c.nWidth);
  }
  Skip(1);
}

int ZPrintDocs::ticketLines() const {
  const Grid& g = grids_.front();
  return static_cast<int>(g.rows.size()) * g.lines;
}

void ZPrintDocs::onTicketPaper() {}
}  // namespace noravik::printing
