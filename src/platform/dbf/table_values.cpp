// A table's field values: each field type's bytes read as a value, and a value turned into the
// field's bytes (texts in Windows-1252, memos in the memo file).
#include <algorithm>
#include <cstring>

#include "platform/core/cp1252.h"
#include "platform/core/date.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/table_internal.h"

namespace noravik::dbf {

using core::Decimal;
using core::Value;

namespace {

// Blank means every byte is a space or a NUL, so an empty view also counts as blank; both fill
// bytes mark a field that holds no value.
bool isBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\0'; });
}

}  // namespace

// Readers are const, but the current record may not be in rec_ yet: the record is loaded here on
// first use, through const_cast, so every reader calls this before touching rec_.
void Table::ensureLoaded() const {
  if (unloaded_) const_cast<Table*>(this)->loadCurrent();
}

std::string_view Table::rawField(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  return {rec_.data() + f.offset, static_cast<size_t>(f.length)};
}

// A strict fast path: leading blanks, an optional sign, digits with at most one point, then only
// trailing blanks. For example, "  -12.50" gives coefficient 1250, scale 2, negated to -12.50. The
// field's decimals are used only for an all-blank field, which reads as zero at that scale.
static Decimal parseNumeric(std::string_view s, int decimals) {
  size_t i = 0, n = s.size();
  while (i < n && (s[i] == ' ' || s[i] == '\0')) ++i;
  if (i == n) return Decimal::fromParts(0, decimals);
  bool negative = false;
  if (s[i] == '-' || s[i] == '+') {
    negative = s[i] == '-';
    ++i;
  }
  __int128 coeff = 0;
  int scale = 0;
  bool point = false, digits = false;
  for (; i < n; ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      coeff = coeff * 10 + (c - '0');
      digits = true;
      if (point) ++scale;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  // Text such as "1,5" stops the loop at the comma, so j never reaches n and the value goes to
  // parsePrefix instead.
  size_t j = i;
  while (j < n && (s[j] == ' ' || s[j] == '\0')) ++j;
  if (j != n || !digits) return Decimal::parsePrefix(s);  // damaged or asterisks: read as Val() would
  return Decimal::fromParts(negative ? -coeff : coeff, scale);
}

Decimal Table::decimalAt(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  const char* p = rec_.data() + f.offset;
  switch (f.type) {
    // Integer fields are four bytes in native order, copied with memcpy; four blank bytes read as
    // an unset Decimal rather than as zero.
    case FieldType::Integer: {
      if (isBlank(std::string_view(p, 4))) return Decimal();
      int32_t v;
      std::memcpy(&v, p, 4);
      return Decimal(static_cast<long long>(v));
    }
    // Currency is an eight-byte integer with four implied decimals: a stored 123456 reads as
    // 12.3456, and a blank field reads as 0.0000.
    case FieldType::Currency: {
      if (isBlank(std::string_view(p, 8))) return Decimal::fromParts(0, 4);
      int64_t v;
      std::memcpy(&v, p, 8);
      return Decimal::fromParts(v, 4);
    }
    default:
      return parseNumeric(std::string_view(p, static_cast<size_t>(f.length)), f.decimals);
  }
}

// A four-byte field holds the block number in binary, read with le32. A wider field holds decimal
// digits with blanks around them: "      12" reads as 12, all blanks read as 0, and " 1 2" or any
// non-digit throws naming the field.
uint32_t memoPointer(const Field& f, const char* p, const std::string& table) {
  if (f.length == 4) return le32(p);
  uint32_t v = 0;
  bool any = false;
  for (int i = 0; i < f.length; ++i) {
    const char c = p[i];
    if (c == ' ' || c == '\0') {
      if (any) {
        // Digits then a blank: only blanks may follow.
        for (int j = i; j < f.length; ++j)
          if (p[j] != ' ' && p[j] != '\0') goto damaged;
        break;
      }
      continue;
    }
    if (c < '0' || c > '9') goto damaged;
    if (v > 429496729u) goto damaged;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    any = true;
  }
  return v;
damaged:
  throw DbfError("El puntero de memo del campo " + f.name + " en " + table + " está dañado", "Leer memo",
                 {table, f.name});
}

Value Table::value(int index) const {
  ensureLoaded();
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  const char* p = rec_.data() + f.offset;
  const std::string_view raw(p, static_cast<size_t>(f.length));
  switch (f.type) {
    case FieldType::Character:
      return Value(core::cp1252ToUtf8(raw));
    case FieldType::Numeric:
    case FieldType::Float:
    case FieldType::Integer:
    case FieldType::Currency:
      return Value(decimalAt(index));
    // A date that does not parse reads as the empty date, never as an error.
    case FieldType::Date: {
      auto d = core::Date::fromDtos(raw);
      return Value(d ? *d : core::Date());
    }
    // Only T, t, Y and y read as true; a blank or any other byte reads as false.
    case FieldType::Logical:
      return Value(raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y');
    case FieldType::Memo: {
      const uint32_t block = memoPointer(f, p, name());
      // Block 0 means no memo, so an empty text is returned even when the table has no memo file.
      if (block == 0) return Value(std::string());
      if (!memo_.isOpen()) throw DbfError("La tabla " + name() + " no tiene archivo de memos", "Leer memo");
      const MemoOwner owner{recno_, static_cast<uint16_t>(index)};
      return Value(core::cp1252ToUtf8(memo_.read(block, &owner)));
    }
    // The day number is in the first four bytes and the milliseconds since midnight in the next
    // four.
    case FieldType::Timestamp: {
      const uint32_t day = le32(p);
      const uint32_t ms = le32(p + 4);
      // Blank, zero or out-of-range day numbers read as the empty timestamp.
      if (day == 0 || day > 5373484 || ms >= 86400000u || isBlank(raw)) return Value(core::Timestamp());
      return Value(
          core::Timestamp(core::Date::fromJulianDay(static_cast<long>(day)), std::chrono::milliseconds(ms)));
    }
  }
  // Reached only by a field type that the switch does not list.
  return Value();
}

std::string Table::fieldError(int index) const {
  return header_.fields.at(static_cast<size_t>(index)).name;
}

// The whole write goes through storeValue, and this wrapper only records failure before
// rethrowing.
void Table::setValue(int index, const Value& v) {
  try {
    storeValue(index, v);
  } catch (...) {
    // The caller's edit of this record has failed: what it set before is not written either. (A
    // record the handle may not write has no edit under way.)
    if (recno_ != 0 && (mode_ != OpenMode::Shared || fileLocked_ || locked_.count(recno_)))
      editFailed_ = true;
    throw;
  }
}

namespace {

[[noreturn]] void refuseType(const Field& f, const Table& table, const Value& v, const char* expected) {
  const std::string name = table.name();
  throw DbfError("Tipo de dato incorrecto para el campo " + f.name + " de " + name + ": se esperaba " +
                     expected + " y se recibió " + core::typeName(v.type()),
                 "Escribir campo", {name, f.name});
}

// Length is counted in Windows-1252 bytes, not in UTF-8 characters. For a five-byte field, "abc
// " is cut to "abc  ", while "abcdef" is refused because the extra byte is not blank. Nil and
// shorter texts are padded with blanks.
std::string characterBytes(const Field& f, const Table& table, const Value& v) {
  const size_t len = static_cast<size_t>(f.length);
  if (!v.isText() && !v.isNil()) refuseType(f, table, v, "texto");
  std::string bytes = v.isNil() ? std::string() : core::utf8ToCp1252(v.asText(), "el campo " + f.name);
  if (bytes.size() > len) {
    if (!isBlank(std::string_view(bytes).substr(len))) {
      const std::string name = table.name();
      throw DbfError("El texto no cabe en el campo " + f.name + " de " + name + " (" + std::to_string(len) +
                         " caracteres; se recibieron " + std::to_string(bytes.size()) + ")",
                     "Escribir campo", {name, f.name});
    }
    bytes.resize(len);
  }
  bytes.resize(len, ' ');
  return bytes;
}

// Nil gives a blank field; any other number is formatted by toField to the field's width and
// decimals.
std::string numericBytes(const Field& f, const Table& table, const Value& v) {
  if (v.isNil()) return std::string(static_cast<size_t>(f.length), ' ');
  if (!v.isNumber()) refuseType(f, table, v, "número");
  return v.asNumber().toField(f.length, f.decimals, f.name);
}

// A timestamp stores only its date, and its time is dropped.
std::string dateBytes(const Field& f, const Table& table, const Value& v) {
  if (v.isNil()) return std::string(8, ' ');
  if (v.isTimestamp()) return v.asTimestamp().date().dtos();
  if (!v.isDate()) refuseType(f, table, v, "fecha");
  return v.asDate().dtos();
}

std::string logicalBytes(const Field& f, const Table& table, const Value& v) {
  if (!v.isLogical() && !v.isNil()) refuseType(f, table, v, "lógico");
  // Nil is stored as "F", so a logical field written here is never left blank.
  return (v.isLogical() && v.asLogical()) ? "T" : "F";
}

// A memo field's bytes for the block its text went to: four binary bytes, or digits right-aligned.
std::string memoPointerBytes(const Field& f, uint32_t block) {
  const size_t len = static_cast<size_t>(f.length);
  std::string bytes;
  if (f.length == 4) {
    bytes.assign(4, '\0');
    put32(bytes.data(), block);
  } else if (block == 0) {
    bytes.assign(len, ' ');
  } else {
    std::string digits = std::to_string(block);
    bytes.assign(len - digits.size(), ' ');
    bytes += digits;
  }
  return bytes;
}

// The value must be whole and within int32 range: 2.0 is stored, while 2.5 or 2147483648 throws a
// NumericError.
std::string integerBytes(const Field& f, const Table& table, const Value& v) {
  if (!v.isNumber()) refuseType(f, table, v, "número");
  const Decimal& d = v.asNumber();
  if (d.round(0) != d || d < Decimal(-2147483647LL - 1) || d > Decimal(2147483647LL))
    throw core::NumericError("El valor " + d.toString() + " no cabe en el campo " + f.name + " (entero)",
                             "Escribir campo", {f.name, d.toString()});
  const auto n = static_cast<int32_t>(d.toInt64());
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &n, 4);
  return bytes;
}

// The value is rounded to four places first, and its coefficient must then fit in an int64.
std::string currencyBytes(const Field& f, const Table& table, const Value& v) {
  if (!v.isNumber()) refuseType(f, table, v, "número");
  const Decimal d = v.asNumber().round(4);
  const __int128 c = d.coefficient();
  if (c > INT64_MAX || c < INT64_MIN)
    throw core::NumericError("El valor " + d.toString() + " no cabe en el campo " + f.name, "Escribir campo",
                             {f.name, d.toString()});
  const auto n = static_cast<int64_t>(c);
  std::string bytes(8, '\0');
  std::memcpy(bytes.data(), &n, 8);
  return bytes;
}

// Nil, or an empty timestamp, is stored as eight zero bytes, which value() reads back as empty
// because day 0 is empty. A date is stored at midnight.
std::string timestampBytes(const Field& f, const Table& table, const Value& v) {
  std::string bytes(8, '\0');
  if (v.isNil()) return bytes;
  core::Timestamp ts;
  if (v.isDate()) {
    ts = core::Timestamp(v.asDate(), std::chrono::milliseconds(0));
  } else if (v.isTimestamp()) {
    ts = v.asTimestamp();
  } else {
    refuseType(f, table, v, "fecha y hora");
  }
  if (ts.isEmpty()) return bytes;
  put32(bytes.data(), static_cast<uint32_t>(ts.date().julianDay()));
  put32(bytes.data() + 4, static_cast<uint32_t>(ts.timeOfDay().count()));
  return bytes;
}

}  // namespace

// The old pointer is passed so that memo_.write can reuse or replace that block. The memo lock is
// held only around the write and is released on failure too. The last argument tells write whether
// this record is the one being appended.
std::string Table::memoBytes(int index, const Value& v) {
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  if (!v.isText() && !v.isNil()) refuseType(f, *this, v, "texto");
  if (!memo_.isOpen()) throw DbfError("La tabla " + name() + " no tiene archivo de memos", "Escribir memo");
  const std::string content =
      v.isNil() ? std::string() : core::utf8ToCp1252(v.asText(), "el campo " + f.name);
  lockMemo();
  uint32_t old = 0;
  try {
    old = memoPointer(f, rec_.data() + f.offset, name());
  } catch (const DbfError&) {
    old = 0;  // a damaged pointer is replaced, never followed
  }
  uint32_t block = 0;
  try {
    block = memo_.write(old, content, {recno_, static_cast<uint16_t>(index)},
                        appending_ != 0 && appending_ == recno_);
  } catch (...) {
    unlockMemo();
    throw;
  }
  unlockMemo();
  return memoPointerBytes(f, block);
}

// The checks run before anything changes: the handle must be writable, there must be a current
// record, and its write lock must be held. Only then is the record loaded.
void Table::storeValue(int index, const Value& v) {
  requireWritable("Escribir campo");
  const Field& f = header_.fields.at(static_cast<size_t>(index));
  if (recno_ == 0)
    throw DbfError("No hay registro actual en " + name() + " para escribir el campo " + f.name,
                   "Escribir campo", {name(), f.name});
  requireWriteLock(recno_);
  ensureLoaded();
  char* p = rec_.data() + f.offset;
  const size_t len = static_cast<size_t>(f.length);
  // The new bytes are built first so that a refused value leaves the record as it was.
  std::string bytes;
  switch (f.type) {
    case FieldType::Character:
      bytes = characterBytes(f, *this, v);
      break;
    case FieldType::Numeric:
    case FieldType::Float:
      bytes = numericBytes(f, *this, v);
      break;
    case FieldType::Date:
      bytes = dateBytes(f, *this, v);
      break;
    case FieldType::Logical:
      bytes = logicalBytes(f, *this, v);
      break;
    case FieldType::Memo:
      bytes = memoBytes(index, v);
      break;
    case FieldType::Integer:
      bytes = integerBytes(f, *this, v);
      break;
    case FieldType::Currency:
      bytes = currencyBytes(f, *this, v);
      break;
    case FieldType::Timestamp:
      bytes = timestampBytes(f, *this, v);
      break;
  }
  // The first change to an existing record keeps its image as read in before_; a new record has no
  // earlier image to keep.
  if (!dirty_ && !newRecord_) before_ = rec_;
  std::memcpy(p, bytes.data(), len);
  dirty_ = true;
}

}  // namespace noravik::dbf
