// The builders' keys checked against SAT catalog files of the real shape.
#include "cfdi_xml/catalogos_sat.h"

#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "cfdi_xml/cfdi40_builder.h"

namespace noravik::cfdi_xml {
namespace {

using testing::CfdiFolder;
using testing::Documento;
using testing::Linea;

// SetUp installs the catalog files in the company folder before each test, so every check built in
// a test reads those files.
class SatCatalogCheck : public ::testing::Test {
 protected:
  void SetUp() override { folder.writeSatCatalogs(); }
  CfdiFolder folder;
};

TEST_F(SatCatalogCheck, AnswersByTheCatalogFile) {
  const CatalogCheck check = satCatalogCheck();
  struct Case {
    const char* catalog;
    const char* key;
    bool known;
  };
  // A true answer covers both a key found in its file and a catalog that has no file, which the
  // check lets through.
  for (const Case& c : {
           Case{"c_FormaPago", "01", true},
           Case{"c_FormaPago", "03", true},  // stored as 3: the key column reads as a number
           Case{"c_FormaPago", "02", false}, Case{"c_UsoCFDI", "CP01", true},
           Case{"c_UsoCFDI", "cp01", true},  // keys compare ignoring letter case, as the catalogs do
           Case{"c_UsoCFDI", "G99", false}, Case{"c_Pais", "USA", true}, Case{"c_Moneda", "EUR", false},
           Case{"c_ClaveProdServ", "99999999", false},
           Case{"c_Meses", "13", true},        // no file: the PAC still checks it
           Case{"c_Exportacion", "99", true},  // a catalog without a file of its own
       }) {
    SCOPED_TRACE(std::string(c.catalog) + " " + c.key);
    EXPECT_EQ(check(c.catalog, c.key), c.known);
  }
}

// With the two largest catalogs removed, their keys are judged by form alone: eight digits for a
// product key and five for a postal code, so "5021150A" fails on its letter.
TEST_F(SatCatalogCheck, KeysOfTheLargeCatalogsNotInstalledAreCheckedForTheirFormOnly) {
  for (const char* file : {"catClaveProdServicio.txt", "catCodigoPostal.txt"})
    std::filesystem::remove(folder.dir.path() / "catSAT" / file);
  // Built after the removal so that it sees the folder without those files.
  const CatalogCheck check = satCatalogCheck();
  const struct {
    const char* catalog;
    const char* key;
    bool known;
  } cases[] = {
      {"c_ClaveProdServ", "99999999", true},  {"c_ClaveProdServ", "9999999", false},
      {"c_ClaveProdServ", "5021150A", false}, {"c_CodigoPostal", "45079", true},
      {"c_CodigoPostal", "4507", false},      {"c_FormaPago", "02", false},  // installed: looked up
  };
  for (const auto& c : cases) EXPECT_EQ(check(c.catalog, c.key), c.known) << c.catalog << " " << c.key;
}

// A catalog that cannot be read counts as absent, so any key passes, even one like "ZZZ".
TEST_F(SatCatalogCheck, ADamagedCatalogLetsKeysThrough) {
  const std::filesystem::path file = folder.dir.path() / "catSAT" / "catMetodoPago.txt";
  std::filesystem::remove(file);
  // A directory in the file's place makes the path exist while reading it fails.
  std::filesystem::create_directory(file);  // there, but unreadable
  EXPECT_TRUE(satCatalogCheck()("c_MetodoPago", "ZZZ"));
}

TEST_F(SatCatalogCheck, BuildsPassAndAnUnknownKeyStopsThem) {
  Documento d;
  // The second line names an article whose row supplies the product key, unit and tax object
  // below, so both lines carry keys the installed catalogs hold.
  d.lineas = {Linea{}, Linea{.codigo = "ART-1"}};
  folder.addArticulo({.lExiste = true,
                      .cCodigo = "ART-1",
                      .cDescrip = "Cuaderno",
                      .cCveProSer = "14111514",
                      .cUniMedCve = "H87",
                      .cObjImpSAT = "02"});
  folder.write(d);
  CfdiDocumentSource ok = folder.source(d);
  const CfdiBuild built = MAKEXML40(ok);
  EXPECT_TRUE(built) << built.cErrorXML;

  Documento bad;
  // A second folio keeps this document from overwriting the rows of the first.
  bad.folio = "000102";
  // "50211503" is absent from the installed product catalog, so the build stops with error 100 and
  // names the key and catalog.
  bad.lineas = {Linea{.cveProSer = "50211503"}};
  folder.write(bad);
  CfdiDocumentSource s = folder.source(bad);
  const CfdiBuild refused = MAKEXML40(s);
  EXPECT_EQ(refused.nErrorXML, 100);
  EXPECT_EQ(refused.cErrorXML,
            "La clave \"50211503\" de ClaveProdServ no existe en el catálogo c_ClaveProdServ del SAT.");
}

}  // namespace
}  // namespace noravik::cfdi_xml
