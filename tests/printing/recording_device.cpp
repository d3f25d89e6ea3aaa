// A drawing object that records what the engine asks of it. Rows advance by a fixed text height
// (40) and characters are 20 wide, so layouts are exact numbers.
#include "recording_device.h"

#include <cmath>
#include <cstdio>

namespace noravik::printing {

// Each call appends one line to calls; font holds only the DeviceFont given to SetFont, and pages
// counts StartPage calls.
struct PrintDevice::Impl {
  std::vector<std::string> calls;
  DeviceFont font;
  int pages = 0;
};

namespace {

std::string n(double d) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", std::round(d * 10) / 10);
  return buf;
}
// An absent position prints as "-", so a recorded line keeps the same number of fields either way.
std::string n(std::optional<double> d) {
  return d ? n(*d) : std::string("-");
}
// Text values are recorded as they are; every other value goes through its display form.
std::string shown(const core::Value& v) {
  return v.isText() ? v.asText() : v.toDisplay();
}

}  // namespace

// These metrics are fixed so recorded positions can be checked exactly: one row is 40 units and
// one character 20, on a 2159 by 2794 page.
PrintDevice::PrintDevice() : d_(std::make_unique<Impl>()) {
  nHeightRow = 40;
  nWidthCol = 20;
  nWidth = 2159;
  nPageHeight = 2794;
}
PrintDevice::~PrintDevice() = default;

// The copies argument is not used. Only the ticket paper type triggers onTicketPaper.
PrintDevice& PrintDevice::Begin(std::optional<int> copies) {
  d_->calls.push_back("Begin");
  if (nPaperSizeType == kPaperTicket) onTicketPaper();
  return *this;
}
// Bumps the device's own counter and the engine-visible nPage together. The "page" marker is what
// pageCalls splits on.
void PrintDevice::StartPage() {
  ++d_->pages;
  ++nPage;
  d_->calls.push_back("page");
}
void PrintDevice::EndPage() {
  d_->calls.push_back("EndPage");
}
// The current page is closed before the next one starts. nYPos is reset to 100 before the
// templates and header draw, so they start at the same row on every page.
void PrintDevice::NextPage(bool templates, bool header) {
  EndPage();
  StartPage();
  nYPos = 100;
  if (templates) PrintTemplates();
  if (header) PrintHeader();
}
// After the titles, the row jumps to nInitDataRow only when it is positive. Otherwise the body
// continues wherever the titles left nYPos.
void PrintDevice::NextPageBody() {
  EndPage();
  StartPage();
  nYPos = 100;
  PrintTemplates();
  PrintHeader();
  PrintTitles(1);
  if (nInitDataRow > 0) nYPos = nInitDataRow;
}
void PrintDevice::End() {
  d_->calls.push_back("End");
}
// Rows may be fractional: Skip(1.5) adds 60.
void PrintDevice::Skip(double rows, bool, bool) {
  nYPos += nHeightRow * rows;
}
void PrintDevice::SkipLine(double units) {
  nYPos += units;
}
void PrintDevice::SetPaperSize(std::string_view name) {
  d_->calls.push_back("SetPaperSize " + std::string(name));
}
// Always reports a width of 800, with the current row as height.
std::pair<double, double> PrintDevice::SetTicketPage() const {
  return {800, nYPos};
}

