/*
 * Turns SAT catalog text files into typed tables. parseSchemaIni reads "schema.ini" into one
 * CatalogTextFormat per file, and formatFor picks the section for a file or the defaults.
 * readCatalogText then decodes the bytes to UTF-8 with decodeCatalogText, splits them into
 * delimited or fixed-width records, takes names from the declared columns or the header, and
 * guesses undeclared types from the first rows through guessType and catalogDateToIso. A malformed
 * schema value, an unknown character set or undecodable bytes throw CatalogError; a text that is
 * not a date just yields an empty ISO string.
 */
#include "data/catsat_text.h"

#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/core/letter_case.h"
#include "platform/core/lines.h"

namespace noravik::data {

namespace {

// Strips only blanks, tabs and carriage returns, never '\n', so the CR of a CRLF line disappears
// wherever a line or field is trimmed.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Never returns, so callers use it as a one-line guard; the message carries the section's file
// name, the key and the raw value.
[[noreturn]] void malformed(const std::string& file, std::string_view key, std::string_view value) {
  throw CatalogError(
      "schema.ini: valor no válido en [" + file + "] " + std::string(key) + "=" + std::string(value),
      "schema.ini", {file});
}

// `upper` must already be in ASCII upper case. `known` is false for an unrecognised word so the
// caller can reject it; the Text returned then is only a placeholder.
CatalogColumnType typeFromName(const std::string& upper, bool& known) {
  known = true;
  if (upper == "TEXT" || upper == "CHAR" || upper == "MEMO" || upper == "LONGCHAR")
    return CatalogColumnType::Text;
  if (upper == "INTEGER" || upper == "SHORT" || upper == "LONG" || upper == "BYTE" || upper == "BIT")
    return CatalogColumnType::Integer;
  if (upper == "DOUBLE" || upper == "FLOAT" || upper == "SINGLE" || upper == "CURRENCY" || upper == "DECIMAL")
    return CatalogColumnType::Real;
  if (upper == "DATE" || upper == "DATETIME") return CatalogColumnType::Date;
  known = false;
  return CatalogColumnType::Text;
}

// "name type [Width n]"; a name may be quoted to hold blanks.
CatalogColumnSpec parseColumn(const std::string& file, std::string_view key, std::string_view value) {
  CatalogColumnSpec col;
  std::string_view rest = trim(value);
  // A quoted name runs to the next quote with no escaping, so `"Clave SAT" Text Width 8` gives the
  // name "Clave SAT" and the words TEXT, WIDTH, 8; an unclosed quote is malformed.
  if (!rest.empty() && rest.front() == '"') {
    auto end = rest.find('"', 1);
    if (end == std::string_view::npos) malformed(file, key, value);
    col.name = std::string(rest.substr(1, end - 1));
    rest = trim(rest.substr(end + 1));
  } else {
    auto end = rest.find_first_of(" \t");
    col.name = std::string(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : trim(rest.substr(end));
  }
  if (col.name.empty()) malformed(file, key, value);
  std::vector<std::string> words;
  while (!rest.empty()) {
    auto end = rest.find_first_of(" \t");
    words.push_back(core::asciiUpper(rest.substr(0, end)));
    rest = end == std::string_view::npos ? std::string_view() : trim(rest.substr(end));
  }
  size_t i = 0;
  // The first word is a type unless it is WIDTH, so "Col2=Importe Width 10" keeps the type
  // undeclared and it is guessed from the rows.
  if (i < words.size() && words[i] != "WIDTH") {
    bool known = false;
    col.type = typeFromName(words[i], known);
    if (!known) malformed(file, key, value);
    col.declared = true;
    ++i;
  }
  if (i < words.size()) {
    // After the optional type only "Width n" is accepted; a lone WIDTH or another word is
    // malformed.
    if (words[i] != "WIDTH" || i + 1 >= words.size()) malformed(file, key, value);
    const std::string& w = words[i + 1];
    auto [p, ec] = std::from_chars(w.data(), w.data() + w.size(), col.width);
    // The width must be the whole word and positive, so "8x" and "0" both throw.
    if (ec != std::errc() || p != w.data() + w.size() || col.width <= 0) malformed(file, key, value);
  }
  return col;
}

std::string iconvToUtf8(std::string_view bytes, const std::string& from) {
  // Converts the whole input in one iconv call; the output is sized at four bytes per input byte
  // plus slack so a single call has room.
  iconv_t cd = iconv_open("UTF-8", from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1))
    throw CatalogError("Juego de caracteres no soportado: " + from, "CharacterSet", {from});
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* o = out.data();
  size_t outLeft = out.size();
  size_t rc = iconv(cd, &in, &inLeft, &o, &outLeft);
  // errno is saved before iconv_close, which could overwrite it; any invalid or incomplete input
  // sequence makes the whole file fail.
  int err = errno;
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1))
    throw CatalogError("El archivo no está en el juego de caracteres " + from + ": " + std::strerror(err),
                       "CharacterSet", {from});
  // Shrinks the buffer to the bytes iconv actually wrote.
  out.resize(out.size() - outLeft);
  return out;
}

