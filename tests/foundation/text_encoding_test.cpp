/*
 * Checks the text converters against fixed tables: code page 1252 to and from UTF-8, Base64 in a
 * strict form that throws and a lenient form that returns an empty text, XML escaping, compaction
 * and node building, certificate date text, and regular expression matching. Each test calls the
 * free functions with literal inputs and compares exact strings, so any change in spacing, padding
 * or case shows up here. Bad input is expected to throw a core error, except in the lenient Base64
 * decoder.
 */
#include <gtest/gtest.h>

#include "foundation/text/base64.h"
#include "foundation/text/regex.h"
#include "foundation/text/utf8.h"
#include "foundation/text/xml.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

// Each case is checked three ways: bytes to UTF-8, then UTF-8 back to bytes through both the Z and
// the HB converter, so the two reverse converters must agree.
TEST(Cp1252Text, RoundTripsEveryCharacterOfTheCodePage) {
  struct {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"A\xF1o", "Año"},
      {"\x80", "€"},
      {"\x80"
       "x",
       "€x"},
      {"\x93hola\x94", "“hola”"},
      {"\x91x\x92", "‘x’"},
      {"\x96\x97\x85", "–—…"},
      {"\xD1\xE1\xE9\xED\xF3\xFA\xFC\xBA", "Ñáéíóúüº"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZSTR2UTF8(c.cp1252), c.utf8);
    EXPECT_EQ(ZUTF8TOSTR(c.utf8), c.cp1252);
    EXPECT_EQ(HB_UTF8TOSTR(c.utf8), c.cp1252);
  }
  // Every byte value from 1 to 255, in one string, must come back unchanged after going to UTF-8
  // and back; 0 is not included.
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(ZUTF8TOSTR(ZSTR2UTF8(all)), all);
}

// Characters outside the code page and malformed UTF-8 must throw EncodingError rather than be
// replaced or dropped.
TEST(Cp1252Text, RefusesWhatTheCodePageCannotHold) {
  for (const char* bad : {"Ω", "日本", "\xF0\x9F\x98\x80", "\xC3(", "\xE2\x82"})
    EXPECT_THROW(ZUTF8TOSTR(bad), core::EncodingError) << bad;
}

// ZSTRISUTF8 gives a three-way code: 1 for text with multibyte UTF-8, 2 for plain ASCII, 3 for the
// code page 1252 form of the same word; ZSTRISSCAPED is true only for the text with Ñ.
TEST(Cp1252Text, Utf8Detection) {
  EXPECT_EQ(ZSTRISUTF8("Año"), 1);
  EXPECT_EQ(ZSTRISUTF8("plain"), 2);
  EXPECT_EQ(ZSTRISUTF8("A\xF1o"), 3);
  EXPECT_TRUE(ZSTRISSCAPED("ESPAÑA"));
  EXPECT_FALSE(ZSTRISSCAPED("ESPANA"));
}

// The padded column is the standard encoding; the unpadded column is what HB_BASE64ENCODE writes,
// with A in place of each = (TQ== becomes TQAA), while both decoders read the padded form.
TEST(Base64Text, StandardAndLenientForms) {
  struct {
    const char* bytes;
    const char* padded;
    const char* unpadded;
  } cases[] = {{"", "", ""},
               {"M", "TQ==", "TQAA"},
               {"Ma", "TWE=", "TWEA"},
               {"Man", "TWFu", "TWFu"},
               {"Año €", "QcOxbyDigqw=", "QcOxbyDigqwA"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ZSTR2BASE64(c.bytes), c.padded);
    EXPECT_EQ(ZBASE64TOSTR(c.padded), c.bytes);
    EXPECT_EQ(HB_BASE64DECODE(c.padded), c.bytes);
    EXPECT_EQ(HB_BASE64ENCODE(c.bytes), c.unpadded);
  }
  // The HB decoder skips CR, LF, spaces and tabs; the Z decoder is shown skipping CR and LF.
  EXPECT_EQ(HB_BASE64DECODE("TW\r\nFu \t"), "Man");
  EXPECT_EQ(ZBASE64TOSTR("TW\r\nFu"), "Man");
  // Wrong length, padding in the middle, a character outside the alphabet, too much padding and
  // data after the padding are all refused: an empty text from HB, an exception from Z.
  for (const char* bad : {"TWF", "TW=u", "TW!u", "T===", "TQ==TQ==", "TR=="}) {  // TR==: stray filler bits
    EXPECT_EQ(HB_BASE64DECODE(bad), "") << bad;
    EXPECT_THROW(ZBASE64TOSTR(bad), core::Error) << bad;
  }
}

