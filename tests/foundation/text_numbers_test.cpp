/*
 * Checks the number-to-text helpers. ZSTR writes a decimal at an optional width and count of
 * decimals, rounding half away from zero, optionally trimmed and without trailing decimal zeros,
 * and throws NumericError when the rounded number is wider than its place. ZFILLZERO builds
 * zero-filled codes and throws rather than cut. The other helpers parse, measure, classify,
 * picture and hex-convert numbers.
 */
#include <gtest/gtest.h>

#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Decimal;

Decimal D(const char* text) {
  return Decimal::fromText(text);
}

// An empty len or dec leaves ZSTR its default. The table shows ten integer columns plus the point
// and decimals: 12.5 is 12 wide, 12.35 is 13.
struct StrCase {
  const char* n;
  std::optional<int> len;
  std::optional<int> dec;
  bool trim;
  bool noZeros;
  const char* expected;
};

TEST(NumberText, ZstrWritesNumbersAtTheirWidths) {
  // Width 5 without decimals rounds to an integer, 12.5 to 13 and -12.5 to -13, and decimals of -1
  // give an empty text.
  const StrCase cases[] = {
      {"12.5", 10, 2, true, true, "12.5"},
      {"0", 10, 2, true, true, "0"},
      {"12.00", 10, 2, true, true, "12"},
      {"120", 10, 0, true, true, "120"},  // no point: its zeros are digits
      {"12.5", 10, 2, false, false, "     12.50"},
      {"12.5", 5, {}, false, false, "   13"},
      {"-12.5", 5, {}, false, false, "  -13"},
      {"1234", {}, {}, false, false, "      1234"},
      {"12.5", {}, {}, false, false, "        12.5"},
      {"12.345", {}, 2, false, false, "        12.35"},
      {"12", {}, -1, false, false, ""},
      {"-7.25", {}, {}, true, false, "-7.25"},
      // Half away from zero.
      {"0.145", 10, 2, true, false, "0.15"},
      {"-0.145", 10, 2, true, false, "-0.15"},
      {"1.005", 10, 2, true, false, "1.01"},
      {"2.675", 10, 2, true, false, "2.68"},
      // Rounding may widen the text; at its full width it still fits.
      {"9999.995", 8, 2, true, false, "10000.00"},
      {"-0.0000004", 18, 6, true, true, "0"},
  };
  for (const StrCase& c : cases) EXPECT_EQ(ZSTR(D(c.n), c.len, c.dec, c.trim, c.noZeros), c.expected) << c.n;
  // A text value passes through untouched whatever width is asked, while a logical throws.
  EXPECT_EQ(ZSTR(" abc ", 10, 2, true, true), " abc ");  // a text comes back as it is
  EXPECT_EQ(ZSTR(core::Value("x"), 3), "x");
  EXPECT_EQ(ZSTR(core::Value(D("1.50")), 6, 1, true), "1.5");
  EXPECT_THROW(ZSTR(core::Value(true)), core::Error);
}

TEST(NumberText, ZstrRefusesANumberWiderThanItsPlace) {
  EXPECT_THROW(ZSTR(123456, 5), core::NumericError);
  // 99999.995 rounds to 100000.00, nine characters for a width of 8, so it throws even when
  // trimming is asked.
  EXPECT_THROW(ZSTR(D("99999.995"), 8, 2), core::NumericError);
  EXPECT_THROW(ZSTR(D("99999.995"), 8, 2, true, true), core::NumericError);
}

TEST(NumberText, ZfillzeroMakesCodesAndNeverCutsThem) {
  // The third argument is added before filling, so 41 plus 1 gives 000042. Text is read as its
  // leading number after spaces, decimals are cut rather than rounded (12.9 gives 0012), and the
  // fill character can be changed.
  EXPECT_EQ(ZFILLZERO("1", 5), "00001");
  EXPECT_EQ(ZFILLZERO(41, 6, 1), "000042");
  EXPECT_EQ(ZFILLZERO("", 3), "000");
  EXPECT_EQ(ZFILLZERO(" 12abc", 4), "0012");
  EXPECT_EQ(ZFILLZERO(D("12.9"), 4), "0012");
  EXPECT_EQ(ZFILLZERO(7, 3, 0, "*"), "**7");
  EXPECT_EQ(ZFILLZERO(999999, 6), "999999");
  EXPECT_THROW(ZFILLZERO(999999, 6, 1), core::NumericError);
  EXPECT_THROW(ZFILLZERO(-5, 4), core::NumericError);
}

TEST(NumberText, SmallConversionsAndTests) {
  // ZVAL reads commas as thousands and gives 0 for empty or unreadable text.
  EXPECT_EQ(ZVAL("1,234.50"), D("1234.5"));
  EXPECT_EQ(ZVAL(""), Decimal(0));
  EXPECT_EQ(ZVAL("abc"), Decimal(0));
  EXPECT_EQ(ZLEN("Año"), 3);
  // For a decimal, ZLEN counts its written digits and point.
  EXPECT_EQ(ZLEN(D("12.50")), 5);
  EXPECT_EQ(ZNUM2SRT(D("1234.5")), "1,234.50");
  EXPECT_EQ(ZNUM2SRT(D("2.675"), "9.99"), "2.68");
  EXPECT_EQ(ZDEC(D("12.50")), 2);
  EXPECT_EQ(ZDEC(" 1.125 "), 3);
  EXPECT_EQ(ZDEC(5), 0);
  // ZNUMDEC cuts decimals instead of rounding; ZGETNUMPICTURE writes one 9 per digit and ignores
  // the sign.
  EXPECT_EQ(ZNUMDEC(D("2.679")), D("2.67"));
  EXPECT_EQ(ZGETNUMPICTURE(D("123.45")), "999.99");
  EXPECT_EQ(ZGETNUMPICTURE(-7), "9");

  struct {
    const char* text;
    bool charIsNumber, isInteger, isReal;
  } tests[] = {{"12", true, false, true},   {"90", true, false, true},  {"13", false, false, true},
               {"", false, false, false},   {"a", false, false, false}, {"ab123", false, true, true},
               {"12a3", false, false, true}};
  // The table pins each classifier's exact answer, and ZISNUMBER must be true when either
  // ISINTEGER or ISREALNUMBER is.
  for (const auto& t : tests) {
    EXPECT_EQ(ZCHARISNUMBER(t.text), t.charIsNumber) << t.text;
    EXPECT_EQ(ISINTEGER(t.text), t.isInteger) << t.text;
    EXPECT_EQ(ISREALNUMBER(t.text), t.isReal) << t.text;
    EXPECT_EQ(ZISNUMBER(t.text), t.isInteger || t.isReal) << t.text;
  }

  // NUMTOHEX writes uppercase, pads with zeros to the width and keeps only the low digits when
  // wider: 0x12345 at 2 gives 45. HEXTONUM reads lowercase and gives 0 on any invalid digit.
  EXPECT_EQ(NUMTOHEX(255), "FF");
  EXPECT_EQ(NUMTOHEX(255, 4), "00FF");
  EXPECT_EQ(NUMTOHEX(0x12345, 2), "45");
  EXPECT_EQ(HEXTONUM("ff"), 255u);
  EXPECT_EQ(HEXTONUM("G1"), 0u);
}

}  // namespace
}  // namespace noravik::foundation
