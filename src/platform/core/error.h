#pragma once

#include <stdexcept>
#include <string>
#include <vector>

namespace noravik::core {

// An error of an operation, as the program reports it: what was being done, what went wrong and the
// arguments involved. Layers throw it (or a subclass) and the boundaries turn it into a report.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& description, std::string operation = {},
                 std::vector<std::string> args = {});

  const std::string& description() const { return description_; }
  const std::string& operation() const { return operation_; }
  const std::vector<std::string>& args() const { return args_; }

 private:
  std::string description_;
  std::string operation_;
  std::vector<std::string> args_;
};

// A number that does not fit where it has to go, a malformed number text, a division by zero.
class NumericError : public Error {
 public:
  using Error::Error;
};

// A text that cannot be converted between UTF-8 and a file's code page.
class EncodingError : public Error {
 public:
  using Error::Error;
};

}  // namespace noravik::core
