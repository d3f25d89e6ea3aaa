#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "platform/xml/document.h"

// Record members from attributes, each read on its own: a missing element or attribute leaves the
// member as it was.
namespace noravik::printing::xml_fields {

inline core::Value number(const std::string& text) {
  return core::Value(core::Decimal::parse(text).value_or(core::Decimal()));
}
inline std::string attr(const xml::Element& e, std::string_view name) {
  return e ? e.attributeOr(name) : std::string();
}
inline void put(core::Object& o, std::string_view member, const xml::Element& e, std::string_view name) {
  if (!e) return;
  if (auto v = e.attribute(name)) o.set(member, core::Value(*v));
}
inline void putNumber(core::Object& o, std::string_view member, const xml::Element& e,
                      std::string_view name) {
  if (!e) return;
  if (auto v = e.attribute(name)) o.set(member, number(*v));
}

// One member taken from one attribute: as text, or as its number.
enum class As { Text, Number };
struct Field {
  std::string_view member, name;
  As as = As::Text;
};
// The members of `fields` from `e`'s attributes, in that order (a later one may override an earlier).
inline void putAll(core::Object& o, const xml::Element& e, std::initializer_list<Field> fields) {
  for (const Field& f : fields) {
    if (f.as == As::Number)
      putNumber(o, f.member, e, f.name);
    else
      put(o, f.member, e, f.name);
  }
}

}  // namespace noravik::printing::xml_fields
