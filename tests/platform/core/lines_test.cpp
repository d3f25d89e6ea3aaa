#include "platform/core/lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace noravik::core {
namespace {

TEST(TextLines, SplitsAtLineFeedsAndDropsTheCarriageReturnBeforeThem) {
  struct Case {
    std::string text;
    std::vector<std::string_view> lines;
  } cases[] = {
      {"", {}},
      {"uno", {"uno"}},
      {"uno\n", {"uno"}},  // no empty line after the last break
      {"uno\r\ndos\r\n", {"uno", "dos"}},
      {"uno\n\ndos", {"uno", "", "dos"}},  // empty lines inside are kept
      {"\n", {""}},
      {"a\rb\n", {"a\rb"}},  // only a carriage return that ends the line goes
      {"uno\r", {"uno"}},
  };
  for (const auto& c : cases) EXPECT_EQ(textLines(c.text), c.lines) << c.text;
}

}  // namespace
}  // namespace noravik::core
