/*
 * Checks Date's text forms, parsing, arithmetic and Julian days, and Timestamp with a clock that
 * can be fixed for a scope.
 */
#include "platform/core/date.h"

#include <gtest/gtest.h>

using noravik::core::Clock;
using noravik::core::Date;
using noravik::core::FixedClock;
using noravik::core::ScopedClock;
using noravik::core::Timestamp;

TEST(Date, TextFormsAndEmptyDate) {
  Date d(2024, 2, 29);
  EXPECT_EQ(d.dtos(), "20240229");
  EXPECT_EQ(d.toString(), "29/02/2024");
  EXPECT_EQ(d.toIso(), "2024-02-29");
  // An empty date prints as blanks of the usual widths: eight for dtos, slashes kept for toString.
  EXPECT_EQ(Date().dtos(), "        ");
  EXPECT_EQ(Date().toString(), "  /  /    ");
  EXPECT_EQ(*Date::fromDtos("20240229"), d);
  EXPECT_TRUE(Date::fromDtos("        ")->isEmpty());
  EXPECT_FALSE(Date::fromDtos("20230229"));
  EXPECT_EQ(*Date::fromText("29/02/2024"), d);
  // A two-digit year is read in the 2000s: 24 gives 2024.
  EXPECT_EQ(*Date::fromText("1/3/24"), Date(2024, 3, 1));
  EXPECT_FALSE(Date::fromText("31/04/2024"));
  EXPECT_FALSE(Date::fromText("1/1/99999999999999999999"));  // never converted: too long for a year
  // A three-digit year is refused.
  EXPECT_FALSE(Date::fromText("1/1/202"));
  EXPECT_LT(Date(), d);
}

TEST(Date, Arithmetic) {
  Date d(2024, 1, 31);
  // A month after 31 January clamps to the last day of February, the 29th in 2024.
  EXPECT_EQ(d.addMonths(1), Date(2024, 2, 29));
  EXPECT_EQ(d.addDays(30), Date(2024, 3, 1));
  EXPECT_EQ(Date(2024, 3, 1).daysSince(d), 30);
  EXPECT_EQ(Date(2024, 12, 15).dayOfWeek(), 1);  // a Sunday
  EXPECT_EQ(Date::fromJulianDay(Date(2000, 1, 1).julianDay()), Date(2000, 1, 1));
  EXPECT_EQ(Date(2000, 1, 1).julianDay(), 2451545);
}

TEST(Timestamp, IsoAndClockOverride) {
  auto t = Timestamp::fromIso("2024-05-06T07:08:09");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->toIso(), "2024-05-06T07:08:09");
  // 86400 − 3600 is 23 hours, so 07:08:09 becomes 06:08:09 of the next day.
  EXPECT_EQ(t->addSeconds(86400 - 3600).toIso(), "2024-05-07T06:08:09");
  FixedClock fixed(*t);
  {
    ScopedClock scope(fixed);
    EXPECT_EQ(Date::today(), Date(2024, 5, 6));
  }
  // Once the scope ends, the fixed clock is no longer the current one.
  EXPECT_NE(&Clock::current(), static_cast<const Clock*>(&fixed));
}
