/*
 * Checks the small helpers in extras.h one by one with literal inputs and exact outputs, plus
 * length and alphabet checks on the random text generator.
 */
#include <gtest/gtest.h>

#include "foundation/text/extras.h"

namespace noravik::foundation {
namespace {

TEST(TextExtras, SmallHelpers) {
  EXPECT_EQ(ZSTRNOBORDERS("[año]"), "año");
  EXPECT_EQ(ZSTRNOBORDERS("ab", 1), "");
  // ZSTRDEL ignores case when finding the text to remove, and returns the text unchanged when it
  // is not there.
  EXPECT_EQ(ZSTRDEL("Factura A-12", "FACTURA "), "A-12");
  EXPECT_EQ(ZSTRDEL("Nota", "Factura"), "Nota");
  EXPECT_EQ(ZUPPERPOS("ñandú", 1), "Ñandú");
  EXPECT_EQ(ZUPLOWERSTR("JOSÉ ñUÑEZ de la o"), "José Ñuñez De La O");
  EXPECT_EQ(ZSTRTOBIN("A\x01"), "0100000100000001");
  EXPECT_EQ(ZCHARTOBIN("AB"), "01000001");
  EXPECT_TRUE(ZISCHAR("Ñu"));
  EXPECT_FALSE(ZISCHAR("1a"));
  EXPECT_EQ(ZRSUBDIR("C:\\Datos\\Empresa1\\"), "Empresa1");
  EXPECT_EQ(ZRSUBDIR("/datos/empresa1"), "empresa1");
  // Trailing decimal zeros become spaces, so the width stays six.
  EXPECT_EQ(ZRZERO("12.500"), "12.5  ");
  EXPECT_EQ(ZSTRDELDELIMITED("<", "a<b<c>>d", ">"), "ad");
  // Only complete two-digit escapes are decoded; the short \x4 is left as written.
  EXPECT_EQ(JAVA2UTF8("A\\xC3\\xB1o\\x4"), "Año\\x4");

  // The random text must hold exactly 40 characters from letters, digits, hyphen and underscore.
  const std::string random = ZSTRRANDOM(40);
  EXPECT_EQ(random.size(), 40u);
  EXPECT_EQ(random.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

}  // namespace
}  // namespace noravik::foundation
