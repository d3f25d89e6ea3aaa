// What the capture saves, built into a voucher by the CFDI builder, checked with the SAT's schemas of
// each complement.
#include <gtest/gtest.h>

#include "cfdi_xml/cfdi40_builder.h"
#include "complements/impuestos_locales.h"
#include "complements/ine.h"
#include "complements/leyendas.h"
#include "complements_fixture.h"

namespace noravik::complements {
namespace {

namespace fs = std::filesystem;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using testing::dec;

TEST(ComplementsConformance, SavedComplementsPassTheirSchemas) {
  NORAVIK_REQUIRE_SHARED();
  const fs::path sat = sharedDir() / "sat";
  testing::CfdiFolder folder;
  testing::Documento doc{.total = "113.50"};  // 100 + 16 - 2.50 withheld locally
  folder.write(doc);

  auto tablas = CartaPorteTablas::open(folder.data);
  const CartaPorteCaptura captura = testing::cartaPorteDePrueba();
  ASSERT_EQ(cartaPorteValiDatos(captura), "");
  grabarCartaPorte(tablas, {"F", "", "A", "000101"}, captura);
  const DocumentoClave cfd{"", "", "A", "000101"};
  // The last field holds numbers separated by newlines, including an empty line.
  const IneDatos ine{kProcesoPrecampana, "", "", "Local", "JAL", "123\n\n456"};
  ASSERT_EQ(ineValiDatos(ine), "");
  grabarIne(*folder.table("CFDINE"), cfd, ine);
  grabarLeyendas(*folder.table("CFDLeynd"), cfd,
                 {{"LEYENDA SIN NORMA", "", ""}, {"OTRA", "NORMA 1", "ART. 2"}});
  // One local withholding of 2.5 on a base of 100, which takes 2.50 from 116 to give 113.50.
  std::vector<ImpuestoLocal> locales = {{'R', "Cedular", dec("2.5"), {}}};
  EXPECT_EQ(Calcular(dec("116"), locales, dec("100")), dec("113.50"));
  grabarImpuestosLocales(*folder.table("CFDRtLoc"), cfd, locales);

  cfdi_xml::CfdiDocumentSource source = folder.source(doc);
  const cfdi_xml::CfdiBuild built = cfdi_xml::MAKEXML40(source);
  ASSERT_TRUE(built) << built.cErrorXML;
  const fs::path site = sat / "www.sat.gob.mx/sitio_internet/cfd";
  // Each complement is copied out of the voucher into its own file and validated alone with
  // xmllint. XML_CATALOG_FILES maps the schemas' imports to the local copies under the shared
  // directory, and --nonet keeps xmllint off the network.
  const std::pair<const char*, const char*> complements[] = {
      {"CartaPorte", "CartaPorte/CartaPorte31.xsd"},
      {"INE", "ine/ine11.xsd"},
      {"LeyendasFiscales", "leyendasFiscales/leyendasFisc.xsd"},
      {"ImpuestosLocales", "implocal/implocal.xsd"}};
  for (const auto& [name, xsd] : complements) {
    SCOPED_TRACE(name);
    const xml::Element node = built.xml->root().findFirst(name);
    ASSERT_TRUE(node) << built.xml->toString(true);
    const fs::path file = folder.dir.path() / (std::string(name) + ".xml");
    xml::Document::copyOf(node).saveFile(file);
    auto lint =
        runCommand({"/usr/bin/env", "XML_CATALOG_FILES=" + (sat / "catalog.xml").string(), "/usr/bin/xmllint",
                    "--noout", "--nonet", "--schema", (site / xsd).string(), file.string()});
    // On failure, both xmllint's output and the extracted complement are shown.
    EXPECT_EQ(lint.exitCode, 0) << lint.output << "\n" << xml::Document::copyOf(node).toString(true);
  }
  const xml::Element cp = built.xml->root().findFirst("CartaPorte");
  // 200 is the fixture's 120 km plus 80 km to its two destinations.
  EXPECT_EQ(cp.attributeOr("TotalDistRec"), "200");
  EXPECT_EQ(cp.attributeOr("IdCCP").substr(0, 3), "CCC");
  // The fixture's goods weigh 10, 20 and 30.5 kg, giving 60.5, written with three decimals.
  EXPECT_EQ(built.xml->root().findFirst("Mercancias").attributeOr("PesoBrutoTotal"), "60.500");
}

}  // namespace
}  // namespace noravik::complements