// The line records the row before any skip, so a following call shows the row 40 lower. The later
// value and text arguments are ignored, and the result is always 1.
int PrintDevice::DevOut(std::optional<double> col, const core::Value& value, std::string_view picture,
                        bool print, int align, bool skip, double width, bool box, const core::Value&,
                        const core::Value&, std::string_view) {
  d_->calls.push_back("DevOut " + n(col) + " " + n(nYPos) + " a" + std::to_string(align) + " w" + n(width) +
                      " |" + shown(value) + "|");
  if (skip) Skip(1);
  return 1;
}
// Unlike DevOut, this always moves down one row.
void PrintDevice::DevCenter(std::optional<double> col, const core::Value& value,
                            std::optional<double> width) {
  d_->calls.push_back("DevCenter " + n(col) + " " + n(nYPos) + " |" + shown(value) + "|");
  Skip(1);
}
int PrintDevice::TextOut(std::optional<double> col, std::string_view text, double width, double height,
                         double, bool, bool, bool skip, bool, bool) {
  d_->calls.push_back("TextOut " + n(col) + " " + n(nYPos) + " w" + n(width) + " |" + std::string(text) +
                      "|");
  if (skip) Skip(1);
  return 1;
}
// With no rule or no positive width, this records a TextOut line with height 0 instead. Neither
// branch moves nYPos.
int PrintDevice::FitOut(std::optional<double> col, std::string_view text, double width, double height,
                        std::string_view rule, double) {
  if (rule.empty() || width <= 0) return TextOut(col, text, width, 0, 0, false, true, false);
  d_->calls.push_back("FitOut " + n(col) + " " + n(nYPos) + " w" + n(width) + " h" + n(height) + " " +
                      std::string(rule) + " |" + std::string(text) + "|");
  return 1;
}
// The line count is the text's bytes divided by charsPerLine, rounded up, and never below 1. For
// example, 45 bytes at 20 per line gives (45+19)/20 = 3, and empty text still gives 1.
int PrintDevice::MemoOut(std::optional<double> col, std::string_view text, double, double, int charsPerLine,
                         bool, bool, bool skip, bool, bool) {
  const int lines =
      std::max<int>(1, static_cast<int>((text.size() + charsPerLine - 1) / std::max(charsPerLine, 1)));
  d_->calls.push_back("MemoOut " + n(col) + " " + n(nYPos) + " c" + std::to_string(charsPerLine) + " l" +
                      std::to_string(lines) + " |" + std::string(text) + "|");
  if (skip) Skip(lines);
  return lines;
}
void PrintDevice::DocOut(double col, std::string_view text, double, bool) {
  d_->calls.push_back("DocOut |" + std::string(text) + "|");
}
// Example: a width of 130 holds 6 characters, so 13 bytes take 3 lines. Empty text gives 0 lines,
// and nYPos is left unchanged.
int PrintDevice::WrapOut(double col, std::string_view text, double width, int align) {
  // Characters are 20 wide: as many lines as the width holds characters.
  const size_t perLine = std::max<size_t>(1, static_cast<size_t>(width / 20));
  const int lines = static_cast<int>((text.size() + perLine - 1) / perLine);
  d_->calls.push_back("WrapOut " + n(col) + " " + n(nYPos) + " w" + n(width) + " l" + std::to_string(lines) +
                      " |" + std::string(text) + "|");
  return lines;
}
// A given row moves nYPos for every call after this one, not only for this text.
void PrintDevice::PageText(std::string_view text, double col, std::optional<double> row, int align) {
  if (row) nYPos = *row;
  d_->calls.push_back("PageText " + n(col) + " " + n(nYPos) + " a" + std::to_string(align) + " p" +
                      std::to_string(nPage) + " |" + std::string(text) + "|");
}
// A mark is just the log's length. rollBack cuts the log back to it and ignores a mark beyond the
// end.
size_t PrintDevice::pageMark() const {
  return d_->calls.size();
}
// Only the log is truncated; the page counter, nPage and nYPos keep whatever the discarded calls
// did to them.
void PrintDevice::rollBack(size_t mark) {
  if (mark < d_->calls.size()) d_->calls.resize(mark);
}
void PrintDevice::PrintLine(double, std::optional<double>, int) {
  d_->calls.push_back("PrintLine");
}
void PrintDevice::Line(std::optional<double> fromCol, std::optional<double> row, std::optional<double> toCol,
                       std::optional<double> toRow, double pen) {
  d_->calls.push_back("Line " + n(fromCol) + " " + n(row) + " " + n(toCol) + " " + n(toRow) + " p" + n(pen));
}
void PrintDevice::Rectangle(double col, double row, double width, double height, double pen,
                            std::string_view) {
  d_->calls.push_back("Rectangle " + n(col) + " " + n(row) + " " + n(width) + " " + n(height));
}
void PrintDevice::ImgPaint(std::string_view file, double col, std::optional<double> row,
                           std::optional<double>, std::optional<double>, bool, bool, bool) {
  d_->calls.push_back("ImgPaint " + std::string(file) + " " + n(col) + " " + n(row));
}
void PrintDevice::SheetStamp(std::string_view file) {
  d_->calls.push_back("SheetStamp " + std::string(file));
}
bool PrintDevice::PrintBarCode(std::string_view text, double col, std::optional<double> row, double, double,
                               double, int kind) {
  d_->calls.push_back("PrintBarCode " + std::to_string(kind) + " |" + std::string(text) + "|");
  return true;
}
// The role name is recorded, while the DeviceFont overload below only stores the font without
// logging it.
void PrintDevice::SetFont(std::string_view role) {
  d_->calls.push_back("SetFont " + std::string(role));
}
void PrintDevice::SetFont(const DeviceFont& font) {
  d_->font = font;
}
std::string PrintDevice::SetStyle(const core::Value& style) {
  return {};
}
void PrintDevice::SetFontSize(std::optional<double> size) {}
void PrintDevice::DefineFont(std::string_view, double, bool, bool) {}
void PrintDevice::DefineFontTitle(std::string_view, double) {}
void PrintDevice::DefineFontBold(std::string_view, double) {}
void PrintDevice::DefineFontStd(std::string_view, double, double) {}
void PrintDevice::DefineFontParts() {}
// Every colour maps to nColorDefault.
int PrintDevice::SetTextColor(const core::Value&) {
  return nColorDefault;
}
void PrintDevice::SetLineColor(const core::Value&) {}
const DeviceFont& PrintDevice::currentFont() const {
  return d_->font;
}
// The width is counted in bytes, so a UTF-8 accented letter measures 40 rather than 20.
double PrintDevice::TextWidth(std::string_view text) const {
  return 20.0 * static_cast<double>(text.size());
}
// No PDF is produced, so this always reports failure.
bool PrintDevice::GenPDF(std::optional<std::string>, std::string_view) {
  return false;
}
bool PrintDevice::PrintCommand(std::string_view hex) {
  d_->calls.push_back("PrintCommand " + std::string(hex));
  return true;
}
// Both printer commands go through PrintCommand and appear in the log as their comma-separated hex
// strings.
bool PrintDevice::POSCutter() {
  return PrintCommand("1D,56,30");
}
bool PrintDevice::CashDrawer() {
  return PrintCommand("1B,70,30,14,14");
}

namespace testing {

std::vector<std::string>& recorded(PrintDevice& device) {
  return device.impl().calls;
}

// Calls before the first StartPage belong to page 0, so page 1 starts after the first "page" line.
std::vector<std::string> pageCalls(PrintDevice& device, int page) {
  std::vector<std::string> out;
  int current = 0;
  for (const auto& c : recorded(device)) {
    if (c == "page") {
      ++current;
      continue;
    }
    if (current == page) out.push_back(c);
  }
  return out;
}

// This counts StartPage calls and is unaffected by rollBack, unlike the "page" lines in the log.
int pages(PrintDevice& device) {
  return device.impl().pages;
}

// The text runs from the first '|' to the line's final '|'. Lines that do not end with '|', such
// as "page" or Line, are skipped.
std::vector<std::string> texts(PrintDevice& device) {
  std::vector<std::string> out;
  for (const auto& c : recorded(device)) {
    const size_t bar = c.find('|');
    if (bar != std::string::npos && c.back() == '|') out.push_back(c.substr(bar + 1, c.size() - bar - 2));
  }
  return out;
}

}  // namespace testing
}  // namespace noravik::printing
