#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace noravik::expr {

class Record;

// What a function sees of its call: its evaluated arguments and the current record.
struct CallContext {
  std::span<const core::Value> args;
  const Record& record;
};

// A function of the language. Pure functions have no side effects (keys, conditions and filters may
// call only those); other languages built on this evaluator add their own with pure = false.
struct Function {
  std::string name;
  int minArgs = 0;
  int maxArgs = 0;
  bool pure = true;
  std::function<core::Value(const CallContext&)> body;
};

// Thrown by function bodies for an argument of the wrong type or value; the evaluator turns it into an
// ExpressionError naming the expression.
class FunctionFault : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FunctionRegistry {
 public:
  // The table engine's functions (every one of them side-effect free).
  static const FunctionRegistry& standard();

  // Adds or replaces a function (names in any case).
  void add(Function fn);
  const Function* find(std::string_view name) const;

 private:
  std::map<std::string, Function, std::less<>> functions_;  // upper-case name -> function
};

// Argument helpers for function bodies; each throws FunctionFault naming the function on a wrong type.
const std::string& textArg(const CallContext& c, size_t i, std::string_view fn);
const core::Decimal& numberArg(const CallContext& c, size_t i, std::string_view fn);
const core::Date& dateArg(const CallContext& c, size_t i, std::string_view fn);
int intArg(const CallContext& c, size_t i, std::string_view fn);

// Text helpers shared with the operators: UTF-8 aware, counted in characters.
std::string leftChars(std::string_view text, long n);
std::string substrChars(std::string_view text, long start, long length);
std::string rightChars(std::string_view text, long n);
long charCount(std::string_view text);
// Str(n, width, decimals) with the language's defaults when width/decimals are negative.
std::string numberToStr(const core::Decimal& n, int width, int decimals);

}  // namespace noravik::expr
