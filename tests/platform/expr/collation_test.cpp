#include "platform/expr/collation.h"

#include <gtest/gtest.h>

#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"

namespace noravik::expr {
namespace {

// Texts in ascending order under the collation, checked pair by pair through compareText and through
// byte keys mapped with the collation's weights.
void expectAscending(const std::vector<std::string>& ordered) {
  for (size_t i = 0; i + 1 < ordered.size(); ++i) {
    SCOPED_TRACE(ordered[i] + " < " + ordered[i + 1]);
    EXPECT_LT(compareText(ordered[i], ordered[i + 1]), 0);
    EXPECT_GT(compareText(ordered[i + 1], ordered[i]), 0);
    std::string a = core::utf8ToCp1252(ordered[i]), b = core::utf8ToCp1252(ordered[i + 1]);
    toCollationKey(a);
    toCollationKey(b);
    EXPECT_LT(a, b);
  }
}

// Keys as an index on Upper(NOMBRE) holds them (Upper, then blanks to a fixed width) sort in the
// reference engine's order: signs and digits in byte order up to "@", the letters with their
// accented forms (Á, then À, then Ä), then the other signs, and last the letters its Upper() leaves
// alone.
TEST(CollationTest, UpperKeysSortInTheReferenceOrder) {
  const std::vector<std::string> names = {
      "ANA", "ANA!", "ANA1", "ANA9", "ANA:",    "ANA@", "ANAB", "ANA_", "ANA~", "ANAª", "ANAâ", "Á", "À",
      "Ä",   "B",    "CZ",   "Ç",    "D",       "E",    "É",    "È",    "Ë",    "F",    "I",    "Í", "Ì",
      "Ï",   "J",    "MA",   "MZ",   "Mª JOSE", "N",    "N 5",  "N5",   "NZ",   "Nº 5", "Ñ",    "O", "Ó",
      "Ò",   "Ö",    "P",    "U",    "Ú",       "Ù",    "Ü",    "V",    "Z",    "[",    "`",    "{", "~",
      "€",   "ª",    "º",    "¿",    "Â",       "Ã",    "Å",    "Æ",    "Ø",    "ß",    "â",    "æ", "ÿ",
  };
  std::vector<std::string> keys;
  for (const std::string& n : names) {
    std::string key = core::xbaseUpper(n);
    key.resize(key.size() + 10 - core::utf8Length(key), ' ');
    keys.push_back(key);
  }
  expectAscending(keys);
}

// Without Upper() every byte keeps a weight of its own: capitals before their small letters, each
// letter before its accented forms.
TEST(CollationTest, EveryByteHasItsOwnWeight) {
  expectAscending({"  ", "1",  "9", "A", "AB", "a", "Á", "á", "À", "à", "B",
                   "N",  "NZ", "n", "Ñ", "ñ",  "O", "Z", "z", "[", "â"});
  std::vector<bool> seen(256);
  for (int b = 0; b < 256; ++b) {
    const unsigned char w = collationByte(static_cast<unsigned char>(b));
    EXPECT_FALSE(seen[w]) << "weight " << int(w) << " given twice";
    seen[w] = true;
  }
  EXPECT_EQ(compareText("ANA", "ANA"), 0);
  EXPECT_LT(compareText("ANA", "ANA "), 0);
  // A character the code page cannot hold sorts after every byte.
  EXPECT_LT(compareText("ÿ", "Ā"), 0);
}

}  // namespace
}  // namespace noravik::expr
