#include "platform/expr/collation.h"

#include <gtest/gtest.h>

#include "platform/core/cp1252.h"

namespace noravik::expr {
namespace {

// Byte keys mapped through the collation sort like the texts themselves.
TEST(CollationTest, ByteKeysSortLikeTexts) {
  const std::vector<std::string> ordered = {"  ", "1", "9",  "A", "AB", "Á", "a", "á",
                                            "B",  "N", "NZ", "Ñ", "ñ",  "O", "Z", "z"};
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(ordered[i] + " < " + ordered[i + 1]);
    EXPECT_LT(compareText(ordered[i], ordered[i + 1]), 0);
    std::string a = core::utf8ToCp1252(ordered[i]), b = core::utf8ToCp1252(ordered[i + 1]);
    toCollationKey(a);
    toCollationKey(b);
    EXPECT_LT(a, b);
  }
}

}  // namespace
}  // namespace noravik::expr
