/*
 * Checks ZTRANSFORM, which formats a value through a picture: numbers by digit positions with
 * commas, point, sign and @ functions; texts by template characters or @R literals; logicals by L
 * or Y; dates by @D or @F/@f patterns. Rounding is half away from zero, and a number that does not
 * fit throws NumericError. ZPICSCRLLNUM and ZCLEANPICTURE read and strip picture tokens.
 */
#include <gtest/gtest.h>

#include "foundation/text/picture.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Date;
using core::Decimal;
using core::Value;

Value N(const char* text) {
  return Value(Decimal::fromText(text));
}

struct PictureCase {
  Value value;
  const char* picture;
  const char* expected;
};

TEST(Pictures, FormatNumbers) {
  // @E swaps point and comma, @B left-aligns, @C and @X append CR or DB, @( puts the bracket at
  // the field's start and @) next to the digits. A leading $ or * fills unused positions:
  // $99,999.99 gives $$1,234.50.
  const PictureCase cases[] = {
      {N("1234.5"), "999,999,999.99", "      1,234.50"},
      {N("1234567.891"), "999,999,999.99", "  1,234,567.89"},
      {N("0"), "999.99", "  0.00"},
      {N("0.5"), ".99", ".50"},
      {N("-5"), "999", " -5"},
      {N("-1234"), "99,999", "-1,234"},
      {N("-123"), "9,999", " -123"},
      {N("1234.5"), "@E 999,999.99", "  1.234,50"},
      {N("0"), "@Z 999.99", "      "},
      {N("5"), "@B 999", "5  "},
      {N("5"), "@C 999", "  5 CR"},
      {N("-5"), "@X 999", " -5 DB"},
      {N("-5"), "@( 999", "( 5)"},
      {N("-5"), "@) 999", " (5)"},
      {N("1234.5"), "$99,999.99", "$$1,234.50"},
      {N("42"), "*****", "***42"},
      // Rounding half away from zero.
      {N("0.145"), "9.99", "0.15"},
      {N("-0.145"), "99.99", "-0.15"},
      {N("1.005"), "9.99", "1.01"},
      {N("2.675"), "99.99", " 2.68"},
      // The program's own "@z": trimmed, without trailing decimal zeros.
      {N("1234.5"), "@z999,999.999", "1,234.5"},
      {N("1000"), "@z999,999.999", "1,000"},
      {N("0"), "@z999,999.999", "0"},
      {N("12.125"), "@z999,999.999", "12.125"},
  };
  for (const PictureCase& c : cases)
    EXPECT_EQ(ZTRANSFORM(c.value, c.picture), c.expected) << c.value.toDisplay() << " " << c.picture;
}

TEST(Pictures, RefuseNumbersThatDoNotFit) {
  // -100 needs four positions in 999, 999.995 rounds to 1000.00, and a bracketed -5 needs three
  // positions in one.
  EXPECT_THROW(ZTRANSFORM(N("1234567"), "999,999"), core::NumericError);
  EXPECT_THROW(ZTRANSFORM(N("-100"), "999"), core::NumericError);  // no room for the sign
  EXPECT_THROW(ZTRANSFORM(N("999.995"), "999.99"), core::NumericError);
  EXPECT_THROW(ZTRANSFORM(N("-5"), "@( 9"), core::NumericError);
}

TEST(Pictures, FormatTextsLogicalsAndDates) {
  const Date sunday(2026, 12, 13);
  // A text is padded or cut to the template. @S keeps only the scroll width's characters. @F
  // writes mm as two letters and mmm as three, while lowercase @f keeps digits and also reads a
  // yyyymmdd text or number.
  const PictureCase cases[] = {
      {Value("abc"), "@!", "ABC"},
      {Value("ñandú"), "@!", "ÑANDÚ"},
      {Value("5551234567"), "@R (999) 999-9999", "(555) 123-4567"},
      {Value("ABCDE"), "XX-XX", "AB-DE"},  // without "@R" a literal takes a character's place
      {Value("AB"), "XXXX", "AB  "},
      {Value("abcdef"), "XXX", "abc"},
      {Value("abc"), "!XX", "Abc"},
      {Value("abcdef"), "@S3", "abc"},
      {Value("abc"), "@s5@!", "ABC"},
      {Value(true), "L", "T"},
      {Value(false), "Y", "N"},
      {Value(sunday), "@D", "13/12/2026"},
      {Value(Date()), "@D", "  /  /    "},
      {Value(sunday), "@Fdd-mmm-yyyy", "13-Dic-2026"},
      {Value(sunday), "@FDDD dd", "Dom 13"},
      {Value(sunday), "@Fdd/mm/yyyy", "13/Di/2026"},
      {Value(sunday), "@fdd/mm/yyyy", "13/12/2026"},
      {Value("20261213"), "@fdd/mm/yyyy", "13/12/2026"},
      {N("20261213"), "@fdd.mm.yy", "13.12.26"},
  };
  for (const PictureCase& c : cases)
    EXPECT_EQ(ZTRANSFORM(c.value, c.picture), c.expected) << c.value.toDisplay() << " " << c.picture;
  // A value with no picture form, such as an array, throws.
  EXPECT_THROW(ZTRANSFORM(Value::array({1}), "999"), core::Error);
}

TEST(Pictures, WithoutPictureOnlyDatesChange) {
  // Without a picture a date becomes dd/mm/yyyy text; numbers and texts come back unchanged.
  EXPECT_EQ(ZTRANSFORM(Value(Date(2026, 5, 3))), Value("03/05/2026"));
  EXPECT_EQ(ZTRANSFORM(N("5.5")), N("5.5"));
  EXPECT_EQ(ZTRANSFORM(Value("x")), Value("x"));
}

TEST(Pictures, Tokens) {
  // ZPICSCRLLNUM gives the number after the token, or 0 when it is absent; ZCLEANPICTURE removes
  // the @ functions, leaving @S20 as 20.
  EXPECT_EQ(ZPICSCRLLNUM("@s30 XXX", "@s"), 30);
  EXPECT_EQ(ZPICSCRLLNUM("999", "@s"), 0);
  EXPECT_EQ(ZCLEANPICTURE("@I@z999,999.99"), "999,999.99");
  EXPECT_EQ(ZCLEANPICTURE("@!@S20"), "20");
}

}  // namespace
}  // namespace noravik::foundation
