/*
 * Checks the conversions between Windows-1252 bytes and UTF-8, and the errors for text that does
 * not fit.
 */
#include "platform/core/cp1252.h"

#include <gtest/gtest.h>

#include "platform/core/error.h"

using namespace noravik::core;

// All 256 byte values must survive a trip to UTF-8 and back.
TEST(Cp1252, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  EXPECT_EQ(utf8ToCp1252(cp1252ToUtf8(all)), all);
}

TEST(Cp1252, HighRangeIsTheTrueTable) {
  EXPECT_EQ(cp1252ToUtf8("\x80"), "€");
  EXPECT_EQ(cp1252ToUtf8("\x93\x94"), "“”");
  EXPECT_EQ(cp1252ToUtf8("\xD1\xF1"), "Ññ");
  // Typographic quotes and dashes map back to their single bytes.
  EXPECT_EQ(utf8ToCp1252("€ “Niño” – ‘x’"), "\x80 \x93Ni\xF1o\x94 \x96 \x91x\x92");
}

TEST(Cp1252, RefusesWhatItCannotHold) {
  // The second argument is a field name, which the error message carries.
  EXPECT_THROW(utf8ToCp1252("日本", "NOMBRE"), EncodingError);
  try {
    utf8ToCp1252("a\xE2\x82", "NOTAS");
    FAIL();
  } catch (const EncodingError& e) {
    EXPECT_NE(std::string(e.what()).find("NOTAS"), std::string::npos);
  }
  EXPECT_FALSE(fitsCp1252("😀"));
  EXPECT_TRUE(fitsCp1252("Ñandú €"));
  // Counts characters, not bytes: Ñandú is seven bytes in UTF-8.
  EXPECT_EQ(utf8Length("Ñandú"), 5u);
}
