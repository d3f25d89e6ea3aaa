#include "platform/core/letter_case.h"

#include <gtest/gtest.h>

namespace noravik::core {
namespace {

// The three letter cases side by side on the letters where they part.
TEST(LetterCaseTest, EachCaseChangesItsOwnLetters) {
  struct Case {
    const char* text;
    const char* ascii;    // asciiUpper
    const char* letters;  // upperLetters
    const char* xbase;    // xbaseUpper
  };
  const Case cases[] = {
      {"abc xyz 09", "ABC XYZ 09", "ABC XYZ 09", "ABC XYZ 09"},
      {"áàäéèëíìïóòöúùüçñ", "áàäéèëíìïóòöúùüçñ", "ÁÀÄÉÈËÍÌÏÓÒÖÚÙÜÇÑ", "ÁÀÄÉÈËÍÌÏÓÒÖÚÙÜÇÑ"},
      {"âãåæêîôõøûýþð", "âãåæêîôõøûýþð", "ÂÃÅÆÊÎÔÕØÛÝÞÐ", "âãåæêîôõøûýþð"},
      {"šœžÿß", "šœžÿß", "ŠŒŽŸß", "šœžÿß"},
      {"÷ ª º µ", "÷ ª º µ", "÷ ª º µ", "÷ ª º µ"},
      {"Ā ā", "Ā ā", "Ā ā", "Ā ā"},  // outside the code page: left alone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(asciiUpper(c.text), c.ascii);
    EXPECT_EQ(upperLetters(c.text), c.letters);
    EXPECT_EQ(xbaseUpper(c.text), c.xbase);
    // Lower case undoes each upper case on these small letters.
    EXPECT_EQ(lowerLetters(c.letters), c.text);
    EXPECT_EQ(xbaseLower(c.xbase), c.text);
  }
  EXPECT_EQ(asciiLower("ÁRBOL.DBF"), "Árbol.dbf");
  EXPECT_EQ(xbaseLower("ÂÁ"), "Âá");
  EXPECT_EQ(xbaseUpperByte(0xE1), 0xC1);  // á
  EXPECT_EQ(xbaseUpperByte(0xE2), 0xE2);  // â
  EXPECT_EQ(xbaseUpperChar(U'ñ'), U'Ñ');
  EXPECT_EQ(upperLetter(U'ÿ'), U'Ÿ');
  EXPECT_EQ(lowerLetter(U'Ÿ'), U'ÿ');
}

TEST(LetterCaseTest, NamesCompareIgnoringAsciiCaseOnly) {
  EXPECT_TRUE(equalsIgnoringAsciiCase("Facturas.DBF", "facturas.dbf"));
  EXPECT_TRUE(equalsIgnoringAsciiCase("", ""));
  EXPECT_FALSE(equalsIgnoringAsciiCase("Año", "AÑO"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("ab", "abc"));
  EXPECT_FALSE(equalsIgnoringAsciiCase("a@", "a`"));
}

}  // namespace
}  // namespace noravik::core
