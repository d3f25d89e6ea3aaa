// Addendas go to a copy of the stamped file, in the voucher's own namespace.
#include "cfdi_xml/addenda.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace noravik::cfdi_xml {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// A minimal stamped 4.0 voucher; the 3.3 case below is made from it by replacing its single
// "cfd/4" with "cfd/3", so that text must appear in it exactly once.
const char* kVoucher40 =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0"><cfdi:Emisor Rfc="EKU9003173C9"/></cfdi:Comprobante>
)";

// The table pins down what the order check accepts: surrounding spaces are tolerated, while a
// comma, extra characters around the pattern, ten digits after the hyphen, six letters with no
// hyphen, and the empty string are all refused.
TEST(Addenda, WillysOrderNumbers) {
  const std::pair<const char*, bool> cases[] = {
      {"AB-123", true},        {" AB-123 ", true}, {"ABCDE-123456789", true}, {"ABCDEF123", false},
      {"A-1234567890", false}, {"AB,C-12", false}, {"xAB-12x", false},        {"", false}};
  // Streaming the order into the failure message names the failing case, since every case shares
  // this one assertion.
  for (const auto& [order, valid] : cases) EXPECT_EQ(validWillysOrder(order), valid) << order;
}

TEST(Addenda, CopyBesideTheStampedFileWhichStaysAsItWas) {
  TempDir tmp;
  const fs::path stamped = tmp.path() / "A-101.XML";
  writeFile(stamped, kVoucher40);
  // An empty suffix (the overwrite setting of old) still writes a new file.
  const AddendaResult r = writeAddenda(stamped, "", [](xml::Element a) {
    // The order is passed with spaces and stored trimmed ("AB-123", checked below); the same URI
    // serves as the namespace and as the schema base, so xsi:schemaLocation reads the URI followed
    // by that base plus "/sw.xsd".
    addendaWillys(a, " AB-123 ", "http://willys.example/addenda", "http://willys.example/addenda");
  });
  ASSERT_TRUE(r.ok) << r.message;
  // The stamped file must stay byte for byte as written; only the copy gets the addenda.
  EXPECT_EQ(readFile(stamped), kVoucher40);
  EXPECT_EQ(r.file, tmp.path() / "A-101_Addenda.XML");
  const xml::Document copy = xml::Document::parseFile(r.file);
  // The addenda is appended as the root's last child, after whatever the voucher already holds.
  const xml::Element addenda = copy.root().children().back();
  EXPECT_EQ(addenda.localName(), "Addenda");
  EXPECT_EQ(addenda.namespaceUri(), "http://www.sat.gob.mx/cfd/4");
  // The inner element keeps the "cfdi:" prefix in its name yet is bound to the addenda's own
  // namespace, not the voucher's.
  const xml::Element sw = addenda.firstChild();
  EXPECT_EQ(sw.name(), "cfdi:sw");
  EXPECT_EQ(sw.namespaceUri(), "http://willys.example/addenda");
  EXPECT_EQ(sw.attributeOr("xsi:schemaLocation"),
            "http://willys.example/addenda http://willys.example/addenda/sw.xsd");
  EXPECT_EQ(sw.findFirst("numero").attributeOr("orden_compra"), "AB-123");

  // A 3.3 voucher gets its addenda in the 3.3 namespace; Pemex's ten fields follow in order.
  const fs::path v33 = tmp.path() / "B-7.xml";
  std::string text = kVoucher40;
  // Only the namespace changes; Version stays "4.0", so the addenda's namespace (checked below)
  // follows the root's namespace, not its Version attribute.
  text.replace(text.find("cfd/4"), 5, "cfd/3");
  writeFile(v33, text);
  // Ten positional fields, blanks included; the assertions below count ten children, so an empty
  // field still yields its element.
  std::array<std::string, 10> fields{"C-1", "", "", "", "", "2024", "", "", "", "MXN"};
  const AddendaResult p = writeAddenda(v33, "_Pemex", [&](xml::Element a) {
    addendaPemex(a, fields, "http://pemex.example/v2", "http://pemex.example/v2/addenda-pemex-v2.xsd");
  });
  ASSERT_TRUE(p.ok) << p.message;
  const xml::Document pemex = xml::Document::parseFile(p.file);
  const xml::Element a = pemex.root().children().back();
  EXPECT_EQ(a.namespaceUri(), "http://www.sat.gob.mx/cfd/3");
  const auto items = a.firstChild().children();
  ASSERT_EQ(items.size(), 10u);
  EXPECT_EQ(items[0].name(), "pm:CONTRATO");
  EXPECT_EQ(items[0].text(), "C-1");
  EXPECT_EQ(items[9].text(), "MXN");
}

// One file is cut off mid-tag and one is well formed but its root is not a voucher; both must be
// refused before anything is written.
TEST(Addenda, RefusedFilesAreReportedAndWriteNothing) {
  TempDir tmp;
  const fs::path broken = tmp.path() / "roto.xml";
  writeFile(broken, "<cfdi:Comprobante");
  const fs::path other = tmp.path() / "otro.xml";
  writeFile(other, "<?xml version=\"1.0\"?><Factura/>");
  for (const fs::path& f : {broken, other}) {
    SCOPED_TRACE(f.string());
    const AddendaResult r = writeAddenda(f, "_Willys", [](xml::Element) {});
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.message.empty());
    // Beyond ok=false and a message, no suffixed copy may be left beside the refused file.
    EXPECT_FALSE(fs::exists(tmp.path() / (f.stem().string() + "_Willys.XML")));
  }
}

}  // namespace
}  // namespace noravik::cfdi_xml
