/*
 * Pins down the cell helpers with tables of input and expected output: number text to an exact
 * Decimal, format codes classified as date or not, serial day numbers to dates and timestamps, and
 * column numbers and cell names converted both ways.
 */
#include <gtest/gtest.h>

#include "platform/sheet/workbook.h"

namespace noravik::sheet {
namespace {

using core::Decimal;

TEST(CellNumber, ReadsTheStoredTextExactly) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: not a number
  } cases[] = {
      {"12.50", "12.50"},
      {"0.1", "0.1"},
      {"-3", "-3"},
      {"1.5E-3", "0.0015"},
      {"4E+2", "400"},
      {"1e+20", "100000000000000000000"},
      {"1234567.891", "1234567.891"},
      {"1E-40", "0"},
      {"abc", nullptr},
      {"1e", nullptr},
      {"", nullptr},
      {"1.2.3", nullptr},
      {"1E+99999", nullptr},
  };
  // Exponents are expanded exactly, so 1e+20 gives all twenty zeros. 1E-40 is expected to come out
  // as zero, while 1E+99999, empty text and malformed text are refused.
  for (const auto& c : cases) {
    auto got = parseCellNumber(c.text);
    if (!c.expected) {
      EXPECT_FALSE(got) << c.text;
    } else {
      ASSERT_TRUE(got) << c.text;
      EXPECT_EQ(*got, Decimal::fromText(c.expected)) << c.text;
    }
  }
}

TEST(CellNumber, TellsDateFormatsFromNumberFormats) {
  struct Case {
    const char* code;
    bool date;
  } cases[] = {
      {"dd/mm/yyyy", true},    {"yyyy-mm-dd h:mm:ss", true},
      {"[$-409]mmm-yy", true}, {"[h]:mm", true},
      {"#,##0.00", false},     {"[Red]0.00", false},
      {"\"d\"0", false},       {"General", false},
      {"0.00E+00", false},     {"@", false},
      {"0\\d", false},
  };
  // A quoted "d" and an escaped \d are literals, so they do not make a date. Bracketed parts such
  // as [$-409] or [Red] are not dates in themselves, while [h] is.
  for (const auto& c : cases) EXPECT_EQ(isDateFormat(c.code), c.date) << c.code;
}

TEST(CellNumber, SerialDaysBecomeDates) {
  EXPECT_EQ(serialToDate(Decimal(1)), core::Value(core::Date(1900, 1, 1)));
  EXPECT_EQ(serialToDate(Decimal(59)), core::Value(core::Date(1900, 2, 28)));
  // Serial 59 is 28 February and 61 is 1 March, so serial 60 names no real day in the 1900 base.
  EXPECT_EQ(serialToDate(Decimal(61)), core::Value(core::Date(1900, 3, 1)));
  EXPECT_EQ(serialToDate(Decimal(45292)), core::Value(core::Date(2024, 1, 1)));
  // The second argument selects the 1904 base, where serial 0 is already 1 January 1904.
  EXPECT_EQ(serialToDate(Decimal(0), true), core::Value(core::Date(1904, 1, 1)));
  // The fraction is the time of day: 0.75 × 24 h = 18:00.
  EXPECT_EQ(serialToDate(Decimal::fromText("45292.75")), core::Value(core::Timestamp(2024, 1, 1, 18, 0, 0)));
}

TEST(CellNames, ConvertBothWays) {
  EXPECT_EQ(columnName(1), "A");
  EXPECT_EQ(columnName(26), "Z");
  // Names are bijective base 26: 27 = 1×26 + 1 gives AA, and XFD = 24×676 + 6×26 + 4 = 16384.
  EXPECT_EQ(columnName(27), "AA");
  EXPECT_EQ(columnName(256), "IV");
  EXPECT_EQ(columnName(16384), "XFD");
  // parseCellName returns (row, column), ignores $ markers and case, and accepts only the 1048576
  // × 16384 grid.
  EXPECT_EQ(parseCellName("$B$7"), std::make_pair(7, 2));
  EXPECT_EQ(parseCellName("xfd1048576"), std::make_pair(1048576, 16384));
  // A zero row, a column past XFD, a row past 1048576, a range, a four-letter column and a missing
  // part are all refused.
  for (const char* bad : {"", "7", "B", "B0", "XFE1", "A1048577", "A1:B2", "ABCD1"})
    EXPECT_FALSE(parseCellName(bad)) << bad;
}

}  // namespace
}  // namespace noravik::sheet
