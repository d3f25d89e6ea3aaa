#pragma once

// Runs a Python snippet with Debian's python3 (openpyxl, xlwt) as the independent reader and
// writer of the workbooks the tests exchange.

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "test_support.h"

namespace noravik::sheet::testing {

// Runs `code` with the file path as sys.argv[1]; returns what it printed. Fails the test on error.
inline std::string runPython(const noravik::testing::TempDir& dir, const std::string& code,
                             const std::string& file) {
  auto script = dir / "script.py";
  noravik::testing::writeFile(script, code);
  auto result = noravik::testing::runCommand({noravik::testing::systemPython(), script.string(), file});
  EXPECT_EQ(result.exitCode, 0) << result.output;
  return result.output;
}

// "key=value" lines printed by a snippet.
inline std::map<std::string, std::string> keyValues(const std::string& output) {
  std::map<std::string, std::string> out;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    auto eq = line.find('=');
    if (eq != std::string::npos) out[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return out;
}

}  // namespace noravik::sheet::testing
