#include "platform/xml/node_arena.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/xml/document.h"

namespace noravik::xml {
namespace {

// A small voucher-like tree, its values marked with `n`: short values (kept inside their node) and
// long ones (kept apart), one of each replaced afterwards, text, a namespace declared late and an
// element built apart.
Document built(int n) {
  Document doc;
  Element root = doc.setRoot("cfdi:Comprobante");
  root.declareNamespace("cfdi", "http://www.sat.gob.mx/cfd/4");
  const std::string id = std::to_string(n);
  root.setAttribute("Folio", id).setAttribute("Serie", "serie larga número " + id);
  for (int i = 0; i < 3; ++i)
    root.appendChild("cfdi:Concepto")
        .setAttribute("Descripcion", "Artículo de papelería " + id + "-" + std::to_string(i))
        .setAttribute("Importe", "200.00");
  root.setAttribute("Folio", "F" + id + " con un valor ya largo").setAttribute("Serie", "S" + id);
  root.firstChild().setText("texto " + id);
  NewElement apart("x:Nodo");
  apart.element().setAttribute("xmlns:x", "urn:x").setAttribute("Valor", "valor apartado " + id);
  root.append(std::move(apart));
  return doc;
}

std::string expected(int n) {
  const std::string id = std::to_string(n);
  std::string conceptos;
  for (int i = 0; i < 3; ++i)
    conceptos += std::string("<cfdi:Concepto Descripcion=\"Artículo de papelería ") + id + "-" +
                 std::to_string(i) + "\" Importe=\"200.00\">" + (i == 0 ? "texto " + id : "") +
                 "</cfdi:Concepto>";
  for (std::string::size_type p; (p = conceptos.find("\"></cfdi:Concepto>")) != std::string::npos;)
    conceptos.replace(p, 18, "\"/>");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfdi:Comprobante "
         "xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Folio=\"F" +
         id + " con un valor ya largo\" Serie=\"S" + id + "\">" + conceptos +
         "<x:Nodo xmlns:x=\"urn:x\" Valor=\"valor apartado " + id + "\"/></cfdi:Comprobante>\n";
}

TEST(XmlNodeArena, BuiltTreesStayWholeWhileChangedAndFreedAnywhere) {
  // More documents alive at once than there are blocks: the last ones take their nodes from the
  // heap, and every one reads back whole.
  std::vector<Document> docs;
  for (int n = 0; n < 600; ++n) docs.push_back(built(n));
  EXPECT_TRUE(arena::owns(docs.front().raw()));
  EXPECT_FALSE(arena::owns(docs.back().raw()));
  for (int n = 0; n < 600; n += 7) EXPECT_EQ(docs[static_cast<size_t>(n)].toString(), expected(n)) << n;

  // Freed in another order and on another thread; the blocks given back serve the next ones.
  std::thread([&] {
    for (size_t i = 0; i < docs.size(); i += 2) docs[i] = Document();
  }).join();
  for (int n = 0; n < 600; n += 2) docs[static_cast<size_t>(n)] = built(1000 + n);
  for (int n = 0; n < 600; n += 5) {
    const int made = n % 2 ? n : 1000 + n;
    EXPECT_EQ(docs[static_cast<size_t>(n)].toString(), expected(made)) << n;
  }

  // Built on another thread, freed here.
  Document elsewhere;
  std::thread([&] { elsewhere = built(7); }).join();
  EXPECT_EQ(elsewhere.toString(), expected(7));
  docs.clear();
}

TEST(XmlNodeArena, AValueLibxmlGrowsInPlaceKeepsItsBytes) {
  // libxml2 reallocates a text it appends to: the value moves out of the block with its bytes.
  for (const std::string value : {"corto", "un valor de más de dieciséis bytes"}) {
    Document doc;
    Element root = doc.setRoot("r");
    root.setAttribute("a", value);
    xmlNodePtr text = root.raw()->properties->children;
    xmlNodeAddContent(text, reinterpret_cast<const xmlChar*>(" y su cola"));
    EXPECT_EQ(root.attributeOr("a"), value + " y su cola");
    EXPECT_EQ(doc.toString(),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<r a=\"" + value + " y su cola\"/>\n");
  }
}

TEST(XmlNodeArena, TreesLargerThanABlockAndThanWhatABlockKeepsAreWhole) {
  // More elements than a block holds, built twice: the second reuses the block the first gave back
  // (its memory beyond what a block keeps returned to the system).
  constexpr int kElements = 45000;
  for (int round = 0; round < 2; ++round) {
    Document doc;
    Element root = doc.setRoot("r");
    for (int i = 0; i < kElements; ++i)
      root.appendChild("e").setAttribute("v", "valor número " + std::to_string(i + round));
    int i = 0;
    for (Element e = root.firstChild(); e; e = e.nextSibling(), ++i)
      if (e.attributeOr("v") != "valor número " + std::to_string(i + round)) break;
    EXPECT_EQ(i, kElements) << round;
  }
}

}  // namespace
}  // namespace noravik::xml
