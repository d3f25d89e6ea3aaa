#pragma once

#include <stdexcept>
#include <string>

namespace noravik::core {

// A rule the code relies on was found broken: a fault of the program, not of the data or the user.
// It derives from std::logic_error, not from Error, so the handlers that turn an Error into a message
// and carry on do not take it for an ordinary failure; what() names the rule and where it was checked.
class BrokenInvariant : public std::logic_error {
 public:
  BrokenInvariant(const char* expression, const char* file, unsigned line, const std::string& detail);

  const std::string& expression() const { return expression_; }
  const std::string& file() const { return file_; }
  unsigned line() const { return line_; }

 private:
  std::string expression_;
  std::string file_;
  unsigned line_;
};

[[noreturn]] void brokenInvariant(const char* expression, const char* file, unsigned line,
                                  const std::string& detail = {});

}  // namespace noravik::core

// NORAVIK_CHECK(condition) or NORAVIK_CHECK(condition, "what it means"): states a rule the code
// relies on. When it does not hold, the operation stops with a BrokenInvariant naming the file, the
// line and the condition; the error unwinds like any other, so an open transaction is rolled back and
// nothing half-done is written, and the program's top guard reports it. The check stays on in every
// build, release included: the rules it guards keep shared tables sound, and it costs one comparison.
#define NORAVIK_CHECK(condition, ...) \
  (static_cast<bool>(condition)       \
       ? static_cast<void>(0)         \
       : ::noravik::core::brokenInvariant(#condition, __FILE__, __LINE__ __VA_OPT__(, ) __VA_ARGS__))
