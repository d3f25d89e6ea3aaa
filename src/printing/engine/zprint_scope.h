#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "printing/engine/zprint_docs.h"

// What the parts of the print engine share: the scope its expressions see and the small text helpers
// each part uses. Only the engine's own files include it.
namespace noravik::printing {

namespace engine {

inline std::string upper(std::string_view s) {
  return core::asciiUpper(s);
}

inline std::string trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return std::string(s.substr(b, e - b));
}

inline core::Value cloneRecord(const core::Value& v) {
  if (!v.isObject()) return core::Value::object();
  auto copy = std::make_shared<core::Object>(v.asObject());
  return core::Value(copy);
}

}  // namespace engine

// What the expressions of a print see: oSelf (this object), oLine (the row a body prints) and the
// messages of the print object's listed operations.
class ZPrintDocs::Scope : public expr::Schema, public expr::Record {
 public:
  explicit Scope(ZPrintDocs& docs) : docs_(docs) {}

  std::string_view alias() const override { return "FORMATO"; }
  int fieldSlot(std::string_view name) const override { return engine::upper(name) == "OLINE" ? 0 : -1; }
  core::Value field(int) const override { return line; }
  bool deleted() const override { return false; }
  core::Value self() const override { return selfOverride.isNil() ? docs_.selfValue_ : selfOverride; }

  core::Value send(const core::Value& target, std::string_view name, std::span<const core::Value> args,
                   bool message) const override {
    if (target.isObject() && target.objectPtr() == docs_.selfValue_.objectPtr()) {
      const std::string op = engine::upper(engine::trimmed(name));
      if (auto result = docs_.operation(op, args, message)) return *result;
      if (!message && docs_.self_->has(engine::trimmed(name))) return docs_.self_->get(engine::trimmed(name));
      throw core::Error("El formato no puede usar \"" + engine::trimmed(name) +
                        "\": no es una operación de impresión");
    }
    return expr::sendToRecord(target, engine::trimmed(name), args, message);
  }

  core::Value line;
  core::Value selfOverride;  // SumDatas: ":n" reads the row being summed

 private:
  ZPrintDocs& docs_;
};

}  // namespace noravik::printing
