/*
 * Exercises the XML wrapper over libxml2. Document builds or parses a tree, Element edits and
 * queries nodes, NewElement holds a detached subtree until it is appended, and toString serializes
 * the result. The tests check attribute order and in-place replacement, prefixes that resolve
 * whether declared before or after a subtree is joined, and escaping. They also check
 * byte-for-byte agreement with libxml2's own writer, refusal of invalid names and text, search by
 * local name, an in-place attribute reader, Spanish parse errors, entity handling and file round
 * trips.
 */
#include "platform/xml/document.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <string>
#include <vector>

#include "platform/xml/node_view.h"
#include "test_support.h"

namespace noravik::xml {
namespace {

// Exact namespace URIs. namespaceUri() results are compared against these strings.
constexpr const char* kCfdi = "http://www.sat.gob.mx/cfd/4";
constexpr const char* kXsi = "http://www.w3.org/2001/XMLSchema-instance";

TEST(XmlDocument, BuildsAPrefixedTreeWithAttributesInTheOrderSet) {
  Document doc;
  Element root = doc.setRoot("cfdi:Comprobante");
  // setAttribute returns the element, so calls chain. The output lists attributes in the order
  // they were first set, with xmlns declarations among them.
  root.setAttribute("xmlns:cfdi", kCfdi)
      .setAttribute("xmlns:xsi", kXsi)
      .setAttribute("xsi:schemaLocation", "a b")
      .setAttribute("Version", "4.0")
      .setAttribute("Serie", "A")
      .setAttribute("Folio", "1")
      .setAttribute("Fecha", "2026-12-13T10:00:00");
  // The detached element's prefix is bound only when it joins the tree whose root declares cfdi.
  NewElement emisor("cfdi:Emisor");  // built apart, then attached
  emisor.element().setAttribute("Rfc", "AAA010101AAA").setAttribute("Nombre", "ÑANDÚ & Hijos");
  root.append(std::move(emisor));
  root.appendChild("cfdi:Conceptos").appendChild("cfdi:Concepto").setAttribute("Importe", "10.00");
  // Replacing a value keeps the attribute's position: Serie still follows Version in the output.
  root.setAttribute("Serie", "B");  // replaced in place

  // The declaration is followed by a newline and the tree is written with no indentation.
  // Childless elements self-close, and the text ends with a newline.
  EXPECT_EQ(doc.toString(),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:schemaLocation=\"a b\" "
            "Version=\"4.0\" Serie=\"B\" Folio=\"1\" Fecha=\"2026-12-13T10:00:00\">"
            "<cfdi:Emisor Rfc=\"AAA010101AAA\" Nombre=\"ÑANDÚ &amp; Hijos\"/>"
            "<cfdi:Conceptos><cfdi:Concepto Importe=\"10.00\"/></cfdi:Conceptos>"
            "</cfdi:Comprobante>\n");
  // Prefixes really resolve to their namespaces (what stylesheets and schema checks see).
  Element concepto = doc.root().findFirst("Concepto");
  // findFirst returns an Element that tests false when nothing matches, so it is checked before
  // use.
  ASSERT_TRUE(concepto);
  // A URI here shows that the prefix was bound on the node itself, not merely kept as part of its
  // name.
  EXPECT_EQ(concepto.namespaceUri(), kCfdi);
  EXPECT_EQ(concepto.name(), "cfdi:Concepto");
  EXPECT_EQ(concepto.localName(), "Concepto");
}

// The subtree is appended before any xmlns declaration exists, and tfd is declared on the child
// only after it joined. The parsed text must still bind every prefix, and printing it again must
// give identical text.
TEST(XmlDocument, PrefixesDeclaredLaterResolveWhenTheTreeIsJoined) {
  NewElement part("tfd:TimbreFiscalDigital");
  part.element().setAttribute("xsi:schemaLocation", "t t.xsd").setAttribute("UUID", "X");
  Document doc;
  Element root = doc.setRoot("cfdi:Comprobante");
  root.append(std::move(part));
  root.setAttribute("xmlns:xsi", kXsi).setAttribute("xmlns:cfdi", kCfdi);
  root.firstChild().setAttribute("xmlns:tfd", "http://www.sat.gob.mx/TimbreFiscalDigital");

  Document back = Document::parse(doc.toString());
  Element tfd = back.root().findFirst("TimbreFiscalDigital");
  EXPECT_EQ(back.root().namespaceUri(), kCfdi);
  EXPECT_EQ(tfd.namespaceUri(), "http://www.sat.gob.mx/TimbreFiscalDigital");
  // attributes() gives qualified names in document order and leaves out namespace declarations,
  // since the reparsed xmlns:tfd is not listed.
  EXPECT_EQ(tfd.attributes(), (std::vector<std::pair<std::string, std::string>>{
                                  {"xsi:schemaLocation", "t t.xsd"}, {"UUID", "X"}}));
  EXPECT_EQ(doc.toString(), back.toString());
}

TEST(XmlDocument, EscapesWhatXmlReservesAndReadsItBack) {
  // The expected text shows that attributes escape &, <, > and the double quote, while element
  // text escapes only &, < and >. Apostrophes and UTF-8 characters pass through unchanged in both.
  const std::string tricky = "A&B <C> \"D\" 'E' ÁÉÍÓÚ Ñ ñ € “x”";
  Document doc;
  Element root = doc.setRoot("r");
  root.setAttribute("v", tricky);
  root.appendChild("t").setText(tricky);
  const std::string text = doc.toString();
  EXPECT_NE(text.find("v=\"A&amp;B &lt;C&gt; &quot;D&quot; 'E' ÁÉÍÓÚ Ñ ñ € “x”\""), std::string::npos)
      << text;
  EXPECT_NE(text.find("<t>A&amp;B &lt;C&gt; \"D\" 'E' ÁÉÍÓÚ Ñ ñ € “x”</t>"), std::string::npos) << text;

  // Parsing undoes the escaping in both places and restores the original string.
  Document back = Document::parse(text);
  EXPECT_EQ(back.root().attribute("v"), tricky);
  EXPECT_EQ(back.root().findFirst("t").text(), tricky);
}

// libxml2's own writer, which the document's text must equal byte for byte whatever path writes it.
std::string libxmlText(const Document& doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  // A format argument of 0 keeps libxml2 from adding indentation. The returned size is a byte
  // count, so the string copies exactly that many bytes before the buffer is freed with xmlFree.
  xmlDocDumpFormatMemoryEnc(doc.raw(), &mem, &size, "UTF-8", 0);
  std::string out(reinterpret_cast<const char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

TEST(XmlDocument, TextIsExactlyWhatLibxmlWrites) {
  // The string holds a tab, CR LF, both quote kinds, markup characters, "]]>" and a four-byte
  // UTF-8 character, which serializers treat differently in attributes and in text.
  const std::string odd = "tab\there\r\nline \"q\" 'a' <&> ]]> ñ € 😀";
  // Built trees, a copy, an empty document and parsed texts are gathered so the same comparison
  // runs on each one.
  std::vector<Document> docs;
  {
    Document built;
    Element root = built.setRoot("cfdi:Comprobante");
    root.declareNamespace("cfdi", kCfdi);
    root.declareNamespace("xsi", kXsi);
    root.setAttribute("xsi:schemaLocation", "a b").setAttribute("Odd", odd).setAttribute("Empty", "");
    // Values of 15 and 16 bytes, each replaced by one of the other length in its place.
    root.setAttribute("Corto", "123456789012345").setAttribute("Largo", "1234567890123456");
    // Each value is replaced by one of the other length. attributeOr confirms that the new values
    // are the ones read.
    root.setAttribute("Corto", "abcdefghijklmnop").setAttribute("Largo", "abcdefghijklmno");
    EXPECT_EQ(root.attributeOr("Corto"), "abcdefghijklmnop");
    EXPECT_EQ(root.attributeOr("Largo"), "abcdefghijklmno");
    root.appendChild("cfdi:Emisor").setText(odd);
    root.appendChild("sinPrefijo:Nodo").setAttribute("x", "1");  // a prefix never declared
    NewElement apart("p:Parte");
    // xmlns="urn:default" puts the unprefixed Hijo below it into the default namespace.
    apart.element().setAttribute("xmlns:p", "urn:p").setAttribute("xmlns", "urn:default");
    apart.element().appendChild("Hijo").setText("");
    root.append(std::move(apart));
    // copyOf reads built.root(), so it must run before built is moved into the vector.
    docs.push_back(Document::copyOf(built.root()));
    docs.push_back(std::move(built));
  }
  docs.push_back(Document());  // no root at all
  // The parsed inputs cover standalone declarations, character references, default and prefixed
  // namespaces, mixed content, comments, CDATA, processing instructions, an internal entity, a
  // quote inside an attribute, and comments outside the root.
  for (const char* text : {
           "<r/>",
           "<?xml version=\"1.0\" standalone=\"yes\"?><r a=\"1\"><b>x&amp;y&#13;z</b><c/></r>",
           "<?xml version=\"1.0\" standalone=\"no\"?><r xmlns=\"urn:d\" xmlns:x=\"urn:x\"><x:s "
           "x:a=\"&#9;&#10;\"/></r>",
           "<r>mixed <b>bold</b> tail\n  <i/>\n</r>",
           "<r><!-- comment --><![CDATA[<raw>]]><?pi data?></r>",
           "<!DOCTYPE r [<!ENTITY e \"v\">]><r a=\"&e;\">&e;</r>",
           "<r xmlns:q='urn:\"q\"'/>",
           "<!-- before --><r/><!-- after -->",
       })
    docs.push_back(Document::parse(text));
  for (const Document& doc : docs) {
    const std::string expected = libxmlText(doc);
    EXPECT_EQ(doc.toString(), expected);
    // A second call must give the same bytes, so serializing leaves the document as it was.
    EXPECT_EQ(doc.toString(), expected) << "written twice";
  }
}

TEST(XmlDocument, RefusesNamesAndTextsXmlCannotHold) {
  Document doc;
  Element root = doc.setRoot("r");
  // A space in a name, the control character 0x01 that XML 1.0 forbids, bad UTF-8, and an element
  // name starting with a digit are each refused with XmlError.
  EXPECT_THROW(root.setAttribute("bad name", "x"), XmlError);
  EXPECT_THROW(root.setAttribute("a", std::string("x\x01y")), XmlError);
  EXPECT_THROW(root.setText("\xC3("), XmlError);  // malformed UTF-8
  EXPECT_THROW(NewElement("1abc"), XmlError);
}

TEST(XmlDocument, ParsesAndSearchesByLocalName) {
  Document doc = Document::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Total=\"116.00\">"
      "<cfdi:CfdiRelacionados><cfdi:CfdiRelacionado UUID=\"u1\"/><cfdi:CfdiRelacionado UUID=\"u2\"/>"
      "</cfdi:CfdiRelacionados>"
      "<cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
      "UUID=\"ABC\"/></cfdi:Complemento></cfdi:Comprobante>");
  Element root = doc.root();
  EXPECT_EQ(root.name(), "cfdi:Comprobante");
  EXPECT_EQ(root.attributeOr("Total"), "116.00");
  // attribute() returns an optional that is empty for a missing name, while attributeOr returns a
  // plain string.
  EXPECT_EQ(root.attribute("Missing"), std::nullopt);
  std::vector<std::string> uuids;
  // findAll matches descendants by local name whatever their prefix, in document order.
  for (const Element& e : root.findAll("CfdiRelacionado")) uuids.push_back(e.attributeOr("UUID"));
  EXPECT_EQ(uuids, (std::vector<std::string>{"u1", "u2"}));
  // The search reaches an element two levels down whose namespace is declared on that element
  // itself.
  EXPECT_EQ(root.findFirst("TimbreFiscalDigital").attributeOr("UUID"), "ABC");
  // children() counts only direct element children, CfdiRelacionados and Complemento, and not
  // their descendants.
  EXPECT_EQ(root.children().size(), 2u);
  EXPECT_FALSE(root.findFirst("Nada"));
}

// A walk reads an element's attributes in place by name, in whatever order it asks them: each answer
// is the one unqualifiedAttributeView gives, also for a name asked twice, a missing one, an empty value
// and a name that stands only in another namespace.
TEST(XmlDocument, AttributesAreReadInPlaceInAnyOrder) {
  // The root has both a and x:a, only x:e and no plain e, and an empty c. The orders then ask for
  // repeats, the missing z, and e, which exists only with a prefix.
  Document doc = Document::parse(R"(<r xmlns:x="urn:x" b="2" x:a="ns" a="1" c="" d="4" x:e="5"/>)");
  const std::vector<std::vector<std::string>> orders = {{"b", "a", "c", "d"},
                                                        {"d", "c", "b", "a"},
                                                        {"a", "a", "z", "b", "d", "b"},
                                                        {"e", "z"},
                                                        {"c", "b", "d", "a", "c"}};
  for (const auto& order : orders) {
    // A fresh reader for each order, so no order depends on how far an earlier one read.
    AttributeReader reader(doc.root());
    for (const std::string& name : order)
      EXPECT_EQ(reader.value(name), doc.root().unqualifiedAttributeView(name)) << name;
  }
  EXPECT_EQ(AttributeReader(Document::parse("<r/>").root()).value("a"), std::nullopt);
  // A default-constructed Element, which holds no node, answers nullopt as well.
  EXPECT_EQ(AttributeReader(Element()).value("a"), std::nullopt);
}

TEST(XmlDocument, ReportsMalformedXmlInSpanishWithItsLine) {
  // Empty input, an unclosed element, a mismatched close, bare text and a duplicate attribute must
  // each throw XmlError.
  for (const char* bad : {"", "<a>", "<a><b></a>", "texto", "<a x='1' x='2'/>"}) {
    try {
      // The description given as the second argument is embedded in the message after "El XML de".
      Document::parse(bad, "la respuesta del PAC");
      // Reached only when the parse did not throw.
      ADD_FAILURE() << "accepted: " << bad;
    } catch (const XmlError& e) {
      EXPECT_NE(std::string(e.what()).find("El XML de la respuesta del PAC no es válido"), std::string::npos)
          << e.what();
    }
  }
}

TEST(XmlDocument, NeverReadsExternalEntitiesNorExpandsEntities) {
  testing::TempDir dir;
  testing::writeFile(dir / "secreto.txt", "SECRETO");
  const std::string external = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY x SYSTEM \"file://" +
                               (dir / "secreto.txt").string() + "\">]><r a=\"1\">antes&x;despues</r>";
  Document doc = Document::parse(external);
  // The external entity's reference is dropped, so the text joins its neighbours and the file's
  // contents never enter the tree or the output.
  EXPECT_EQ(doc.root().text(), "antesdespues");
  EXPECT_EQ(doc.toString().find("SECRETO"), std::string::npos);

  // Ten references per level: a full expansion would be 10^9 characters.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY l0 \"ja\">";
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY l" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&l" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  // The root holds one reference to l9, the top of the nine levels built on l0.
  laughs += "]><r>&l9;</r>";
  try {
    Document big = Document::parse(laughs);
    // A short text is possible only if the entity references were left unexpanded.
    EXPECT_LT(big.root().text().size(), 100u);
  } catch (const XmlError&) {
    // Refusing the document is as good as not expanding it.
  }
}

TEST(XmlDocument, FilesRoundTripAndMissingFilesAreClearErrors) {
  testing::TempDir dir;
  Document doc;
  doc.setRoot("Acuse").setAttribute("Fecha", "2026-12-13");
  // saveFile then parseFile must preserve the attribute. A missing file throws XmlError instead of
  // giving an empty document.
  doc.saveFile(dir / "acuse.xml");
  EXPECT_EQ(Document::parseFile(dir / "acuse.xml").root().attributeOr("Fecha"), "2026-12-13");
  EXPECT_THROW(Document::parseFile(dir / "no-existe.xml"), XmlError);
}

}  // namespace
}  // namespace noravik::xml
