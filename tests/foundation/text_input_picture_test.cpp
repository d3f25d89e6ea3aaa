/*
 * Checks NumericPicture, which formats decimals to a fixed-width template and reads typed text
 * back. format pads on the left to the picture width, rounds half away from zero and throws
 * NumericError when the digits or the sign have no room. read gives no value for text it cannot
 * take, reading the point as decimal mark and the comma as thousands separator whatever @E says.
 * acceptsPartial judges text still being typed, and editText gives the value at the picture's
 * decimals.
 */
#include "foundation/text/input_picture.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

using noravik::core::Decimal;
using noravik::foundation::NumericPicture;

namespace {

TEST(NumericPicture, FormatsAsTheTemplateShows) {
  struct Case {
    const char* picture;
    const char* value;
    const char* shown;
  };
  // The shown text is as wide as the picture without its @ function. -1234 is 14 wide with its
  // comma. @Z turns zero into spaces. 0.145 rounds up to 0.15.
  for (const Case& c : {
           Case{"999,999,999.99", "1234567.891", "  1,234,567.89"},
           Case{"999,999,999.99", "0", "          0.00"},
           Case{"999,999,999.99", "-123", "       -123.00"},
           Case{"999,999,999.99", "-1234", "     -1,234.00"},
           Case{"@E 999,999.99", "1234.5", "  1,234.50"},  // numbers are written the Mexican way
           Case{"@Z 999.99", "0", "      "},
           Case{"99999", "42", "   42"},
           Case{"999.99", "0.145", "  0.15"},
       }) {
    EXPECT_EQ(NumericPicture(c.picture).format(Decimal::fromText(c.value)), c.shown)
        << c.picture << " " << c.value;
  }
}

TEST(NumericPicture, ValueTooWideIsAnErrorNotAsterisks) {
  // The sign takes a digit position, so -100 needs four positions and does not fit in 999.
  EXPECT_THROW(NumericPicture("999.99").format(Decimal(1000)), noravik::core::NumericError);
  EXPECT_THROW(NumericPicture("999").format(Decimal(-100)), noravik::core::NumericError);
}

TEST(NumericPicture, ReadsWhatItShowsAndRefusesWhatDoesNotFit) {
  NumericPicture amount("999,999.99");
  // read takes back what format writes, padding and commas included, and keeps the picture's two
  // decimals: 1,234.50 reads as 1234.50.
  EXPECT_EQ(amount.read("  1,234.50")->toString(), "1234.50");
  EXPECT_EQ(amount.read(amount.format(Decimal::fromText("-99.01")))->toString(), "-99.01");
  EXPECT_FALSE(amount.read("1234567").has_value());
  EXPECT_FALSE(amount.read("1.234").has_value());  // more decimals than the picture
  EXPECT_FALSE(amount.read("12a").has_value());
  EXPECT_EQ(amount.read("")->toString(), "0");
}

// The point marks the decimals and the comma separates thousands whatever the picture says; a text
// whose meaning is doubtful is not read at all.
TEST(NumericPicture, ReadsThePointAsTheDecimalMarkAndRefusesDoubtfulNumbers) {
  struct Case {
    const char* typed;
    const char* value;  // nullptr: refused
  };
  // Every row must give the same result under all three pictures, with or without @E and with two
  // or four decimals. A comma group needs exactly three digits after a digit, so 1,72, 12,3456 and
  // ,5 are refused, while a trailing point is allowed.
  for (const char* picture : {"@E 99,999.9999", "99,999.9999", "@E 999,999.99"}) {
    const NumericPicture p(picture);
    for (const Case& c :
         {Case{"17.25", "17.25"}, Case{"17,25", nullptr}, Case{"1,725.50", "1725.5"}, Case{"0.5", "0.5"},
          Case{".5", "0.5"}, Case{"-.5", "-0.5"}, Case{"1,725", "1725"}, Case{" 12,345.5 ", "12345.5"},
          Case{"1.725,50", nullptr}, Case{"1,72", nullptr}, Case{"12,3456", nullptr}, Case{",5", nullptr},
          Case{"1,,725", nullptr}, Case{"1725,", nullptr}, Case{"1,725,5", nullptr}, Case{"1.2.3", nullptr},
          Case{".", nullptr}, Case{"12.", "12"}}) {
      const std::optional<Decimal> read = p.read(c.typed);
      if (c.value) {
        ASSERT_TRUE(read.has_value()) << picture << " " << c.typed;
        EXPECT_EQ(read->normalized().toString(), c.value) << picture << " " << c.typed;
      } else {
        // The message part runs only when the check fails, that is when read holds a value, so it
        // is never dereferenced empty.
        EXPECT_FALSE(read.has_value()) << picture << " " << c.typed << " read as " << read->toString();
      }
    }
    // editText writes all of the picture's decimals, without padding.
    EXPECT_EQ(p.editText(Decimal::fromText("17.25")), p.decimals() == 4 ? "17.2500" : "17.25") << picture;
  }
}

TEST(NumericPicture, PartialTypingStaysWithinTheDigits) {
  // Partial text may be empty, a lone sign, or end in a point. It never exceeds the picture's
  // digits: the sign uses one of them, so -999 fails while -99.9 passes.
  NumericPicture amount("999.99");
  for (const char* ok : {"", "-", "12", "12.", "999.99", "-99.9", ".5"})
    EXPECT_TRUE(amount.acceptsPartial(ok)) << ok;
  for (const char* bad : {"1000", "1.234", "1.2.3", "a", "1,5", "-999", "1,2.5"})
    EXPECT_FALSE(amount.acceptsPartial(bad)) << bad;
  // Thousands are typed with their comma, one group after another.
  NumericPicture rate("@E 99,999.9999");
  // A comma may follow one to three digits and be followed by up to three. A fourth digit after
  // it, four digits before it, or two commas in a row are refused.
  for (const char* ok : {"1,", "1,7", "1,725.5", "17,25", "12,345"})
    EXPECT_TRUE(rate.acceptsPartial(ok)) << ok;
  for (const char* bad : {",", "1,,", "1,7256", "123,4567", "1.725,5", "1234,5"})
    EXPECT_FALSE(rate.acceptsPartial(bad)) << bad;
}

}  // namespace
