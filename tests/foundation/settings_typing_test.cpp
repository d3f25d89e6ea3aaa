/*
 * Checks typeIniEntry and typeIniEntryShort, which give an INI entry text its type, against one
 * table. Both turn .T. and .F. in either case into logicals. They read a number without a leading
 * zero up to its first non-numeric character, so a lone sign gives 0. Text with a leading zero, a
 * comma, an exponent or a leading space stays text, and the marker "0&" is removed while the
 * result stays text. They differ on "0" and on "0#", which only the full form reads as numbers,
 * and on the empty entry, which only the short form turns into 0.
 */
#include <gtest/gtest.h>

#include "foundation/settings/typing.h"

namespace noravik::foundation {
namespace {

using core::Decimal;
using core::Value;

TEST(SettingsTyping, EntryTextsTakeTheirTypeByTheLoaderRules) {
  const Value text;  // nil marks "the same text as the entry" in the table
  struct Case {
    const char* entry;
    Value full;   // typeIniEntry
    Value brief;  // typeIniEntryShort
  } cases[] = {
      {"Si", text, text},
      {".t.", true, true},
      {".T.", true, true},
      {".F.", false, false},
      {".f.", false, false},
      {"T", text, text},
      {".T", text, text},
      {".TRUE.", text, text},
      {"", text, Decimal(0)},
      {"   ", text, text},
      {"0", Decimal(0), text},
      {"007", text, text},
      {"0465", text, text},
      {"0.16", text, text},
      {"7", Decimal(7), Decimal(7)},
      {"16", Decimal(16), Decimal(16)},
      {"-3", Decimal(-3), Decimal(-3)},
      {".5", Decimal::fromText("0.5"), Decimal::fromText("0.5")},
      {"1.5.2", Decimal::fromText("1.5"), Decimal::fromText("1.5")},
      {"+", Decimal(0), Decimal(0)},
      {"-", Decimal(0), Decimal(0)},
      {"+-3", Decimal(0), Decimal(0)},
      {"12,5", text, text},
      {"1e5", text, text},
      {" 5", text, text},
      {"0#007", Decimal(7), text},
      {"0#2", Decimal(2), text},
      {"0#0.16", Decimal::fromText("0.16"), text},
      {"0#-4.5", Decimal::fromText("-4.5"), text},
      {"0#", Decimal(0), text},
      {"0#abc", Decimal(0), text},
      {"0&123", Value("123"), Value("123")},
      {"A0&B", Value("AB"), Value("AB")},
      {"0&1,2,3", Value("1,2,3"), Value("1,2,3")},
      {"0&.T.", Value(".T."), Value(".T.")},
      {"0&0#5", Value("0#5"), Value("0#5")},
      {"0&0&", Value(""), Value("")},
      // Too wide for an exact number: kept as written rather than read as a wrong number.
      {"123456789012345678901234567890123456789012", text, text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("entry \"") + c.entry + "\"");
    Value full = typeIniEntry(c.entry);
    Value brief = typeIniEntryShort(c.entry);
    Value wantFull = c.full.isNil() ? Value(c.entry) : c.full;
    Value wantBrief = c.brief.isNil() ? Value(c.entry) : c.brief;
    // Types are compared on their own first, so a value of the wrong kind is reported as such,
    // with the actual value printed.
    EXPECT_EQ(full.type(), wantFull.type()) << full.toDisplay();
    EXPECT_EQ(full, wantFull) << full.toDisplay();
    EXPECT_EQ(brief.type(), wantBrief.type()) << brief.toDisplay();
    EXPECT_EQ(brief, wantBrief) << brief.toDisplay();
  }
}

}  // namespace
}  // namespace noravik::foundation
