#include "platform/core/wildcard.h"

#include <gtest/gtest.h>

namespace noravik::core {
namespace {

TEST(WildcardMatch, StarsQuestionMarksAndLiterals) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  } cases[] = {
      {"*.dbf", "clientes.dbf", true},
      {"*.dbf", "clientes.dbf.bak", false},
      {"*", "", true},
      {"", "", true},
      {"", "a", false},
      {"?", "", false},
      {"fact??.dbf", "fact01.dbf", true},
      {"fact??.dbf", "fact1.dbf", false},
      {"a*b*c", "axxbyyc", true},
      {"a*b*c", "axxbyy", false},
      {"*ab", "aab", true},       // the star must give back what it took
      {"*a*a*a", "aaba", true},   // back-tracks past the "b"
      {"*a*a*a", "abab", false},  // only two "a"
      {"a?c",
       "a\xc3\xb1"
       "c",
       true},              // "?" takes a whole character: ñ is two bytes
      {"A*", "a", false},  // case is the caller's business
  };
  for (const auto& c : cases)
    EXPECT_EQ(wildcardMatch(c.pattern, c.name), c.matches) << c.pattern << " ~ " << c.name;
}

}  // namespace
}  // namespace noravik::core
