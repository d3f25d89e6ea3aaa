/*
 * Reads fields of a data set's current row and returns the empty value of the wanted type when the
 * field is absent or holds another type. The free functions look the field up by name through
 * IsField and FieldGet on every call. FieldReader resolves each name once, in its constructor, to
 * a column index and a kind. Each accessor then uses byKind to choose between the raw record bytes
 * and those free functions. During a buffered edit, kindNow reports Other for every present field,
 * so reads go through FieldGet.
 */
#include "data/row_fields.h"

#include "foundation/text/chars.h"
#include "platform/core/cp1252.h"

namespace noravik::data {

std::string storedText(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isText() ? v.asText() : std::string();
}

std::string textField(const TDBFDataSet& ds, std::string_view field) {
  // A missing or non-text field gives "" from storedText, so it also reads "" here.
  return std::string(foundation::trimRightBlanks(storedText(ds, field)));
}

core::Decimal numberField(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isNumber() ? v.asNumber() : core::Decimal();
}

bool logicalField(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return false;
  const core::Value v = ds.FieldGet(field);
  // A field that exists but holds a non-logical value reads false, the same as an absent one.
  return v.isLogical() && v.asLogical();
}

core::Date dateField(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isDate() ? v.asDate() : core::Date();
}

// ---- FieldReader ----

namespace {

// Windows-1252 bytes as UTF-8; a text of ASCII bytes only (keys, codes) is the same bytes.
std::string utf8Of(std::string_view bytes) {
  // The scan stops at the first byte of 0x80 or above and converts the whole text; a text of bytes
  // below 0x80 only is returned without any conversion.
  for (const char c : bytes)
    if (static_cast<unsigned char>(c) >= 0x80) return core::cp1252ToUtf8(bytes);
  return std::string(bytes);
}

// A field read straight from the record when the slot is of its own kind, through FieldGet when it
// must be, and as `empty` when the table lacks it.
template <class Kind, class Direct, class Through>
auto byKind(Kind now, Kind own, Direct direct, Through through, decltype(direct()) empty = {}) {
  // The direct read is used only when the slot's kind for this read is the accessor's own. For
  // example, number() on a Character field sees Text against Number and returns an empty Decimal.
  // Missing gives `empty` the same way.
  if (now == own) return direct();
  if (now == Kind::Other) return through();
  return empty;
}

}  // namespace

FieldReader::FieldReader(const TDBFDataSet& ds, std::initializer_list<std::string_view> names) : ds_(ds) {
  // With the data set closed there is no table, so every index stays -1 and every present field
  // stays Other and is read through FieldGet.
  const dbf::Table* table = ds.lOpen() ? &ds.table() : nullptr;
  for (const std::string_view name : names) {
    Slot s;
    s.name = std::string(name);
    if (ds.IsField(name)) {
      s.kind = Kind::Other;
      s.index = table ? table->fieldIndex(name) : -1;
      // A calculated field of that name hides the stored one.
      if (s.index >= 0 && !ds.FieldObject(name).calculated) {
        switch (table->fields()[static_cast<size_t>(s.index)].type) {
          case dbf::FieldType::Character:
            s.kind = Kind::Text;
            break;
          case dbf::FieldType::Numeric:
          case dbf::FieldType::Float:
          case dbf::FieldType::Integer:
          case dbf::FieldType::Currency:
            s.kind = Kind::Number;
            break;
          case dbf::FieldType::Date:
            s.kind = Kind::Date;
            break;
          case dbf::FieldType::Logical:
            s.kind = Kind::Logical;
            break;
          // Types not listed here, such as memo or timestamp, keep the kind Other.
          default:
            break;
        }
      }
    }
    // Slots keep the order of `names`, so the k given to the accessors is the position in that
    // list.
    slots_.push_back(std::move(s));
  }
}

FieldReader::Kind FieldReader::kindNow(const Slot& s) const {
  // Missing is kept even during a buffered edit, so an absent field still reads empty without a
  // FieldGet.
  if (s.kind != Kind::Missing && ds_.editMode() == EditMode::Buffered) return Kind::Other;
  return s.kind;
}

std::string_view FieldReader::raw(const Slot& s) const {
  return ds_.table().rawField(s.index);
}

std::string FieldReader::stored(size_t k) const {
  // at() throws std::out_of_range when k is past the end of the constructor's list.
  const Slot& s = slots_.at(k);
  return byKind(
      kindNow(s), Kind::Text, [&] { return utf8Of(raw(s)); }, [&] { return storedText(ds_, s.name); });
}

std::string FieldReader::text(size_t k) const {
  const Slot& s = slots_.at(k);
  return byKind(
      kindNow(s), Kind::Text, [&] { return utf8Of(foundation::trimRightBlanks(raw(s))); },
      [&] { return textField(ds_, s.name); });
}

bool FieldReader::textIs(size_t k, std::string_view ascii) const {
  const Slot& s = slots_.at(k);
  return byKind(
      kindNow(s), Kind::Text, [&] { return foundation::trimRightBlanks(raw(s)) == ascii; },
      [&] { return textField(ds_, s.name) == ascii; }, ascii.empty());
}

core::Decimal FieldReader::number(size_t k) const {
  const Slot& s = slots_.at(k);
  return byKind(
      kindNow(s), Kind::Number, [&] { return ds_.table().decimalAt(s.index); },
      [&] { return numberField(ds_, s.name); });
}

core::Date FieldReader::date(size_t k) const {
  const Slot& s = slots_.at(k);
  // Bytes that do not parse as a date read as an empty Date.
  return byKind(
      kindNow(s), Kind::Date, [&] { return core::Date::fromDtos(raw(s)).value_or(core::Date()); },
      [&] { return dateField(ds_, s.name); });
}

bool FieldReader::logical(size_t k) const {
  const Slot& s = slots_.at(k);
  return byKind(
      kindNow(s), Kind::Logical,
      [&] {
        const std::string_view r = raw(s);
        // Only the first byte decides. T, t, Y or y reads true; anything else reads false,
        // including a blank or an empty field.
        return !r.empty() && (r[0] == 'T' || r[0] == 't' || r[0] == 'Y' || r[0] == 'y');
      },
      [&] { return logicalField(ds_, s.name); });
}

}  // namespace noravik::data
