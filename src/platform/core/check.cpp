/*
 * Builds the exception raised when a checked rule fails: the thrown BrokenInvariant carries a
 * message naming the condition, its source location and an optional detail, and keeps the
 * condition, file and line for callers to read.
 */
#include "platform/core/check.h"

#include <string_view>

namespace noravik::core {

namespace {

// The path from the source tree down ("src/platform/dbf/table.cpp"), not the build machine's folders.
std::string sourcePath(std::string_view file) {
  // rfind takes the last match, so "/home/u/src/platform/x.cpp" gives "src/platform/x.cpp"; the
  // roots are tried in order, and a path with none of them is kept whole.
  for (const std::string_view root : {"/src/", "/tests/", "/bench/"}) {
    if (const auto at = file.rfind(root); at != std::string_view::npos)
      return std::string(file.substr(at + 1));
  }
  return std::string(file);
}

std::string describe(const char* expression, const std::string& file, unsigned line,
                     const std::string& detail) {
  std::string text = "Falla interna del programa: no se cumple «" + std::string(expression) + "» (" + file +
                     ":" + std::to_string(line) + ")";
  if (!detail.empty()) text += ": " + detail;
  return text;
}

}  // namespace

BrokenInvariant::BrokenInvariant(const char* expression, const char* file, unsigned line,
                                 const std::string& detail)
    : std::logic_error(describe(expression, sourcePath(file), line, detail)),
      expression_(expression),
      file_(sourcePath(file)),
      line_(line) {}

void brokenInvariant(const char* expression, const char* file, unsigned line, const std::string& detail) {
  throw BrokenInvariant(expression, file, line, detail);
}

}  // namespace noravik::core
