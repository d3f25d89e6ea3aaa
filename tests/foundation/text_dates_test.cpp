/*
 * Checks the date text helpers. ZDTOSTR formats a Date, or an eight-digit yyyymmdd text, by a
 * pattern whose letter runs are replaced, with each run's length choosing width or abbreviation:
 * dd the day, DDD the weekday's short name, mmm the month's short name, MM the month number, yy or
 * yyyy the year. An empty date gives eight spaces. The other helpers give month and weekday names,
 * padded month and year parts, ISO text, month lengths, and elapsed years and weeks.
 */
#include <gtest/gtest.h>

#include "foundation/text/dates.h"

namespace noravik::foundation {
namespace {

using core::Date;

TEST(DateText, PatternsFollowTheirTokens) {
  const Date sunday(2026, 12, 13);
  const Date wednesday(2026, 5, 6);
  struct {
    Date date;
    const char* pattern;
    bool pad;
    const char* expected;
  } cases[] = {
      {sunday, "dd de mmmmmmmmmm de yyyy", false, "13 de Diciembre de 2026"},
      {sunday, "dd-mmm-yyyy", false, "13-Dic-2026"},
      {sunday, "dd%2FMM%2Fyyyy", false, "13%2F12%2F2026"},
      {sunday, "DDD dd", false, "Dom 13"},
      {wednesday, "DDDDDDDDD", false, "Miércoles"},
      {wednesday, "DDD", false, "Mié"},
      {wednesday, "ddd/MM/yy", false, "006/05/26"},
      {wednesday, "mmmmmmmmmm|", false, "Mayo|"},
      {wednesday, "mmmmmmmmmm|", true, "Mayo      |"},
      {wednesday, "dd dd", false, "06 06"},
  };
  for (const auto& c : cases) EXPECT_EQ(ZDTOSTR(c.date, c.pattern, c.pad), c.expected) << c.pattern;
  // Without a pattern, the long form "dd de mmmmmmmmmm de yyyy" is used.
  EXPECT_EQ(ZDTOSTR(sunday), "13 de Diciembre de 2026");
  EXPECT_EQ(ZDTOSTR(Date()), "        ");
}

TEST(DateText, EightDigitTexts) {
  EXPECT_EQ(ZDTOSTR("20261213"), "13 de Diciembre de 2026");
  EXPECT_EQ(ZDTOSTR("20261213", "dd/mm/yy", false, true), "13/12/26");
  EXPECT_EQ(ZDTOSTR("20260506", "dd-mmm-yyyy"), "06-May-2026");
  // Blank eight-character text gives blank text.
  EXPECT_EQ(ZDTOSTR("        "), "        ");
}

TEST(DateText, NamesAndParts) {
  EXPECT_EQ(ZSTRMONTH(5), "Mayo");
  EXPECT_EQ(ZSTRMONTH("09"), "Septiembre");
  // Months outside 1 to 12 give ten spaces, the width of the longest name.
  EXPECT_EQ(ZSTRMONTH(0), std::string(10, ' '));
  EXPECT_EQ(ZSTRMONTH(13), std::string(10, ' '));
  EXPECT_EQ(ZSTRMONTH(core::Timestamp(2026, 2, 1, 10, 0, 0)), "Febrero");
  // Saturday is spelled without an accent, while Miércoles keeps its accent.
  EXPECT_EQ(ZSTRDOW(Date(2026, 12, 12)), "Sabado");
  EXPECT_EQ(ZSTRDOW(Date(2026, 5, 6)), "Miércoles");

  const Date may(2026, 5, 3);
  // ZCMONTH pads to two characters with a space, or with a zero when its flag is set. An empty
  // date gives one space, while ZNMONTH gives two.
  EXPECT_EQ(ZCMONTH(may), " 5");
  EXPECT_EQ(ZCMONTH(may, true), "05");
  EXPECT_EQ(ZCMONTH(Date()), " ");
  EXPECT_EQ(ZNMONTH(may), "05");
  EXPECT_EQ(ZNMONTH(Date()), "  ");
  EXPECT_EQ(ZNYEAR(may), 2026);
  EXPECT_EQ(ZNYEAR(may, true), 26);
  EXPECT_EQ(ZCYEAR(may), "2026");
  EXPECT_EQ(ZCYEAR(may, true), "26");
  EXPECT_EQ(ZSTRYMONTH(may), "202605");
  EXPECT_EQ(ZNTOCDAY(may), "3");
  EXPECT_EQ(ZDTOCH(may), "2026-05-03");
  EXPECT_EQ(YMD(may), "2026-05-03");
  // ZDT2D keeps the date part of ISO text; an impossible or non-date text gives an empty Date.
  EXPECT_EQ(ZDT2D("2026-05-03T10:20:30"), may);
  EXPECT_EQ(ZDT2D("2026-02-30"), Date());
  EXPECT_EQ(ZDT2D("mañana"), Date());
}

TEST(DateText, MonthLengthsAndElapsedTime) {
  // Leap years follow the Gregorian rule: 2000 is one, 1900 is not.
  EXPECT_EQ(LASTDAY(Date(2024, 2, 10)), Date(2024, 2, 29));
  EXPECT_EQ(ZDAYSOFMONTH(Date(2023, 2, 1)), 28);
  EXPECT_EQ(ZDAYSOFMONTH(Date(2000, 2, 1)), 29);
  EXPECT_EQ(ZDAYSOFMONTH(Date(1900, 2, 1)), 28);
  EXPECT_EQ(ZDAYSOFMONTH(Date(2026, 4, 1)), 30);
  EXPECT_EQ(ZDAYSOFMONTH(Date(2026, 7, 1)), 31);

  EXPECT_EQ(ZNELAPYEARS(Date(2000, 2, 29), Date(2026, 2, 28)), 25);
  // Days over 365.25: the anniversary itself still counts one year less, the day after it does not.
  EXPECT_EQ(ZNELAPYEARS(Date(2000, 3, 1), Date(2026, 3, 1)), 25);
  // From 2000-03-01, 2026-03-01 is 9496 days, or 25.998 years, truncated to 25. One day later,
  // 9497 days gives 26.001, so 26, returned as text by the C form.
  EXPECT_EQ(ZCELAPYEARS(Date(2000, 3, 1), Date(2026, 3, 2)), "26");

  // Weeks count the Monday-started calendar weeks touched from the first date to the last, both
  // included. Sunday the 13th to Monday the 28th touches the weeks starting on the 7th, 14th, 21st
  // and 28th, so the count is 4.
  struct {
    Date from, to;
    int weeks;
  } weeks[] = {
      {Date(2026, 12, 7), Date(2026, 12, 7), 1},    // Monday, same day
      {Date(2026, 12, 7), Date(2026, 12, 13), 1},   // Monday to Sunday
      {Date(2026, 12, 7), Date(2026, 12, 14), 2},   // Monday to next Monday
      {Date(2026, 12, 12), Date(2026, 12, 13), 1},  // Saturday to Sunday
      {Date(2026, 12, 12), Date(2026, 12, 14), 2},  // Saturday to Monday
      {Date(2026, 12, 13), Date(2026, 12, 14), 2},  // Sunday to Monday
      {Date(2026, 12, 13), Date(2026, 12, 28), 4},  // Sunday to the Monday two weeks on
  };
  for (const auto& w : weeks)
    EXPECT_EQ(ZNELAPWEEKS(w.from, w.to), w.weeks) << w.from.toString() << " - " << w.to.toString();
  EXPECT_EQ(ZCELAPWEEKS(Date(2026, 12, 13), Date(2026, 12, 14)), "2");
}

}  // namespace
}  // namespace noravik::foundation
