/*
 * Tests Value, whose one-letter type tag and emptiness depend on what it holds. Copies share
 * arrays and shared text rather than duplicating them. Object looks members up by name with case
 * ignored, and Hash keeps its keys in insertion order.
 */
#include "platform/core/value.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/core/error.h"

using namespace noravik::core;

TEST(Value, TypesAndEmptiness) {
  EXPECT_EQ(Value().typeLetter(), 'U');
  EXPECT_EQ(Value(true).typeLetter(), 'L');
  EXPECT_EQ(Value(3).typeLetter(), 'N');
  EXPECT_EQ(Value("x").typeLetter(), 'C');
  EXPECT_EQ(Value(Date(2024, 1, 1)).typeLetter(), 'D');
  EXPECT_EQ(Value::array({1, 2}).typeLetter(), 'A');
  // Blank text and a default Date count as empty, but a nonzero number such as 0.01 does not.
  EXPECT_TRUE(Value("   ").isEmpty());
  EXPECT_TRUE(Value(Date()).isEmpty());
  EXPECT_FALSE(Value(Decimal::fromText("0.01")).isEmpty());
  EXPECT_THROW(Value("1").asNumber(), Error);
  // Equality compares decimal values, so 1.50 and 1.5 are equal despite the trailing zero.
  EXPECT_EQ(Value(Decimal::fromText("1.50")), Value(Decimal::fromText("1.5")));
}

TEST(Value, ArraysAreSharedByReference) {
  Value a = Value::array({1});
  Value b = a;
  // b is a copy of a, yet the element pushed through b shows up in a, because both copies reach
  // the same array.
  b.asArray().push_back(2);
  EXPECT_EQ(a.asArray().size(), 2u);
}

TEST(Value, ASharedTextIsATextWhoseCopiesShareItsBytes) {
  const Value shared = Value::sharedText(std::make_shared<const std::string>(std::string(1000, 'x')));
  const Value copy = shared;
  // Equal data pointers show the copy reuses the shared thousand bytes instead of holding its own.
  EXPECT_EQ(copy.asText().data(), shared.asText().data());
  EXPECT_TRUE(copy.isText());
  EXPECT_EQ(copy.typeLetter(), 'C');
  EXPECT_EQ(copy, Value(std::string(1000, 'x')));
  EXPECT_EQ(Value(std::string(1000, 'x')), copy);
  EXPECT_FALSE(copy == Value(std::string(999, 'x')));
  EXPECT_FALSE(copy == Value(3));
  try {
    (void)copy.asNumber();
    ADD_FAILURE() << "a text is no number";
  } catch (const Error& e) {
    EXPECT_NE(std::string(e.what()).find("se recibió texto"), std::string::npos) << e.what();
  }
}

TEST(Value, ObjectMembersAreCaseInsensitive) {
  Object o;
  o.set("Config_TasaIVA", Value("0.16"));
  EXPECT_TRUE(o.has("CONFIG_TASAIVA"));
  o.set("config_tasaiva", Value(Decimal::fromText("0.08")));
  EXPECT_EQ(o.size(), 1u);
  // The second set, with differently cased text, replaces the value but keeps the first spelling
  // of the name.
  EXPECT_EQ(o.names().front(), "Config_TasaIVA");
  EXPECT_EQ(o.get("CONFIG_TasaIva").asNumber(), Decimal::fromText("0.08"));
  EXPECT_THROW(o.get("Missing"), Error);
  EXPECT_EQ(o.get("Missing", Value(5)).asNumber(), Decimal(5));
}

TEST(Value, HashKeepsInsertionOrder) {
  Hash h;
  h.set("b", 1);
  h.set("a", 2);
  // 1.0 and 1 are the same key, so setting 1 to 4 replaces 3 in place and the size stays at three.
  h.set(Decimal::fromText("1.0"), 3);
  h.set(1, 4);
  ASSERT_EQ(h.size(), 3u);
  EXPECT_EQ(h.items()[0].first.asText(), "b");
  EXPECT_EQ(h.at(1).asNumber(), Decimal(4));
}
