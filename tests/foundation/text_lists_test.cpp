/*
 * Checks the list and memo helpers: splitting delimited text into items, counting and picking
 * tokens, joining arrays back, replacing and cutting substrings, and measuring and wrapping
 * multi-line memo text. Positions count from 1 and in characters, not bytes; out-of-range requests
 * give an empty text or 0.
 */
#include <gtest/gtest.h>

#include "foundation/text/lists.h"
#include "foundation/text/memo.h"

namespace noravik::foundation {
namespace {

using Items = std::vector<std::string>;

TEST(TextLists, SplitsListsTheProgramsWay) {
  // Leading spaces of an item are dropped and trailing ones kept. Empty items, including one after
  // a final delimiter, are kept, and an empty text gives one empty item.
  EXPECT_EQ(ZLIST2ARRAY("a; b ;c"), (Items{"a", "b ", "c"}));
  EXPECT_EQ(ZLIST2ARRAY("A;;B"), (Items{"A", "", "B"}));
  EXPECT_EQ(ZLIST2ARRAY("A;B;"), (Items{"A", "B", ""}));
  EXPECT_EQ(ZLIST2ARRAY(""), (Items{""}));
  EXPECT_EQ(ZLIST2ARRAY("uno\r\n  dos\r\ntres", "\r\n"), (Items{"uno", "dos", "tres"}));
  // ZNUMTOKEN counts the empty item after the last delimiter; ZLISTNOEMPTY drops empty and blank
  // items.
  EXPECT_EQ(ZNUMTOKEN("a;b;"), 3);
  EXPECT_EQ(ZLISTNOEMPTY("a;;b; ;c"), "a;b;c");

  // ZTOKEN keeps the item's spaces unless the fourth argument is true, and gives an empty text for
  // 0 or a position past the last item.
  EXPECT_EQ(ZTOKEN("a; b ;c", ";", 2), " b ");
  EXPECT_EQ(ZTOKEN("a; b ;c", ";", 2, true), "b");
  EXPECT_EQ(ZTOKEN("a|b", "|", 3), "");
  EXPECT_EQ(ZTOKEN("a|b", "|", 0), "");

  core::Array nested{core::Value("x"), core::Value(core::Decimal::fromText("1.50")),
                     core::Value::array({core::Value("y"), core::Value(2)})};
  // Nested arrays are flattened into one space-separated text and decimals keep their written
  // scale. The default form ends in CRLF; with a separator given there is no ending.
  EXPECT_EQ(ZARRAY2LIST(nested), "x 1.50 y 2\r\n");
  EXPECT_EQ(ZARRAY2LIST(Items{"a", "b"}, ","), "a,b");
}

TEST(TextLists, ReplacesCutsAndPicksParts) {
  // Six spaces end as one, so replacing repeats while the search text remains, yet a replacement
  // that contains the search text is applied once.
  EXPECT_EQ(ZSTRTRAN("a      b", "  ", " "), "a b");
  EXPECT_EQ(ZSTRTRAN("aXb", "X", "XX"), "aXXb");  // never loops forever
  // The delimited part runs from the first opening mark to its matching close, counting nesting;
  // false leaves the marks out, and with equal marks the first pair is taken.
  EXPECT_EQ(ZSTRDELIMITED("(", "f(a(b)c)d", ")"), "(a(b)c)");
  EXPECT_EQ(ZSTRDELIMITED("(", "f(a(b)c)d", ")", false), "a(b)c");
  EXPECT_EQ(ZSTRDELIMITED("[", "sin nada", "]"), "");
  EXPECT_EQ(ZSTRDELIMITED("'", "x 'y' z", "'"), "'y'");
  // By default blank lines go, lines are joined and trimmed and inner runs of spaces shrink to
  // one; with true only the blank lines are removed.
  EXPECT_EQ(ZSTRDELBLANKLINE("<a>\r\n\r\n  <b> x  y </b>\r\n   \r\n</a>"), "<a><b>x y</b></a>");
  EXPECT_EQ(ZSTRDELBLANKLINE("uno\r\n\r\ndos", "\r\n", true), "uno\r\ndos");
  EXPECT_EQ(ZSTRDIV("abcdefg", 3), "abc\r\ndef\r\ng");
  EXPECT_EQ(ZSTRDIV("ñañaña", 2, "|"), "ña|ña|ña");
  EXPECT_EQ(ZSTRNORIGHT("Año,"), "Año");
  EXPECT_EQ(ZSTRNORIGHT("ab", 5), "");
  // The last character is é, one character though two bytes. With 2 and 3 the part ends at the
  // second character from the right and is three long.
  EXPECT_EQ(ZRIGHTCHAR("abcdé"), "é");
  EXPECT_EQ(ZRIGHTCHAR("abcdef", 2, 3), "cde");
  EXPECT_EQ(ZTF(true), "True");
  EXPECT_EQ(ZTF(false), "False");
  // Both a real CRLF and the escaped \r\n become <br>; \t, double backslash and the hex escape are
  // decoded.
  EXPECT_EQ(ZDECODEESC2HTML("a\r\nb\\r\\nc\\td\\\\e\\x41"), "a<br>b<br>c\td\\eA");
  EXPECT_EQ(ZAT("ñ", "añoñ"), 2);
  EXPECT_EQ(ZAT("ñ", "añoñ", 3), 4);
  EXPECT_EQ(ZAT("z", "añoñ"), 0);
}

TEST(MemoText, LongestLineAndWrapping) {
  const std::string memo = "corta\r\nla más larga\r\notra larga.";
  // Characters are counted, so la más larga is 12 even though á takes two bytes.
  EXPECT_EQ(MEMOMAXLENGTH(memo), 12);
  EXPECT_EQ(MEMOMAXLINE(memo), 2);  // the first of the longest
  EXPECT_EQ(MEMOMAXSTR(memo), "la más larga");
  EXPECT_EQ(MEMOMAXLENGTH(""), 0);

  // Lines break at the last space that keeps them within the width. A word longer than the width
  // is cut. Existing line breaks, empty lines included, are kept.
  EXPECT_EQ(ZMEMOSPLIT("el pago se hará en una sola exhibición", 10),
            "el pago se\r\nhará en\r\nuna sola\r\nexhibición");
  EXPECT_EQ(ZMEMOSPLIT("abcdefghijkl xy", 5, "|"), "abcde|fghij|kl xy");
  EXPECT_EQ(ZMEMOSPLIT("uno\r\n\r\ndos tres", 4, "|"), "uno||dos|tres");
}

}  // namespace
}  // namespace noravik::foundation
