#include "platform/xml/root_text.h"

#include <gtest/gtest.h>

#include "platform/xml/document.h"

namespace noravik::xml {
namespace {

// The seal is written into the document's own text: only the root's start tag may change.
TEST(RootText, SetsTheRootAttributeInPlaceAndLeavesEveryOtherByte) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      // replaced where it stands, whatever the quote
      {"<r a=\"1\" Sello=\"\"  b='2'><Sello Sello=\"x\"/></r>",
       "<r a=\"1\" Sello=\"S\"  b='2'><Sello Sello=\"x\"/></r>"},
      {"<r Sello='old'/>", "<r Sello='S'/>"},
      // added at the end of the start tag, also of an empty root
      {"<r a=\"1\">\n  <c/>\n</r>", "<r a=\"1\" Sello=\"S\">\n  <c/>\n</r>"},
      {"<r/>", "<r Sello=\"S\"/>"},
      // a declaration, a comment holding a tag and a line break inside the tag come before it
      {"<?xml version=\"1.0\"?>\n<!-- <x Sello=\"no\"> -->\n<r\n  a=\"1\">t</r>",
       "<?xml version=\"1.0\"?>\n<!-- <x Sello=\"no\"> -->\n<r\n  a=\"1\" Sello=\"S\">t</r>"},
  };
  for (const auto& c : cases) {
    std::string text = c.text;
    ASSERT_TRUE(setRootAttributeInText(text, "Sello", "S")) << c.text;
    EXPECT_EQ(text, c.expected) << c.text;
  }
  for (const char* broken : {"", "no markup", "<r a=1>", "<r a=\"1>", "<!-- open"}) {
    std::string text = broken;
    EXPECT_FALSE(setRootAttributeInText(text, "Sello", "S")) << broken;
    EXPECT_EQ(text, broken);
    EXPECT_FALSE(withRootAttributesInText(broken, {{"Sello", "S"}})) << broken;
  }
  // Several at once leave the text as setting them one after the other does, whichever the tag holds.
  for (const char* text : {"<r NoCertificado=\"\" a='1' Sello=\"x\">\n<c Sello=\"\"/></r>", "<r/>",
                           "<r Certificado=\"\" NoCertificado='0'/>", "<r a=\"1\"\n>t</r>"}) {
    std::string oneByOne = text;
    for (auto [name, value] : {std::pair{"Sello", "S"}, {"NoCertificado", "N"}, {"Certificado", "C"}})
      ASSERT_TRUE(setRootAttributeInText(oneByOne, name, value)) << text;
    EXPECT_EQ(withRootAttributesInText(text, {{"Sello", "S"}, {"NoCertificado", "N"}, {"Certificado", "C"}}),
              oneByOne);
  }
}

TEST(XmlElement, UnqualifiedAttributesAndCopiesCarryTheirNamespaces) {
  Document doc = Document::parse(
      "<c:A xmlns:c=\"urn:c\" xmlns:x=\"urn:x\" x:UUID=\"ns\"><c:B UUID=\"plain\" x:V=\"1\"/></c:A>");
  Element a = doc.root();
  EXPECT_FALSE(a.hasUnqualifiedAttribute("UUID"));
  EXPECT_EQ(a.unqualifiedAttribute("UUID"), "");
  Element b = a.firstChild();
  EXPECT_EQ(b.unqualifiedAttribute("UUID"), "plain");
  EXPECT_TRUE(b.hasNamespaceInScope("urn:x"));
  EXPECT_FALSE(b.hasNamespaceInScope("urn:other"));

  Document alone = Document::copyOf(b);
  EXPECT_EQ(alone.root().namespaceUri(), "urn:c");
  EXPECT_EQ(alone.root().attributeOr("x:V"), "1");
  Document again = Document::parse(alone.toString());
  EXPECT_EQ(again.root().localName(), "B");
  EXPECT_EQ(again.root().namespaceUri(), "urn:c");
}

}  // namespace
}  // namespace noravik::xml
