/*
 * Keeps a workbook's sheets in memory as sparse maps of cells keyed by (row, column), with column
 * widths, row heights, merged blocks and frozen panes, and holds the helpers the readers share.
 * Readers fill a Sheet through cell() and setValue() in any cell order, and values() later turns
 * the sparse map into a dense grid. The free functions convert column numbers to letters, parse
 * cell references and stored number text, decide whether a number format shows dates, and turn
 * serial day numbers into dates or timestamps.
 */
#include "platform/sheet/workbook.h"

#include <algorithm>
#include <cctype>

namespace noravik::sheet {

using core::Decimal;
using core::Value;

// Positions outside 1..1048576 rows and 1..16384 columns throw before any cell is created; these
// are the bounds parseCellName accepts.
Cell& Sheet::cell(int row, int col) {
  if (row < 1 || col < 1 || row > 1048576 || col > 16384)
    throw SheetError("Celda fuera de la hoja", "celda", {std::to_string(row), std::to_string(col)});
  const std::pair<int, int> at{row, col};
  // Cells read or written in order go to the end without a search.
  if (!cells_.empty() && cells_.rbegin()->first < at)
    return cells_.emplace_hint(cells_.end(), at, Cell{})->second;
  // Otherwise operator[] finds the cell or inserts an empty one, so even reading a position
  // through cell() creates it; find() and value() never create cells.
  return cells_[at];
}

const Cell* Sheet::find(int row, int col) const {
  auto it = cells_.find({row, col});
  return it == cells_.end() ? nullptr : &it->second;
}

Value Sheet::value(int row, int col) const {
  const Cell* c = find(row, col);
  return c ? c->value : Value();
}

// Writing a value clears the formula, and setFormula clears the value, so neither method leaves
// both set.
void Sheet::setValue(int row, int col, Value value) {
  Cell& c = cell(row, col);
  c.value = std::move(value);
  c.formula.clear();
}

void Sheet::setFormula(int row, int col, std::string_view formula) {
  // Only one leading "=" is stripped, so "=A1+B1" and "A1+B1" store the same text.
  if (!formula.empty() && formula.front() == '=') formula.remove_prefix(1);
  Cell& c = cell(row, col);
  c.formula = std::string(formula);
  c.value = Value();
}

void Sheet::setFormat(int row, int col, const Format& format) {
  cell(row, col).format = format;
}

// Keys sort by row first, so the last key holds the greatest row; the greatest column needs the
// full scan in lastCol().
int Sheet::lastRow() const {
  return cells_.empty() ? 0 : cells_.rbegin()->first.first;
}

int Sheet::lastCol() const {
  int last = 0;
  for (const auto& [pos, c] : cells_) last = std::max(last, pos.second);
  return last;
}

std::vector<std::vector<Value>> Sheet::values() const {
  int rows = lastRow(), cols = lastCol();
  // A stray cell far away in a crafted file must not make us allocate billions of cells.
  if (static_cast<long long>(rows) * cols > 50'000'000LL)
    throw SheetError("La hoja es demasiado grande para leerla", "leer hoja", {name_, cellName(rows, cols)});
  // Indices are 1-based, so the cell at (3, 2) lands in out[2][1]; every slot without a cell stays
  // nil.
  std::vector<std::vector<Value>> out(static_cast<size_t>(rows),
                                      std::vector<Value>(static_cast<size_t>(cols)));
  for (const auto& [pos, c] : cells_) out[pos.first - 1][pos.second - 1] = c.value;
  return out;
}

static size_t shownLength(const Value& v) {
  if (v.isNil()) return 0;
  std::string text = v.isText() ? v.asText() : v.toDisplay();
  // The longest line counts characters, not bytes: "ab\ncdef" gives 4, and a two-byte UTF-8 letter
  // counts once because its continuation byte is skipped.
  size_t longest = 0, current = 0;
  for (unsigned char ch : text) {
    if (ch == '\n') {
      longest = std::max(longest, current);
      current = 0;
    } else if ((ch & 0xC0) != 0x80) {  // count characters, not UTF-8 bytes
      ++current;
    }
  }
  return std::max(longest, current);
}

void Sheet::autoFitColumns() {
  std::map<int, size_t> widest;
  for (const auto& [pos, c] : cells_) {
    const int row = pos.first, col = pos.second;
    bool merged = std::any_of(merges_.begin(), merges_.end(), [&](const Range& r) {
      return r.contains(row, col) && r.firstCol != r.lastCol;
    });
    if (merged) continue;  // a title spread over several columns does not widen the first one
    size_t len = shownLength(c.value);
    // A bold 16-character text counts as 18, and the 2 added below make width 20; no width goes
    // above 255.
    if (c.format.bold) len += len / 8;
    widest[pos.second] = std::max(widest[pos.second], len);
  }
  for (const auto& [col, len] : widest)
    if (len > 0) columnWidths_[col] = std::min<double>(255, static_cast<double>(len) + 2);
}

void Sheet::merge(const Range& range) {
  if (range.firstRow > range.lastRow || range.firstCol > range.lastCol)
    throw SheetError("Rango de celdas inválido", "combinar", {cellName(range.firstRow, range.firstCol)});
  merges_.push_back(range);
}

Sheet& Workbook::addSheet(std::string name) {
  if (name.empty()) {
    // With two sheets an empty name tries "Hoja3" first, then "Hoja4" and up while a sheet of that
    // name, in any case, exists.
    for (int n = static_cast<int>(sheets_.size()) + 1;; ++n) {
      name = "Hoja" + std::to_string(n);
      if (!findSheet(name)) break;
    }
  } else if (findSheet(name)) {
    throw SheetError("Ya existe una hoja con ese nombre", "nueva hoja", {name});
  }
  sheets_.emplace_back(std::move(name));
  return sheets_.back();
}

static bool sameName(std::string_view a, std::string_view b) {
  return core::asciiUpper(a) == core::asciiUpper(b);
}

Sheet* Workbook::findSheet(std::string_view name) {
  for (auto& s : sheets_)
    if (sameName(s.name(), name)) return &s;
  return nullptr;
}

const Sheet* Workbook::findSheet(std::string_view name) const {
  return const_cast<Workbook*>(this)->findSheet(name);
}

std::string columnName(int col) {
  std::string out;
  while (col > 0) {
    // Subtracting 1 before each step makes 26 give "Z" and 27 give "AA" (remainder 0, then 0
    // again).
    int rem = (col - 1) % 26;
    out.insert(out.begin(), static_cast<char>('A' + rem));
    col = (col - 1) / 26;
  }
  return out;
}

std::string cellName(int row, int col) {
  return columnName(col) + std::to_string(row);
}

std::optional<std::pair<int, int>> parseCellName(std::string_view ref) {
  size_t i = 0;
  // Each "$" is optional; "$B$7" gives (7, 2), while "B7x", "7", "A0" or more than three letters
  // or seven digits give nullopt.
  if (i < ref.size() && ref[i] == '$') ++i;
  long col = 0;
  size_t letters = 0;
  while (i < ref.size() && std::isalpha(static_cast<unsigned char>(ref[i]))) {
    col = col * 26 + (std::toupper(static_cast<unsigned char>(ref[i])) - 'A' + 1);
    ++i;
    if (++letters > 3) return std::nullopt;
  }
  if (letters == 0) return std::nullopt;
  if (i < ref.size() && ref[i] == '$') ++i;
  long row = 0;
  size_t digits = 0;
  while (i < ref.size() && std::isdigit(static_cast<unsigned char>(ref[i]))) {
    row = row * 10 + (ref[i] - '0');
    ++i;
    if (++digits > 7) return std::nullopt;
  }
  if (digits == 0 || i != ref.size() || row < 1 || row > 1048576 || col > 16384) return std::nullopt;
  return std::make_pair(static_cast<int>(row), static_cast<int>(col));
}

std::optional<Decimal> parseCellNumber(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  size_t e = text.find_first_of("eE");
  // Without an exponent the text goes straight to Decimal::parse; otherwise the exponent, up to
  // four digits with an optional sign, is folded into the mantissa's scale.
  if (e == std::string_view::npos) return Decimal::parse(text);
  auto mantissa = Decimal::parse(text.substr(0, e));
  std::string_view expText = text.substr(e + 1);
  if (!mantissa || expText.empty()) return std::nullopt;
  bool negative = false;
  if (expText.front() == '+' || expText.front() == '-') {
    negative = expText.front() == '-';
    expText.remove_prefix(1);
  }
  if (expText.empty() || expText.size() > 4) return std::nullopt;
  int exponent = 0;
  for (char ch : expText) {
    if (!std::isdigit(static_cast<unsigned char>(ch))) return std::nullopt;
    exponent = exponent * 10 + (ch - '0');
  }
  if (negative) exponent = -exponent;
  __int128 coeff = mantissa->coefficient();
  // "1.5E-3" is coefficient 15 at scale 1, so scale 4 gives 0.0015; "4E+2" gives scale -2, which
  // the loop below turns into 400 at scale 0.
  int scale = mantissa->scale() - exponent;
  // Spreadsheets keep 15 significant digits, so a coefficient never needs more than a few
  // powers of ten here; anything that would not fit is not a number we can hold exactly.
  while (scale < 0) {
    // Stopping above 10^36 keeps coeff * 10 within the range of __int128.
    if (coeff > static_cast<__int128>(1e36) || coeff < -static_cast<__int128>(1e36)) return std::nullopt;
    coeff *= 10;
    ++scale;
  }
  if (scale > Decimal::kMaxScale) {
    // Extra digits are rounded half away from zero: dropping one digit of 25 leaves 2 with
    // remainder 5, and 2*5 >= 10 makes it 3; -25 becomes -3.
    int drop = scale - Decimal::kMaxScale;
    if (drop > 38) return Decimal(0);
    __int128 p = 1;
    for (int k = 0; k < drop; ++k) p *= 10;
    __int128 q = coeff / p, r = coeff % p;
    if (r < 0) r = -r;
    if (2 * r >= p) q += coeff < 0 ? -1 : 1;
    coeff = q;
    scale = Decimal::kMaxScale;
  }
  return Decimal::fromParts(coeff, scale).normalized();
}

bool isDateFormat(std::string_view code) {
  // Only the first section decides, and quoted text, escaped or padding characters and bracket
  // tags are stepped over: "0\d" stays a number format, while "[$-409]mmm-yy" is a date through
  // its m.
  bool inQuote = false, inBracket = false;
  std::string bracket;
  for (size_t i = 0; i < code.size(); ++i) {
    char ch = code[i];
    if (inQuote) {
      if (ch == '"') inQuote = false;
      continue;
    }
    if (inBracket) {
      if (ch == ']') {
        inBracket = false;
        // Elapsed-time sections such as [h] or [mm] are times; [Red], [$-409] are not.
        std::string lower;
        for (char b : bracket) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(b)));
        if (!lower.empty() && lower.find_first_not_of("hms") == std::string::npos) return true;
      } else {
        bracket += ch;
      }
      continue;
    }
    switch (ch) {
      case '"':
        inQuote = true;
        break;
      case '[':
        inBracket = true;
        bracket.clear();
        break;
      case '\\':
      case '_':
      case '*':
        ++i;
        break;  // the next character is a literal or a padding character
      case ';':
        return false;  // only the first section decides; numbers with date-looking negatives are rare
      default: {
        char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' || lower == 's') return true;
        if (lower == 'g' && code.substr(i).size() >= 7 && core::asciiUpper(code.substr(i, 7)) == "GENERAL")
          i += 6;
      }
    }
  }
  return false;
}

Value serialToDate(const Decimal& serial, bool date1904) {
  long long days = serial.toInt64();
  Decimal fraction = serial - Decimal(days);
  // When the whole part is taken toward zero, a negative serial leaves a negative fraction;
  // borrowing one day keeps the fraction in [0, 1), so the time runs forward from midnight.
  if (fraction.isNegative()) {
    --days;
    fraction += Decimal(1);
  }
  core::Date base =
      date1904 ? core::Date(1904, 1, 1) : (days >= 61 ? core::Date(1899, 12, 30) : core::Date(1899, 12, 31));
  core::Date date = base.addDays(static_cast<long>(days));
  // A fraction that rounds to a whole day becomes midnight of the next day, and one that rounds to
  // zero gives a plain date.
  long long millis = (fraction * Decimal(86400000)).round(0).toInt64();
  if (millis == 0) return date;
  if (millis >= 86400000) return core::Timestamp(date.addDays(1), std::chrono::milliseconds(0));
  return core::Timestamp(date, std::chrono::milliseconds(millis));
}

}  // namespace noravik::sheet
