/*
 * Checks the GUID text helpers: the bare form is 36 uppercase characters in version 4 layout,
 * braced forms are 38, the identifier variant starts with CCC, and the short form is 16
 * characters. Uniqueness is sampled over 1000 calls, and guidText is checked directly for null
 * input and uppercase output.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "foundation/text/guid.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

// Uppercase hex only, with version digit 4 and variant digit 8, 9, A or B.
const std::regex kBare("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");

TEST(Guid, FormsAndLengths) {
  const std::string bare = ZCREATEGUID32();
  ASSERT_EQ(bare.size(), 36u);
  EXPECT_TRUE(std::regex_match(bare, kBare)) << bare;
  // Hyphens at positions 9, 14, 19 and 24 (counting from 1).
  for (size_t p : {8u, 13u, 18u, 23u}) EXPECT_EQ(bare[p], '-');

  for (const std::string& braced : {ZCREATEGUID32(true), ZNEWGUID32(), ZCREATEGUID16()}) {
    ASSERT_EQ(braced.size(), 38u) << braced;
    EXPECT_EQ(braced.front(), '{');
    EXPECT_EQ(braced.back(), '}');
    EXPECT_TRUE(std::regex_match(braced.substr(1, 36), kBare)) << braced;
  }
  // For ZCREATEGUID16 braces are the default and true gives the bare form, the opposite of
  // ZCREATEGUID32.
  EXPECT_TRUE(std::regex_match(ZCREATEGUID16(true), kBare));
  // The Carta Porte identifier: "CCC" in place of the GUID's first three characters.
  const std::regex idccp("^CCC[0-9A-F]{5}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
  EXPECT_TRUE(std::regex_match(ZIDCCP(), idccp));
  EXPECT_EQ(ZNEWGUID16().size(), 16u);
}

TEST(Guid, EveryCallIsNew) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) seen.insert(ZIDCCP());
  EXPECT_EQ(seen.size(), 1000u);
}

// A null QUuid throws rather than giving an all-zero text; lowercase input comes out uppercase,
// braced when the second argument is true.
TEST(Guid, NoGuidIsAnErrorNeverZeros) {
  EXPECT_THROW(guidText(QUuid(), false), core::Error);
  EXPECT_EQ(guidText(QUuid::fromString(QStringLiteral("{01234567-89ab-4def-8123-456789abcdef}")), true),
            "{01234567-89AB-4DEF-8123-456789ABCDEF}");
}

}  // namespace
}  // namespace noravik::foundation
