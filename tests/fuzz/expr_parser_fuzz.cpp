// Expression texts come from index files, filters and print formats: any bytes must give a tree or an
// ExpressionError, and a parsed tree must render to source that parses again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/expr/expression.h"

namespace {

class Fields : public noravik::expr::Schema, public noravik::expr::Record {
 public:
  std::string_view alias() const override { return "T"; }
  int fieldSlot(std::string_view name) const override {
    const std::string n = noravik::core::asciiUpper(name);
    return n == "A" ? 0 : n == "N" ? 1 : n == "D" ? 2 : -1;
  }
  noravik::core::Value field(int slot) const override {
    if (slot == 0) return "Peña ";
    if (slot == 1) return noravik::core::Decimal(12);
    return noravik::core::Date(2026, 1, 31);
  }
  bool deleted() const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Fields fields;
  try {
    const noravik::expr::Expression e = noravik::expr::Expression::compile(text, fields);
    noravik::expr::parse(noravik::expr::toSource(*e.tree()));
    e.evaluate(fields);
  } catch (const noravik::core::Error&) {
  }
  // The print formats' dialect reads the same texts with objects, arrays and NIL.
  try {
    noravik::expr::CompileOptions print;
    print.dialect = noravik::expr::Dialect::Print;
    const noravik::expr::Expression e = noravik::expr::Expression::compile(text, fields, print);
    noravik::expr::parse(noravik::expr::toSource(*e.tree()), {}, noravik::expr::Dialect::Print);
    e.evaluate(fields);
  } catch (const noravik::core::Error&) {
  }
  return 0;
}
