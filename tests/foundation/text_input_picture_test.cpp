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
  for (const Case& c : {
           Case{"999,999,999.99", "1234567.891", "  1,234,567.89"},
           Case{"999,999,999.99", "0", "          0.00"},
           Case{"999,999,999.99", "-123", "       -123.00"},
           Case{"999,999,999.99", "-1234", "     -1,234.00"},
           Case{"@E 999,999.99", "1234.5", "  1.234,50"},
           Case{"@Z 999.99", "0", "      "},
           Case{"99999", "42", "   42"},
           Case{"999.99", "0.145", "  0.15"},
       }) {
    EXPECT_EQ(NumericPicture(c.picture).format(Decimal::fromText(c.value)), c.shown)
        << c.picture << " " << c.value;
  }
}

TEST(NumericPicture, ValueTooWideIsAnErrorNotAsterisks) {
  EXPECT_THROW(NumericPicture("999.99").format(Decimal(1000)), noravik::core::NumericError);
  EXPECT_THROW(NumericPicture("999").format(Decimal(-100)), noravik::core::NumericError);
}

TEST(NumericPicture, ReadsWhatItShowsAndRefusesWhatDoesNotFit) {
  NumericPicture amount("999,999.99");
  EXPECT_EQ(amount.read("  1,234.50")->toString(), "1234.50");
  EXPECT_EQ(amount.read(amount.format(Decimal::fromText("-99.01")))->toString(), "-99.01");
  EXPECT_EQ(NumericPicture("@E 999,999.99").read("1.234,5")->toString(), "1234.50");
  EXPECT_FALSE(amount.read("1234567").has_value());
  EXPECT_FALSE(amount.read("1.234").has_value());  // more decimals than the picture
  EXPECT_FALSE(amount.read("12a").has_value());
  EXPECT_EQ(amount.read("")->toString(), "0");
}

TEST(NumericPicture, PartialTypingStaysWithinTheDigits) {
  NumericPicture amount("999.99");
  for (const char* ok : {"", "-", "12", "12.", "999.99", "-99.9"})
    EXPECT_TRUE(amount.acceptsPartial(ok)) << ok;
  for (const char* bad : {"1000", "1.234", "1.2.3", "a", "1,5", "-999"})
    EXPECT_FALSE(amount.acceptsPartial(bad)) << bad;
}

}  // namespace
