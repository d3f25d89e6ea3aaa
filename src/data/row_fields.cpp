#include "data/row_fields.h"

#include "foundation/text/chars.h"

namespace noravik::data {

std::string storedText(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isText() ? v.asText() : std::string();
}

std::string textField(const TDBFDataSet& ds, std::string_view field) {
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
  return v.isLogical() && v.asLogical();
}

core::Date dateField(const TDBFDataSet& ds, std::string_view field) {
  if (!ds.IsField(field)) return {};
  const core::Value v = ds.FieldGet(field);
  return v.isDate() ? v.asDate() : core::Date();
}

}  // namespace noravik::data
