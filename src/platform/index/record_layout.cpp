/*
 * Maps a table's fields to names and typed values for expressions. The constructor records each
 * field's slot under its upper-cased name and builds a blank record image. fieldSlot looks a name
 * up without regard to letter case. decode reads one field's bytes out of a record image and turns
 * them into a value, choosing how by the field's type letter.
 */
#include "platform/index/record_layout.h"

#include <cstring>

#include "platform/core/cp1252.h"

namespace noravik::index {

RecordLayout::RecordLayout(std::string alias, std::vector<FieldLayout> fields, int recordLength)
    : alias_(std::move(alias)),
      fields_(std::move(fields)),
      recordLength_(recordLength),
      blank_(recordLength, ' ') {
  for (size_t i = 0; i < fields_.size(); ++i) {
    // If two names are equal once upper-cased, the later field's slot replaces the earlier one.
    byName_[core::asciiUpper(fields_[i].name)] = static_cast<int>(i);
    const auto& f = fields_[i];
    // Binary fields are blank as zeros.
    if (f.type == 'I' || f.type == 'Y' || f.type == 'T' || f.type == 'B')
      std::memset(blank_.data() + f.offset, 0, static_cast<size_t>(f.length));
  }
}

int RecordLayout::fieldSlot(std::string_view name) const {
  auto it = byName_.find(core::asciiUpper(name));
  return it == byName_.end() ? -1 : it->second;
}

namespace {

// Blanks and NULs are trimmed from both ends. All-blank or unparsable text gives zero with the
// field's decimals. For example, "  12.50 " is parsed as "12.50".
core::Decimal numberFrom(std::string_view s, int decimals) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
  if (b == e) return core::Decimal::fromParts(0, decimals);
  auto d = core::Decimal::parse(s.substr(b, e - b));
  return d ? *d : core::Decimal::fromParts(0, decimals);
}

}  // namespace

core::Value RecordLayout::decode(int slot, const char* image) const {
  const FieldLayout& f = fields_[static_cast<size_t>(slot)];
  const std::string_view raw(image + f.offset, static_cast<size_t>(f.length));
  switch (f.type) {
    case 'C': {
      bool ascii = true;
      for (char c : raw) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
      // Pure ASCII bytes are kept as they are. A single byte of 0x80 or above makes the whole
      // field go through the code page 1252 to UTF-8 conversion.
      return ascii ? core::Value(std::string(raw)) : core::Value(core::cp1252ToUtf8(raw));
    }
    case 'N':
    case 'F':
      return numberFrom(raw, f.decimals);
    case 'D':
      return core::Date::fromDtos(raw).value_or(core::Date());
    case 'L':
      // Only the first byte counts: T, t, Y or y is true, and anything else, a blank included, is
      // false.
      return raw[0] == 'T' || raw[0] == 't' || raw[0] == 'Y' || raw[0] == 'y';
    case 'I': {
      int32_t v;
      std::memcpy(&v, raw.data(), 4);
      return core::Decimal(v);
    }
    case 'Y': {
      int64_t v;
      std::memcpy(&v, raw.data(), 8);
      // A 64-bit integer with four implied decimals, so a stored 123456 reads as 12.3456.
      return core::Decimal::fromParts(v, 4);
    }
    case 'T': {
      int32_t day, ms;
      std::memcpy(&day, raw.data(), 4);
      std::memcpy(&ms, raw.data() + 4, 4);
      // A day of zero or less, as in the blank record's zeros, reads as an empty timestamp.
      if (day <= 0) return core::Timestamp();
      return core::Timestamp(core::Date::fromJulianDay(day), std::chrono::milliseconds(ms));
    }
    default:
      // Any type letter not listed above, memo included, decodes as empty text.
      return std::string();
  }
}

}  // namespace noravik::index
