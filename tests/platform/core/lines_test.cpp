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

TEST(SplitAt, KeepsEveryPieceBetweenTheSeparatorsEmptyOnesIncluded) {
  struct Case {
    std::string text;
    std::vector<std::string_view> pieces;
  } cases[] = {
      {"", {""}},
      {"a", {"a"}},
      {"a|b", {"a", "b"}},
      {"|", {"", ""}},
      {"a||b|", {"a", "", "b", ""}},
      {" a | b ", {" a ", " b "}},  // nothing is trimmed
  };
  for (const auto& c : cases) EXPECT_EQ(splitAt(c.text, '|'), c.pieces) << c.text;
}

TEST(TrimmedOf, DropsTheGivenCharactersAtBothEndsOnly) {
  struct Case {
    std::string_view text, blanks, trimmed;
  } cases[] = {
      {" \t uno dos \r\n", " \t\r\n", "uno dos"},
      {"\r\n \t", " \t\r\n", ""},
      {"", " ", ""},
      {"\tuno\t", " ", "\tuno\t"},  // only what is asked for goes
      {"  a  b  ", " ", "a  b"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimmedOf(c.text, c.blanks), c.trimmed) << c.text;
}

}  // namespace
}  // namespace noravik::core
