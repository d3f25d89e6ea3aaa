#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/letter_case.h"

namespace noravik::core {

class Value;
class Hash;
class Object;

using Array = std::vector<Value>;
using ArrayPtr = std::shared_ptr<Array>;
using HashPtr = std::shared_ptr<Hash>;
using ObjectPtr = std::shared_ptr<Object>;
// A code block: called with its arguments, returns a value.
using Callable = std::function<Value(const std::vector<Value>&)>;
using CallablePtr = std::shared_ptr<Callable>;

enum class ValueType { Nil, Logical, Number, Text, Date, Timestamp, Array, Hash, Object, Block };

// The dynamic value of the places where the program is dynamic by nature: settings members, table
// fields, the expression and print-format languages, print records. Arrays, hashes and objects are
// shared by reference, as in the language the program's data model comes from.
class Value {
 public:
  Value() = default;
  Value(std::nullptr_t) {}                               // NOLINT
  Value(bool v) : v_(v) {}                               // NOLINT
  Value(int v) : v_(Decimal(v)) {}                       // NOLINT
  Value(long v) : v_(Decimal(v)) {}                      // NOLINT
  Value(long long v) : v_(Decimal(v)) {}                 // NOLINT
  Value(const Decimal& v) : v_(v) {}                     // NOLINT
  Value(std::string v) : v_(std::move(v)) {}             // NOLINT
  Value(std::string_view v) : v_(std::string(v)) {}      // NOLINT
  Value(const char* v) : v_(std::string(v)) {}           // NOLINT
  Value(const Date& v) : v_(v) {}                        // NOLINT
  Value(const Timestamp& v) : v_(v) {}                   // NOLINT
  Value(ArrayPtr v) : v_(std::move(v)) {}                // NOLINT
  Value(HashPtr v) : v_(std::move(v)) {}                 // NOLINT
  Value(ObjectPtr v) : v_(std::move(v)) {}               // NOLINT
  Value(CallablePtr v) : v_(std::move(v)) {}             // NOLINT
  Value(double) = delete;

  static Value array(Array items = {});
  static Value array(std::initializer_list<Value> items);
  static Value hash();
  static Value object();
  static Value block(Callable fn);
  // A text whose bytes every copy of the value shares instead of copying them (one long text that
  // many cells of a workbook repeat). It is a text like any other: type, comparison and asText().
  static Value sharedText(std::shared_ptr<const std::string> text);

  ValueType type() const {
    const size_t i = v_.index();
    return i == kSharedText ? ValueType::Text : static_cast<ValueType>(i);
  }
  // The xBase type letter: U L N C D T A H O B.
  char typeLetter() const;

  bool isNil() const { return type() == ValueType::Nil; }
  bool isLogical() const { return type() == ValueType::Logical; }
  bool isNumber() const { return type() == ValueType::Number; }
  bool isText() const { return type() == ValueType::Text; }
  bool isDate() const { return type() == ValueType::Date; }
  bool isTimestamp() const { return type() == ValueType::Timestamp; }
  bool isArray() const { return type() == ValueType::Array; }
  bool isHash() const { return type() == ValueType::Hash; }
  bool isObject() const { return type() == ValueType::Object; }
  bool isBlock() const { return type() == ValueType::Block; }

  // Typed access; each throws core::Error naming the expected and actual type on a mismatch.
  bool asLogical() const;
  const Decimal& asNumber() const;
  const std::string& asText() const;
  const Date& asDate() const;
  const Timestamp& asTimestamp() const;
  Array& asArray() const;
  Hash& asHash() const;
  Object& asObject() const;
  Value call(const std::vector<Value>& args = {}) const;

  const ArrayPtr& arrayPtr() const;
  const HashPtr& hashPtr() const;
  const ObjectPtr& objectPtr() const;

  // Text for logs and messages: numbers plain, dates dd/mm/yyyy, logicals .T./.F., nil "NIL".
  std::string toDisplay() const;

  // Empty in the xBase sense: nil, .F., 0, blank text, empty date, empty array or hash.
  bool isEmpty() const;

  // Same type and value; arrays, hashes, objects and blocks compare by identity.
  friend bool operator==(const Value& a, const Value& b);

 private:
  using SharedText = std::shared_ptr<const std::string>;
  // The alternatives follow ValueType, and a shared text comes after them all.
  static constexpr size_t kSharedText = 10;
  std::variant<std::monostate, bool, Decimal, std::string, Date, Timestamp, ArrayPtr, HashPtr, ObjectPtr,
               CallablePtr, SharedText>
      v_;
};

const char* typeName(ValueType t);

// An ordered hash: keys keep their insertion order.
class Hash {
 public:
  bool contains(const Value& key) const;
  // Throws core::Error when the key is missing.
  const Value& at(const Value& key) const;
  Value get(const Value& key, const Value& fallback = {}) const;
  void set(const Value& key, Value value);
  bool erase(const Value& key);
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const std::vector<std::pair<Value, Value>>& items() const { return items_; }

 private:
  std::optional<size_t> find(const Value& key) const;
  std::vector<std::pair<Value, Value>> items_;
  std::unordered_map<std::string, size_t> index_;
};

// A record whose members are added at run time; member names are case-insensitive and keep the
// spelling and order of their first assignment.
class Object {
 public:
  bool has(std::string_view name) const;
  // Throws core::Error ("No existe el miembro ...") when the member does not exist.
  const Value& get(std::string_view name) const;
  // The member's value, or `fallback` when it does not exist (the guarded read of the settings).
  Value get(std::string_view name, const Value& fallback) const;
  // Adds the member or assigns it.
  void set(std::string_view name, Value value);
  bool erase(std::string_view name);
  // Member names in the order they were added, with their first spelling.
  std::vector<std::string> names() const;
  size_t size() const { return members_.size(); }

 private:
  std::optional<size_t> find(std::string_view name) const;
  std::vector<std::pair<std::string, Value>> members_;
  std::unordered_map<std::string, size_t> index_;  // upper-cased name -> position
};

}  // namespace noravik::core