// An optional sign and 1 to 18 digits, so the value always fits a 64-bit integer; "01" passes, "+"
// alone and "1.0" do not.
bool isWholeNumber(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  if (s.empty() || s.size() > 18) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// An optional sign, digits and at most one point, with at least one digit: "-.5" passes, "." and
// "1e3" do not. Whole numbers pass as well, which is why guessType tests them first.
bool isDecimalNumber(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  bool digit = false, point = false;
  for (char c : s) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  return digit;
}

// Splits delimited text into records, honouring the text delimiter (doubled inside a quoted value)
// and line breaks inside quoted values.
std::vector<std::vector<std::string>> splitDelimited(std::string_view text, char delimiter, char quote) {
  std::vector<std::vector<std::string>> records;
  std::vector<std::string> record;
  std::string field;
  // quoted: inside a quoted value; wasQuoted: the field came from quotes and keeps its blanks;
  // any: the record has content, so a blank line is not kept as a record.
  bool quoted = false, wasQuoted = false, any = false;
  auto endField = [&] {
    record.push_back(wasQuoted ? field : std::string(trim(field)));
    field.clear();
    wasQuoted = false;
  };
  auto endRecord = [&] {
    endField();
    // A record of one empty field with no content is a blank line and is dropped; a line holding
    // only "" sets `any` and is kept.
    if (!(record.size() == 1 && record[0].empty() && !any)) records.push_back(std::move(record));
    record.clear();
    any = false;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // Inside quotes the delimiter, '\n' and '\r' are kept as text; a doubled quote adds one quote,
    // a single one closes the value.
    if (quoted) {
      if (c == quote) {
        if (i + 1 < text.size() && text[i + 1] == quote) {
          field += quote;
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    // A quote opens a value only when nothing but blanks precedes it in the field, so in ab"c the
    // quote stays literal; quote 0 (TextDelimiter=None) never opens one.
    if (quote && c == quote && trim(field).empty()) {
      field.clear();
      quoted = wasQuoted = any = true;
    } else if (c == delimiter) {
      endField();
      any = true;
    } else if (c == '\n') {
      endRecord();
    } else if (c != '\r') {
      field += c;
      any = true;
    }
  }
  // Closes a last record that has no trailing newline.
  if (any || !field.empty() || !record.empty()) endRecord();
  return records;
}

std::vector<std::vector<std::string>> splitFixed(std::string_view text,
                                                 const std::vector<CatalogColumnSpec>& cols) {
  std::vector<std::vector<std::string>> records;
  // Empty lines are skipped; a short line leaves its later fields empty.
  for (std::string_view line : core::textLines(text)) {
    if (line.empty()) continue;
    std::vector<std::string> record;
    // Widths count characters, not bytes.
    size_t at = 0;
    for (const auto& c : cols) {
      size_t start = at;
      // decodeUtf8 advances `at` one character at a time, so a width of 3 over "Ñandú" takes
      // "Ñan", four bytes.
      for (int n = 0; n < c.width && at < line.size(); ++n) core::decodeUtf8(line, at);
      record.emplace_back(trim(line.substr(start, at - start)));
    }
    records.push_back(std::move(record));
  }
  return records;
}

// Scans rows from `first` up to `maxScanRows` of them (0: all), skipping missing and blank cells.
// Each of whole, number and date stays true only while every value seen fits it, and the scan
// stops once all three are false. Integer wins over Real, Real over Date, and a column with no
// non-blank value is Text. Example: "1" then "2.5" leave only number true, giving Real.
CatalogColumnType guessType(const std::vector<std::vector<std::string>>& rows, size_t first, size_t column,
                            int maxScanRows, const std::string& dateFormat) {
  bool whole = true, number = true, date = true, seen = false;
  size_t last =
      maxScanRows > 0 ? std::min(rows.size(), first + static_cast<size_t>(maxScanRows)) : rows.size();
  for (size_t r = first; r < last; ++r) {
    if (column >= rows[r].size()) continue;
    std::string_view v = trim(rows[r][column]);
    if (v.empty()) continue;
    seen = true;
    // A key with leading zeros is still a number to the driver: "01" equals 1.
    whole = whole && isWholeNumber(v);
    number = number && isDecimalNumber(v);
    date = date && !catalogDateToIso(v, dateFormat).empty();
    if (!whole && !number && !date) break;
  }
  if (!seen) return CatalogColumnType::Text;
  if (whole) return CatalogColumnType::Integer;
  if (number) return CatalogColumnType::Real;
  if (date) return CatalogColumnType::Date;
  return CatalogColumnType::Text;
}

}  // namespace

std::map<std::string, CatalogTextFormat> parseSchemaIni(std::string_view bytes) {
  std::map<std::string, CatalogTextFormat> out;
  // A file that is not valid UTF-8 is read as Windows-1252.
  std::string text = core::isValidUtf8(bytes) ? std::string(bytes) : core::cp1252ToUtf8(bytes);
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  CatalogTextFormat* current = nullptr;
  std::string file;
  std::map<int, CatalogColumnSpec> columns;
  // Moves the collected ColN specs into the current section in number order; they must run 1, 2,
  // 3… with no gap, so Col1 and Col3 alone throw naming Col3.
  auto flush = [&] {
    if (!current) return;
    current->columns.clear();
    int expected = 1;
    for (auto& [n, c] : columns) {
      if (n != expected++) malformed(file, "Col" + std::to_string(n), c.name);
      current->columns.push_back(c);
    }
    columns.clear();
  };
  size_t pos = 0;
  // `<=` lets the last line be read when it has no newline; setting pos past the end stops the
  // loop.
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    std::string_view line =
        trim(std::string_view(text).substr(pos, end == std::string::npos ? std::string::npos : end - pos));
    pos = end == std::string::npos ? text.size() + 1 : end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      auto close = line.find(']');
      // A bracket line without ']' is skipped, and the keys after it stay in the previous section.
      if (close == std::string_view::npos) continue;
      flush();
      file = std::string(trim(line.substr(1, close - 1)));
      // Sections are keyed in lower case, so a repeated header for the same file reopens that
      // entry: its other keys persist while flush replaces its columns.
      current = &out[core::asciiLower(file)];
      continue;
    }
    // Keys before the first section are ignored.
    if (!current) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string key = core::asciiUpper(trim(line.substr(0, eq)));
    std::string_view value = trim(line.substr(eq + 1));
    std::string upper = core::asciiUpper(value);
    if (key == "COLNAMEHEADER") {
      if (upper == "TRUE" || upper == "1") {
        current->header = true;
      } else if (upper == "FALSE" || upper == "0") {
        current->header = false;
      } else {
        malformed(file, key, value);
      }
    } else if (key == "FORMAT") {
      if (upper == "CSVDELIMITED") {
        current->layout = CatalogTextFormat::Layout::Delimited;
        current->delimiter = ',';
      } else if (upper == "TABDELIMITED") {
        current->layout = CatalogTextFormat::Layout::Delimited;
        current->delimiter = '\t';
      } else if (upper == "FIXEDLENGTH") {
        current->layout = CatalogTextFormat::Layout::FixedLength;
      } else if (upper.starts_with("DELIMITED(") && upper.size() == 12 && upper.back() == ')') {
        current->layout = CatalogTextFormat::Layout::Delimited;
        current->delimiter = value[10];
      } else {
        malformed(file, key, value);
      }
    } else if (key == "CHARACTERSET") {
      current->characterSet = std::string(value);
    } else if (key == "TEXTDELIMITER") {
      if (upper == "NONE") {
        current->quote = 0;
      } else if (value.size() == 1) {
        current->quote = value[0];
      } else {
        malformed(file, key, value);
      }
    } else if (key == "DATETIMEFORMAT") {
      current->dateFormat = std::string(value);
    } else if (key == "MAXSCANROWS") {
      int n = 0;
      auto [p, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
      if (ec != std::errc() || p != value.data() + value.size() || n < 0) malformed(file, key, value);
      current->maxScanRows = n;
    } else if (key.size() > 3 && key.starts_with("COL") && isWholeNumber(std::string_view(key).substr(3))) {
      int n = 0;
      auto [p, ec] = std::from_chars(key.data() + 3, key.data() + key.size(), n);
      if (ec != std::errc() || n <= 0 || n > 4096) malformed(file, key, value);
      columns[n] = parseColumn(file, key, value);
    }
  }
  flush();
  return out;
}

CatalogTextFormat formatFor(const std::map<std::string, CatalogTextFormat>& schema,
                            const std::string& fileName) {
  // The lookup ignores ASCII case; with no section the default-constructed format applies.
  auto it = schema.find(core::asciiLower(fileName));
  return it == schema.end() ? CatalogTextFormat{} : it->second;
}

std::string decodeCatalogText(std::string_view bytes, const std::string& characterSet) {
  std::string set = core::asciiUpper(trim(characterSet));
  // Set names are compared trimmed and in ASCII upper case; an empty set means ANSI.
  if (set.empty() || set == "ANSI" || set == "1252") return core::cp1252ToUtf8(bytes);
  if (set == "65001" || set == "UTF-8" || set == "UTF8") {
    // A UTF-8 BOM is dropped, and invalid bytes throw rather than falling back to Windows-1252.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    if (!core::isValidUtf8(bytes))
      throw CatalogError("El archivo no está en UTF-8", "CharacterSet", {characterSet});
    return std::string(bytes);
  }
  if (set == "OEM") return iconvToUtf8(bytes, "CP850");
  // Any other number names a code page through iconv, so "850" becomes "CP850"; 1252 and 65001 are
  // already handled above.
  if (isWholeNumber(set)) return iconvToUtf8(bytes, "CP" + set);
  throw CatalogError("Juego de caracteres no soportado: " + characterSet, "CharacterSet", {characterSet});
}

std::string catalogDateToIso(std::string_view text, const std::string& dateFormat) {
  text = trim(text);
  if (text.empty()) return {};
  // Only the date part of a date-time value counts.
  if (auto blank = text.find(' '); blank != std::string_view::npos) text = text.substr(0, blank);
  // The default format is used when none is given, and only its part before the first blank
  // counts.
  std::string fmt = core::asciiLower(dateFormat.empty() ? "dd/mm/yyyy" : dateFormat);
  if (auto blank = fmt.find(' '); blank != std::string::npos) fmt.resize(blank);
  int parts[3] = {0, 0, 0};
  char order[3] = {0, 0, 0};
  size_t fi = 0, ti = 0;
  // For each of the three fields the run of equal letters in the format names it, 1 to 4 digits
  // are read from the text, and the next text character must equal the format's separator.
  // Example: "05/03/24" with "dd/mm/yyyy" gives d=5, m=3, y=24.
  for (int k = 0; k < 3; ++k) {
    if (fi >= fmt.size()) return {};
    order[k] = fmt[fi];
    while (fi < fmt.size() && fmt[fi] == order[k]) ++fi;
    size_t start = ti;
    while (ti < text.size() && text[ti] >= '0' && text[ti] <= '9') ++ti;
    if (ti == start || ti - start > 4) return {};
    parts[k] = std::stoi(std::string(text.substr(start, ti - start)));
    if (k < 2) {
      if (fi >= fmt.size() || ti >= text.size() || text[ti] != fmt[fi]) return {};
      ++fi;
      ++ti;
    }
  }
  // Anything after the third field means the text is not a date.
  if (ti != text.size()) return {};
  int y = 0, m = 0, d = 0;
  // Only the letters y, m and d are accepted as field names.
  for (int k = 0; k < 3; ++k) {
    if (order[k] == 'y')
      y = parts[k];
    else if (order[k] == 'm')
      m = parts[k];
    else if (order[k] == 'd')
      d = parts[k];
    else
      return {};
  }
  // Two-digit years fall in 2000–2099: 24 becomes 2024 and 99 becomes 2099.
  if (y < 100) y += 2000;
  try {
    return core::Date(y, m, d).toIso();
  } catch (const core::Error&) {
    return {};
  }
}

CatalogTable readCatalogText(std::string_view bytes, const CatalogTextFormat& format) {
  std::string text = decodeCatalogText(bytes, format.characterSet);
  CatalogTable table;
  std::vector<std::vector<std::string>> records;
  if (format.layout == CatalogTextFormat::Layout::FixedLength) {
    // Fixed-length files cannot be split without declared columns, each with its Width.
    if (format.columns.empty())
      throw CatalogError("schema.ini: un archivo de ancho fijo necesita sus columnas (ColN ... Width n)");
    for (const auto& c : format.columns)
      if (c.width <= 0) throw CatalogError("schema.ini: la columna " + c.name + " no tiene ancho (Width)");
    records = splitFixed(text, format.columns);
  } else {
    records = splitDelimited(text, format.delimiter, format.quote);
  }
  size_t first = 0;
  std::vector<std::string> header;
  // With ColNameHeader the first record supplies the names and is not a data row.
  if (format.header && !records.empty()) {
    header = records.front();
    first = 1;
  }
  // The column count is the larger of the header and the declared columns; only when neither
  // exists does the widest data row decide it.
  size_t width = std::max(header.size(), format.columns.size());
  if (header.empty() && format.columns.empty())
    for (size_t r = first; r < records.size(); ++r) width = std::max(width, records[r].size());
  for (size_t i = 0; i < width; ++i) {
    CatalogColumnSpec col;
    // A declared column wins over the header name; a blank or missing name becomes "F" plus the
    // 1-based position.
    if (i < format.columns.size()) {
      col = format.columns[i];
    } else if (i < header.size() && !header[i].empty()) {
      col.name = header[i];
    } else {
      col.name = "F" + std::to_string(i + 1);
    }
    if (!col.declared) col.type = guessType(records, first, i, format.maxScanRows, format.dateFormat);
    table.columns.push_back(std::move(col));
  }
  // `first` is 1 only when records is non-empty, so the subtraction cannot wrap.
  table.rows.reserve(records.size() - first);
  for (size_t r = first; r < records.size(); ++r) {
    auto& rec = records[r];
    // Short rows are padded with empty texts and longer rows are cut to the column count.
    rec.resize(width);
    table.rows.push_back(std::move(rec));
  }
  return table;
}

}  // namespace noravik::data
