/*
 * Edits and searches the program's dynamic arrays by 1-based position, as the list functions count
 * them. ZAAPPEND matches with looseEquals, so a text finds an element it begins, while ZADELETE
 * and ZIN match with exact equality. Positions outside the array are ignored rather than raising
 * errors.
 */
#include "foundation/text/arrays.h"

#include "platform/core/error.h"

namespace noravik::foundation {

bool looseEquals(const core::Value& element, const core::Value& x) {
  // Only a text against a text is loose: "AB" matches an element "ABC", but "ABC" does not match
  // "AB".
  if (element.isText() && x.isText()) return element.asText().starts_with(x.asText());
  return element == x;
}

int ZAAPPEND(core::Array& a, const core::Value& x) {
  if (x.isEmpty()) return 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (looseEquals(a[i], x)) return static_cast<int>(i + 1);
  a.push_back(x);
  // After push_back the size is the new element's 1-based position: appending to three elements
  // answers 4.
  return static_cast<int>(a.size());
}

void ZADEL(core::Array& a, int n) {
  if (n >= 1 && static_cast<size_t>(n) <= a.size()) a.erase(a.begin() + (n - 1));
}

void ZADELETE(core::Array& a, const core::Value& x) {
  for (auto it = a.begin(); it != a.end(); ++it) {
    if (*it == x) {
      a.erase(it);
      return;
    }
  }
}

void ZAINSERT(core::Array& a, const core::Value& x, int n) {
  if (a.empty()) {
    a.push_back(x);
    return;
  }
  // A valid n runs from 1 to size, so x always lands before an existing element: n = 2 in [a, b]
  // gives [a, x, b].
  if (n < 1 || static_cast<size_t>(n) > a.size()) return;
  a.insert(a.begin() + (n - 1), x);
}

core::Value ZAMAX(const core::Array& a) {
  if (a.empty()) return core::Value(0);
  core::Value best = a.front();
  for (const core::Value& v : a) {
    // Every element must have the first element's type; the first element is also compared with
    // itself, which never replaces best.
    if (v.type() != best.type()) throw core::Error("No se pueden comparar valores de distinto tipo", "ZAMAX");
    bool greater;
    switch (v.type()) {
      case core::ValueType::Number:
        greater = v.asNumber() > best.asNumber();
        break;
      case core::ValueType::Date:
        greater = v.asDate() > best.asDate();
        break;
      case core::ValueType::Text:
        greater = v.asText() > best.asText();
        break;
      default:
        throw core::Error("No se puede obtener el mayor de valores de este tipo", "ZAMAX");
    }
    if (greater) best = v;
  }
  return best;
}

bool ZIN(const core::Value& x, const core::Array& a, int* pos) {
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i] == x) {
      if (pos) *pos = static_cast<int>(i + 1);
      return true;
    }
  }
  if (pos) *pos = 0;
  return false;
}

bool ZIN(const core::Value& x, const core::Value& a, int* pos) {
  if (!a.isArray()) {
    if (pos) *pos = 0;
    return false;
  }
  // A value that is not an array behaves as an array with no match.
  return ZIN(x, a.asArray(), pos);
}

}  // namespace noravik::foundation
