#include "platform/core/value.h"

#include "platform/core/error.h"

namespace noravik::core {

namespace {

[[noreturn]] void typeMismatch(ValueType expected, ValueType actual) {
  throw Error(std::string("Tipo de dato incorrecto: se esperaba ") + typeName(expected) + " y se recibió " +
                  typeName(actual),
              "Conversión de tipo");
}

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

char Value::typeLetter() const {
  static constexpr char kLetters[] = {'U', 'L', 'N', 'C', 'D', 'T', 'A', 'H', 'O', 'B'};
  return kLetters[v_.index()];
}

bool Value::asLogical() const {
  if (auto* p = std::get_if<bool>(&v_)) return *p;
  typeMismatch(ValueType::Logical, type());
}
const Decimal& Value::asNumber() const {
  if (auto* p = std::get_if<Decimal>(&v_)) return *p;
  typeMismatch(ValueType::Number, type());
}
const std::string& Value::asText() const {
  if (auto* p = std::get_if<std::string>(&v_)) return *p;
  typeMismatch(ValueType::Text, type());
}
const Date& Value::asDate() const {
  if (auto* p = std::get_if<Date>(&v_)) return *p;
  typeMismatch(ValueType::Date, type());
}
const Timestamp& Value::asTimestamp() const {
  if (auto* p = std::get_if<Timestamp>(&v_)) return *p;
  typeMismatch(ValueType::Timestamp, type());
}
const ArrayPtr& Value::arrayPtr() const {
  if (auto* p = std::get_if<ArrayPtr>(&v_)) return *p;
  typeMismatch(ValueType::Array, type());
}
const HashPtr& Value::hashPtr() const {
  if (auto* p = std::get_if<HashPtr>(&v_)) return *p;
  typeMismatch(ValueType::Hash, type());
}
const ObjectPtr& Value::objectPtr() const {
  if (auto* p = std::get_if<ObjectPtr>(&v_)) return *p;
  typeMismatch(ValueType::Object, type());
}
Array& Value::asArray() const { return *arrayPtr(); }
Hash& Value::asHash() const { return *hashPtr(); }
Object& Value::asObject() const { return *objectPtr(); }

Value Value::call(const std::vector<Value>& args) const {
  if (auto* p = std::get_if<CallablePtr>(&v_)) return (**p)(args);
  typeMismatch(ValueType::Block, type());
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
    case ValueType::Block: return false;
  }
  return true;
}

bool operator==(const Value& a, const Value& b) { return a.v_ == b.v_; }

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
  std::string k = hashKey(key);
  auto it = index_.find(k);
  if (it != index_.end()) {
    items_[it->second].second = std::move(value);
    return;
  }
  index_.emplace(std::move(k), items_.size());
  items_.emplace_back(key, std::move(value));
}

bool Hash::erase(const Value& key) {
  auto pos = find(key);
  if (!pos) return false;
  items_.erase(items_.begin() + static_cast<long>(*pos));
  index_.clear();
  for (size_t i = 0; i < items_.size(); ++i) index_.emplace(hashKey(items_[i].first), i);
  return true;
}

std::optional<size_t> Object::find(std::string_view name) const {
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
  std::string key = asciiUpper(name);
  auto it = index_.find(key);
  if (it != index_.end()) {
    members_[it->second].second = std::move(value);
    return;
  }
  index_.emplace(std::move(key), members_.size());
  members_.emplace_back(std::string(name), std::move(value));
}

bool Object::erase(std::string_view name) {
  auto pos = find(name);
  if (!pos) return false;
  members_.erase(members_.begin() + static_cast<long>(*pos));
  index_.clear();
  for (size_t i = 0; i < members_.size(); ++i) index_.emplace(asciiUpper(members_[i].first), i);
  return true;
}

std::vector<std::string> Object::names() const {
  std::vector<std::string> out;
  out.reserve(members_.size());
  for (const auto& m : members_) out.push_back(m.first);
  return out;
}

}  // namespace noravik::core