TEST(XmlText, EscapesAndCompacts) {
  EXPECT_EQ(ZSTRSCAPE("a & b < c > d \"e\" 'f'"), "a &amp; b &lt; c &gt; d &quot;e&quot; &apos;f&apos;");
  // An ampersand is always escaped, even when it already starts an entity.
  EXPECT_EQ(ZSTRSCAPE("&lt;"), "&amp;lt;");
  EXPECT_EQ(ZSTRSCAPE("Ñandú ñ 1º"), "Ñandú ñ 1º");
  // With true, Ñ, ñ and º become named entities while accented vowels stay as they are.
  EXPECT_EQ(ZSTRSCAPE("Ñandú ñ 1º", true), "&Ntilde;andú &ntilde; 1&ordm;");
  // XMLVALID drops whitespace between tags and around text, collapses doubled spaces inside a tag
  // and removes a literal backslash-n.
  EXPECT_EQ(XMLVALID("  <a>\r\n\t<b  x=\"1\">  y\\n</b>\r\n</a>  "), "<a><b x=\"1\">y</b></a>");
  EXPECT_EQ(ZANSI2URL("a&b"), "a%26b");
}

// NEWNODE trims the text value and writes attributes in the order given, not sorted (Zeta before
// Alfa). A decimal attribute is written as its text. A null or numeric value gives an empty
// element.
TEST(XmlText, NewNodeAndFindNext) {
  xml::Document doc;
  xml::Element root = doc.setRoot("cfdi:Conceptos");
  root.setAttribute("xmlns:cfdi", "http://www.sat.gob.mx/cfd/4");
  root.append(NEWNODE("cfdi:Concepto", "  Servicio  ", {{"Cantidad", "1"}, {"Importe", "10.00"}}));
  core::Value attrs = core::Value::hash();
  attrs.asHash().set("Zeta", core::Value("z"));
  attrs.asHash().set("Alfa", core::Value(core::Decimal::fromText("1.50")));
  root.append(NEWNODE("cfdi:Parte", core::Value(), attrs));
  root.append(NEWNODE("cfdi:Nota", core::Value(5), core::Value()));
  EXPECT_EQ(doc.toString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<cfdi:Conceptos xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\">"
            "<cfdi:Concepto Cantidad=\"1\" Importe=\"10.00\">Servicio</cfdi:Concepto>"
            "<cfdi:Parte Zeta=\"z\" Alfa=\"1.50\"/><cfdi:Nota/></cfdi:Conceptos>\n");
  // XMLFINDNEXT starts at the element it is given, a name without prefix matches the local part,
  // and a miss gives an element that tests false.
  const xml::Element first = root.firstChild();
  EXPECT_EQ(XMLFINDNEXT(first, "cfdi:Concepto"), first);
  EXPECT_EQ(XMLFINDNEXT(first, "Parte").name(), "cfdi:Parte");
  EXPECT_FALSE(XMLFINDNEXT(first, "cfdi:Otro"));
}

// The result is yyyymmdd - hh:mm:ss. A space-padded day is read. Text that cannot be read gives
// the clock's time, pinned here by the scoped fixed clock.
TEST(XmlText, CertificateDates) {
  EXPECT_EQ(X509TOSTRDATETIME("May  5 18:20:00 2027 GMT"), "20270505 - 18:20:00");
  EXPECT_EQ(X509TOSTRDATETIME("Dec 31 23:59:59 2030 GMT"), "20301231 - 23:59:59");
  core::FixedClock clock(core::Timestamp(2026, 12, 13, 9, 5, 7));
  core::ScopedClock scoped(clock);
  EXPECT_EQ(X509TOSTRDATETIME("corto"), "20261213 - 09:05:07");
}

// ZREGEX searches the whole trimmed text unless the pattern anchors itself; commas inside the
// brackets are literal, and OC12345 fails only because the hyphen is missing.
TEST(Regex, MatchesAnywhereInTheTrimmedText) {
  const char* folio = "[A-Z,a-z,0-9]{1,5}[-][0-9]{1,9}";
  EXPECT_TRUE(ZREGEX(folio, "  OC-12345  "));
  EXPECT_FALSE(ZREGEX(folio, "OC12345"));
  EXPECT_TRUE(ZREGEX("^[A-ZÑ&]{3,4}[0-9]{6}[A-Z0-9]{3}$", " ÑAÑ010101AB1 "));  // trimmed before matching
  // Matching is case-sensitive unless the third argument is false.
  EXPECT_FALSE(ZREGEX("^abc$", "ABC"));
  EXPECT_TRUE(ZREGEX("^abc$", "ABC", false));
  EXPECT_TRUE(ZREGEX("^.{3}$", "año"));  // characters, not bytes
  EXPECT_FALSE(ZREGEX("a", "\xC3("));    // malformed text simply does not match
  EXPECT_THROW(ZREGEX("(", "x"), core::Error);
}

}  // namespace
}  // namespace noravik::foundation
