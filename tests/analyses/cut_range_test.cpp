/*
 * Checks CutRange over single days and ranges. contains holds from inicial through the end day, or
 * inicial alone when the end is nullopt. previousDay and nextDay shift inicial across month ends:
 * from 1 March 2026 back to 28 February.
 */
#include "analyses/cut_range.h"

#include <gtest/gtest.h>

namespace noravik::analyses {
namespace {

core::Date d(int y, int m, int day) {
  return core::Date(y, m, day);
}

TEST(CutRange, ADayOrARangeCoversItsDaysOnly) {
  const CutRange day{d(2026, 3, 10), std::nullopt};
  EXPECT_TRUE(day.contains(d(2026, 3, 10)));
  EXPECT_FALSE(day.contains(d(2026, 3, 9)));
  EXPECT_FALSE(day.contains(d(2026, 3, 11)));
  EXPECT_FALSE(day.contains(core::Date::empty()));

  const CutRange range{d(2026, 3, 10), d(2026, 3, 31)};
  EXPECT_TRUE(range.contains(d(2026, 3, 10)));
  EXPECT_TRUE(range.contains(d(2026, 3, 31)));
  EXPECT_FALSE(range.contains(d(2026, 4, 1)));

  // An end before the start leaves the range holding no day, not even one lying between the two
  // dates.
  const CutRange backwards{d(2026, 3, 10), d(2026, 3, 1)};
  EXPECT_FALSE(backwards.contains(d(2026, 3, 5)));
}

TEST(CutRange, PreviousAndNextDayMoveTheStartAcrossMonths) {
  CutRange r{d(2026, 3, 1), std::nullopt};
  r.previousDay();
  EXPECT_EQ(r.inicial, d(2026, 2, 28));
  r.nextDay();
  r.nextDay();
  EXPECT_EQ(r.inicial, d(2026, 3, 2));
}

}  // namespace
}  // namespace noravik::analyses
