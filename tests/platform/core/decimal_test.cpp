/*
 * Checks Decimal, an exact number made of a coefficient and a scale. It covers parsing that keeps
 * a field's digits, half-away-from-zero rounding, exact arithmetic, comparison and hashing across
 * scales, fixed-width field text, and overflow errors.
 */
#include "platform/core/decimal.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

using noravik::core::Decimal;
using noravik::core::NumericError;

namespace {

// Shorthand that throws NumericError on bad text, where parse returns nothing.
Decimal d(const char* text) {
  return Decimal::fromText(text);
}

// 1.005 and 2.675 round up here, where binary floating point would round them down. Negative
// places round to tens or hundreds, e.g. 1250 at -2 gives 1300, and rounding can carry into a new
// digit.
TEST(Decimal, RoundsHalfAwayFromZero) {
  struct Case {
    const char* value;
    int places;
    const char* expected;
  } cases[] = {
      {"0.145", 2, "0.15"},
      {"-0.145", 2, "-0.15"},
      {"1.005", 2, "1.01"},
      {"2.675", 2, "2.68"},
      {"2.665", 2, "2.67"},
      {"0.125", 2, "0.13"},
      {"-2.5", 0, "-3"},
      {"2.4999", 0, "2"},
      {"1234.5", -2, "1200"},
      {"1250", -2, "1300"},
      {"7", 2, "7.00"},
      {"0.0049", 2, "0.00"},
      {"999999999999.995", 2, "1000000000000.00"},
  };
  for (const auto& c : cases) EXPECT_EQ(d(c.value).round(c.places).toString(), c.expected) << c.value;
}

TEST(Decimal, ParsesAndKeepsTheTextOfAField) {
  // The scale of the text is kept: 1.50 prints with two places.
  EXPECT_EQ(d("  1.50").toString(), "1.50");
  EXPECT_EQ(d("-0.5").toString(), "-0.5");
  EXPECT_EQ(d(".5").toString(), "0.5");
  // Leading zeros after the point, the widest coefficient and the finest scale.
  EXPECT_EQ(d("-0.000001").toString(), "-0.000001");
  EXPECT_EQ(Decimal::fromParts(0, 6).toString(), "0.000000");
  // Twenty-nine zeros then a 1 make 30 places after the point, the finest scale.
  EXPECT_EQ(Decimal::fromParts(1, Decimal::kMaxScale).toString(), "0." + std::string(29, '0') + "1");
  const std::string widest = "-99999999999999999999999999999999999999";  // 38 digits
  EXPECT_EQ(d(widest.c_str()).toString(), widest);
  EXPECT_EQ(Decimal::fromParts(-12345, 2).toString(), "-123.45");
  EXPECT_EQ(d("+3.250").scale(), 3);
  // Commas, exponents, a lone sign and empty text give no value.
  EXPECT_FALSE(Decimal::parse("1,5"));
  EXPECT_FALSE(Decimal::parse("1e5"));
  EXPECT_FALSE(Decimal::parse("-"));
  EXPECT_FALSE(Decimal::parse(""));
  EXPECT_THROW(Decimal::fromText("abc"), NumericError);
  // parsePrefix reads the longest leading number after spaces and gives 0 when there is none.
  EXPECT_EQ(Decimal::parsePrefix("1.5.2"), d("1.5"));
  EXPECT_EQ(Decimal::parsePrefix("  12abc"), Decimal(12));
  EXPECT_EQ(Decimal::parsePrefix("abc"), Decimal(0));
}

TEST(Decimal, ArithmeticIsExact) {
  EXPECT_EQ((d("0.1") + d("0.2")).toString(), "0.3");
  EXPECT_EQ((d("0.1") * d("3")).toString(), "0.3");
  EXPECT_EQ((d("19.99") * d("0.16")).toString(), "3.1984");
  EXPECT_EQ((d("10") / d("4")).toString(), "2.5");
  // Inexact quotients keep 16 places, rounded in the last, so 2/3 ends in 7.
  EXPECT_EQ((d("1") / d("3")).toString(), "0.3333333333333333");
  EXPECT_EQ((d("2") / d("3")).toString(), "0.6666666666666667");
  // The remainder takes the sign of the dividend.
  EXPECT_EQ((d("-7") % d("3")).toString(), "-1");
  EXPECT_EQ(Decimal::divide(d("100"), d("3"), 2).toString(), "33.33");
  EXPECT_THROW(d("1") / d("0"), NumericError);
  EXPECT_EQ(Decimal::divideOrZero(d("1"), d("0")), Decimal(0));
  // Sum of many cents never drifts.
  Decimal total;
  for (int i = 0; i < 1000; ++i) total += d("0.01");
  // The sum 10.00 equals 10 because equality ignores scale.
  EXPECT_EQ(total, Decimal(10));
}

TEST(Decimal, ComparesAcrossScales) {
  EXPECT_EQ(d("1.50"), d("1.5"));
  EXPECT_LT(d("-2"), d("-1.999"));
  EXPECT_GT(d("0.0001"), Decimal(0));
  EXPECT_LT(d("123456789012345678.5"), d("123456789012345678.51"));
  EXPECT_EQ(std::hash<Decimal>()(d("1.50")), std::hash<Decimal>()(d("1.5")));
}

TEST(Decimal, FieldTextFitsOrFails) {
  // toField right-aligns the number to the width with the places asked; 1234.50 takes 7 of the 10
  // characters.
  EXPECT_EQ(d("1234.5").toField(10, 2), "   1234.50");
  EXPECT_EQ(d("-0.5").toField(6, 2), " -0.50");
  // 123456789.00 needs 12 characters, more than 10, so it throws and names the field.
  EXPECT_THROW(d("123456789.00").toField(10, 2, "SALDO"), NumericError);
  try {
    d("99999").toField(4, 0, "LIMITE");
    FAIL();
  } catch (const NumericError& e) {
    EXPECT_NE(std::string(e.what()).find("LIMITE"), std::string::npos);
  }
}

TEST(Decimal, OverflowIsAnError) {
  // Thirty-eight nines is the widest coefficient, so doubling it or multiplying it by 10
  // overflows.
  Decimal big = d("99999999999999999999999999999999999999");
  EXPECT_THROW(big + big, NumericError);
  EXPECT_THROW(big * d("10"), NumericError);
}

}  // namespace
