#pragma once

// The rows a save writes, read apart from the program by python3-dbfread (invoice_save_check.py).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/test_support.h"

namespace noravik::invoices::testing {

// The script's run on a company folder: "dump" prints one line a row, "check" tells what is not whole.
inline noravik::testing::CommandResult invoiceCheck(std::vector<std::string> args) {
  std::vector<std::string> argv = {
      noravik::testing::systemPython(),
      (noravik::testing::sourceDir() / "tests/invoices/invoice_save_check.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return noravik::testing::runCommand(argv);
}

// The dumped rows of `folder` that start with `prefix` (all of them for an empty prefix).
inline std::string invoiceRows(const std::filesystem::path& folder, const std::string& prefix = {}) {
  const auto r = invoiceCheck({"dump", folder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  if (prefix.empty()) return r.output;
  std::string out;
  size_t start = 0;
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = r.output.substr(start, end - start);
    if (line.rfind(prefix, 0) == 0) out += line + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace noravik::invoices::testing
