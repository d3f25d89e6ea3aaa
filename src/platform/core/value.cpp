/*
 * Implements the dynamic Value: typed access that throws a Spanish core::Error on a type mismatch,
 * display text, xBase emptiness, equality, and the two ordered containers Hash and Object. Both
 * containers keep their entries in a vector in insertion order, plus an unordered_map from a
 * folded key text to the entry's position in that vector. setEntry and eraseEntry are shared by
 * both containers and keep the vector and the map in step. Hash folds each key into a text
 * prefixed with its type, and Object upper-cases ASCII member names, so lookups ignore letter case
 * only for objects.
 */
#include "platform/core/value.h"

#include "platform/core/error.h"

namespace noravik::core {

namespace {

[[noreturn]] void typeMismatch(ValueType expected, ValueType actual) {
  throw Error(std::string("Tipo de dato incorrecto: se esperaba ") + typeName(expected) + " y se recibió " +
                  typeName(actual),
              "Conversión de tipo");
}

// What the value holds as a T; a type error naming `expected` when it holds anything else.
template <class T, class Variant>
const T& held(const Variant& v, ValueType expected, ValueType actual) {
  // get_if yields a pointer only when the variant holds exactly T. Because typeMismatch never
  // returns, the function needs no return after it.
  if (auto* p = std::get_if<T>(&v)) return *p;
  typeMismatch(expected, actual);
}

// Hashes and objects keep their entries in the order they came, with an index by folded key.
template <class Entries, class Index, class Key>
void setEntry(Entries& entries, Index& index, std::string folded, const Key& key, Value value) {
  // An existing key keeps its original key and position; only the value is replaced. So an Object
  // keeps the spelling of a member's first assignment.
  auto it = index.find(folded);
  if (it != index.end()) {
    entries[it->second].second = std::move(value);
    return;
  }
  // The new entry's position is the vector size taken before the append, which is the index the
  // new pair will occupy.
  index.emplace(std::move(folded), entries.size());
  entries.emplace_back(key, std::move(value));
}

template <class Entries, class Index, class Fold>
bool eraseEntry(Entries& entries, Index& index, std::optional<size_t> pos, Fold fold) {
  if (!pos) return false;
  // Erasing shifts every later entry down by one, so the stored positions go stale. The index is
  // rebuilt from scratch by re-folding each remaining key, which costs time linear in the number
  // of entries. A missing key (no position) answers false and changes nothing.
  entries.erase(entries.begin() + static_cast<long>(*pos));
  index.clear();
  for (size_t i = 0; i < entries.size(); ++i) index.emplace(fold(entries[i].first), i);
  return true;
}

// The type letter prefix keeps keys of different types apart: text "1" folds to "C1" and number 1
// folds to "N" followed by the normalized decimal's text. Text keys are not case-folded. Arrays,
// hashes, objects and blocks cannot be keys.
std::string hashKey(const Value& key) {
  switch (key.type()) {
    case ValueType::Text: return "C" + key.asText();
    case ValueType::Number: return "N" + key.asNumber().normalized().toString();
    case ValueType::Date: return "D" + key.asDate().dtos();
    case ValueType::Logical: return key.asLogical() ? "LT" : "LF";
    case ValueType::Timestamp: return "T" + key.asTimestamp().toIso();
    case ValueType::Nil: return "U";
    default: throw Error("Una llave de hash debe ser texto, número, fecha o lógico", "Hash");
  }
}

}  // namespace

const char* typeName(ValueType t) {
  switch (t) {
    case ValueType::Nil: return "NIL";
    case ValueType::Logical: return "lógico";
    case ValueType::Number: return "número";
    case ValueType::Text: return "texto";
    case ValueType::Date: return "fecha";
    case ValueType::Timestamp: return "fecha y hora";
    case ValueType::Array: return "arreglo";
    case ValueType::Hash: return "hash";
    case ValueType::Object: return "objeto";
    case ValueType::Block: return "bloque de código";
  }
  return "?";
}

Value Value::array(Array items) { return Value(std::make_shared<Array>(std::move(items))); }
Value Value::array(std::initializer_list<Value> items) { return Value(std::make_shared<Array>(items)); }
Value Value::hash() { return Value(std::make_shared<Hash>()); }
Value Value::object() { return Value(std::make_shared<Object>()); }
Value Value::block(Callable fn) { return Value(std::make_shared<Callable>(std::move(fn))); }
Value Value::sharedText(std::shared_ptr<const std::string> text) {
  Value v;
  if (text)
    v.v_ = std::move(text);
  else
    v.v_ = std::string();
  return v;
}

char Value::typeLetter() const {
  // There is one letter per variant alternative in declaration order. The eleventh entry, at index
  // 10 (kSharedText), is 'C', so a shared text reports the same letter as a plain text.
  static constexpr char kLetters[] = {'U', 'L', 'N', 'C', 'D', 'T', 'A', 'H', 'O', 'B', 'C'};
  return kLetters[v_.index()];
}

bool Value::asLogical() const { return held<bool>(v_, ValueType::Logical, type()); }
const Decimal& Value::asNumber() const { return held<Decimal>(v_, ValueType::Number, type()); }
const std::string& Value::asText() const {
  // A shared text sits in its own alternative, which held<std::string> would not find, so it is
  // checked first.
  if (auto* shared = std::get_if<SharedText>(&v_)) return **shared;
  return held<std::string>(v_, ValueType::Text, type());
}
const Date& Value::asDate() const { return held<Date>(v_, ValueType::Date, type()); }
const Timestamp& Value::asTimestamp() const { return held<Timestamp>(v_, ValueType::Timestamp, type()); }
const ArrayPtr& Value::arrayPtr() const { return held<ArrayPtr>(v_, ValueType::Array, type()); }
const HashPtr& Value::hashPtr() const { return held<HashPtr>(v_, ValueType::Hash, type()); }
const ObjectPtr& Value::objectPtr() const { return held<ObjectPtr>(v_, ValueType::Object, type()); }
Array& Value::asArray() const { return *arrayPtr(); }
Hash& Value::asHash() const { return *hashPtr(); }
Object& Value::asObject() const { return *objectPtr(); }

Value Value::call(const std::vector<Value>& args) const {
  // The block's callable is invoked through its shared pointer with the arguments as given; a
  // non-block throws the type error.
  return (*held<CallablePtr>(v_, ValueType::Block, type()))(args);
}

std::string Value::toDisplay() const {
  switch (type()) {
    case ValueType::Nil: return "NIL";
    case ValueType::Logical: return asLogical() ? ".T." : ".F.";
    case ValueType::Number: return asNumber().toString();
    case ValueType::Text: return asText();
    case ValueType::Date: return asDate().toString();
    case ValueType::Timestamp: return asTimestamp().toIso();
    case ValueType::Array: return "{...}";
    case ValueType::Hash: return "{=>}";
    case ValueType::Object: return "Object";
    case ValueType::Block: return "{||...}";
  }
  return {};
}

bool Value::isEmpty() const {
  switch (type()) {
    case ValueType::Nil: return true;
    // Only .F. is empty. In the Text case, only space, tab, CR and LF count as blank, so an empty
    // text or one of those characters alone is empty, and any other character makes it non-empty.
    case ValueType::Logical: return !asLogical();
    case ValueType::Number: return asNumber().isZero();
    case ValueType::Text:
      for (char c : asText())
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
      return true;
    case ValueType::Date: return asDate().isEmpty();
    case ValueType::Timestamp: return asTimestamp().isEmpty();
    case ValueType::Array: return asArray().empty();
    case ValueType::Hash: return asHash().empty();
    case ValueType::Object:
    // Objects and blocks are never empty, even an object with no members.
    case ValueType::Block: return false;
  }
  return true;
}

bool operator==(const Value& a, const Value& b) {
  // Variant equality compares alternative indices first, so a shared text would never equal a
  // plain text with the same bytes. Any comparison that involves a shared text therefore compares
  // text contents. Otherwise, the shared_ptr alternatives compare pointers, which gives identity
  // for arrays, hashes, objects and blocks.
  if (a.v_.index() == Value::kSharedText || b.v_.index() == Value::kSharedText)
    return a.isText() && b.isText() && a.asText() == b.asText();
  return a.v_ == b.v_;
}

std::optional<size_t> Hash::find(const Value& key) const {
  auto it = index_.find(hashKey(key));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool Hash::contains(const Value& key) const { return find(key).has_value(); }

const Value& Hash::at(const Value& key) const {
  auto pos = find(key);
  if (!pos) throw Error("No existe la llave " + key.toDisplay(), "Hash");
  return items_[*pos].second;
}

Value Hash::get(const Value& key, const Value& fallback) const {
  auto pos = find(key);
  return pos ? items_[*pos].second : fallback;
}

void Hash::set(const Value& key, Value value) {
  setEntry(items_, index_, hashKey(key), key, std::move(value));
}

// hashKey is passed as the fold, so the rebuilt index uses the same keys that set produced.
bool Hash::erase(const Value& key) { return eraseEntry(items_, index_, find(key), hashKey); }

std::optional<size_t> Object::find(std::string_view name) const {
  // "Total", "TOTAL" and "total" all fold to "TOTAL" and therefore name one member.
  auto it = index_.find(asciiUpper(name));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

bool Object::has(std::string_view name) const { return find(name).has_value(); }

const Value& Object::get(std::string_view name) const {
  auto pos = find(name);
  if (!pos) throw Error("No existe el miembro " + std::string(name), "Acceso a miembro", {std::string(name)});
  return members_[*pos].second;
}

Value Object::get(std::string_view name, const Value& fallback) const {
  auto pos = find(name);
  return pos ? members_[*pos].second : fallback;
}

void Object::set(std::string_view name, Value value) {
  setEntry(members_, index_, asciiUpper(name), std::string(name), std::move(value));
}

bool Object::erase(std::string_view name) {
  return eraseEntry(members_, index_, find(name), [](const std::string& n) { return asciiUpper(n); });
}

std::vector<std::string> Object::names() const {
  std::vector<std::string> out;
  out.reserve(members_.size());
  for (const auto& m : members_) out.push_back(m.first);
  return out;
}

}  // namespace noravik::core
