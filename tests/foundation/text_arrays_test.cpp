/*
 * Checks the array helpers. ZAAPPEND adds a value only when no loose match exists and returns its
 * 1-based position. ZIN looks for an equal element and reports its 1-based position. ZADEL and
 * ZAINSERT work by position, ZADELETE removes by value, and ZAMAX returns the largest number.
 */
#include <gtest/gtest.h>

#include "foundation/text/arrays.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Array;
using core::Value;

TEST(ArrayHelpers, AppendFindsLooselyAndSkipsEmptyValues) {
  Array a{Value("ABC")};
  EXPECT_EQ(ZAAPPEND(a, Value("AB")), 1);  // "ABC" begins with "AB": found, not appended
  EXPECT_EQ(a.size(), 1u);
  // "ABCD" is longer than the stored "ABC", so no element begins with it and it is appended as
  // element 2.
  EXPECT_EQ(ZAAPPEND(a, Value("ABCD")), 2);
  // Empty text and zero are not added, and 0 comes back.
  EXPECT_EQ(ZAAPPEND(a, Value("")), 0);
  EXPECT_EQ(ZAAPPEND(a, Value(0)), 0);
  EXPECT_EQ(ZAAPPEND(a, Value(core::Decimal::fromText("1.50"))), 3);
  // 1.5 equals the stored 1.50, so its position 3 is returned.
  EXPECT_EQ(ZAAPPEND(a, Value(core::Decimal::fromText("1.5"))), 3);
  EXPECT_EQ(a.size(), 3u);
}

TEST(ArrayHelpers, InFindsOnlyExactlyEqualElements) {
  const Value a = Value::array({Value("ABC"), Value(2), Value("AB")});
  int pos = -1;
  EXPECT_TRUE(ZIN(Value("AB"), a, &pos));
  EXPECT_EQ(pos, 3);
  EXPECT_FALSE(ZIN(Value("A"), a, &pos));
  // A miss sets the position to 0.
  EXPECT_EQ(pos, 0);
  // Numbers compare by value, so 2.00 matches 2.
  EXPECT_TRUE(ZIN(Value(core::Decimal::fromText("2.00")), a));
  EXPECT_FALSE(ZIN(Value("AB"), Value("AB")));  // not an array
}

TEST(ArrayHelpers, DeleteInsertAndLargest) {
  Array a{Value(1), Value(2), Value(3)};
  // With no position given, the first element is removed.
  ZADEL(a);
  EXPECT_EQ(a, (Array{Value(2), Value(3)}));
  ZADEL(a, 9);
  EXPECT_EQ(a.size(), 2u);
  ZAINSERT(a, Value(9), 2);
  EXPECT_EQ(a, (Array{Value(2), Value(9), Value(3)}));
  ZAINSERT(a, Value(7), 4);  // past the end: nothing
  EXPECT_EQ(a.size(), 3u);
  ZADELETE(a, Value(9));
  EXPECT_EQ(a, (Array{Value(2), Value(3)}));
  Array empty;
  // An empty array takes the element even at position 5.
  ZAINSERT(empty, Value("x"), 5);
  EXPECT_EQ(empty, (Array{Value("x")}));

  EXPECT_EQ(ZAMAX({Value(3), Value(core::Decimal::fromText("7.5")), Value(-1)}),
            Value(core::Decimal::fromText("7.5")));
  // An empty array gives 0, and an array mixing text and numbers throws.
  EXPECT_EQ(ZAMAX({}), Value(0));
  EXPECT_THROW(ZAMAX({Value(1), Value("a")}), core::Error);
}

}  // namespace
}  // namespace noravik::foundation
