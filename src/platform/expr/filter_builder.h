#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/expr/syntax.h"

namespace noravik::expr {

// Filters and seeks built from what a user typed. The typed text only ever becomes literal values in a
// tree; it is never pasted into expression source, so quotes or operators in it are plain characters.

// A condition written by the program in which "%" inside text literals stands for one typed item, and
// "<field>" for the field the condition is about (a plain field name, checked). Parsed once.
class ConditionTemplate {
 public:
  // The list rule's default: Upper( '%' ) $ Upper( <field> ).
  static constexpr const char* kContains = "Upper( '%' ) $ Upper( <field> )";

  ConditionTemplate(std::string_view source, std::string_view fieldName);
  NodePtr fill(const std::string& item) const;
  const std::string& fieldName() const { return field_; }

 private:
  std::string field_;
  NodePtr tree_;
};

// The typed-list rule: the text is split at `separator` and each item gives a condition, joined with
// `join` (Op::And or Op::Or). An item "a,b" (when the separator is not ",") is a list of alternatives
// joined with .OR.; an item "a:b" is a range compared on the first characters of the field, upper
// case, and ends the list. Returns null for a text without items.
NodePtr listFilter(std::string_view text, const ConditionTemplate& condition, char separator = ';',
                   Op join = Op::And);

// The condition of a grid column's filter-bar text for a field of type C, M, N, D or L (see the grid's
// filter bar): for texts ";" means all of, "," any of, "a:b" a range, a leading or trailing "%" an
// ending or a beginning; for numbers and dates blank-separated values (any of) or, with "$", conditions
// that must all hold, each optionally led by <, >, <= or >=; for logicals S/N. Throws core::Error for a
// value that is not a number where one is needed. Returns null for blank text.
NodePtr columnFilter(std::string_view fieldName, char fieldType, std::string_view typed);

// The index key expression an incremental search uses for a field.
NodePtr seekKeyExpression(std::string_view fieldName, char fieldType, int length, int decimals);

// What an incremental search looks for after typed text: a key value for text, numeric and logical
// fields, or a condition for dates and timestamps (the start of the shown date matches the text).
struct SeekTarget {
  core::Value key;
  NodePtr condition;
};
SeekTarget seekForText(std::string_view fieldName, char fieldType, std::string_view typed);

}  // namespace noravik::expr
