#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/dataset_open.h"
#include "data/index_catalogue.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "dataset_fixture.h"
#include "foundation/text/chars.h"

namespace {

using namespace noravik::data;

// A company folder as the installer makes it from the shipped structure file.
void installCompany(const noravik::testing::TempDir& dir) {
  noravik::foundation::resetAppData();
  const StructureFile s =
      readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
  ASSERT_TRUE(installData(dir.path(), s, {}).installed);
}

// A company folder as the installer makes it: every table of the catalogue opens as a data set and
// every one of its tags orders it, with no missing-tag warning.
TEST(DataSetCompanyTest, EveryCatalogueTableOpensWithEveryTagOnAnInstalledFolder) {
  noravik::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(installCompany(dir));
  auto source = CDX_DATASOURCE(dir.path());
  auto answers = noravik::data::testing::acceptAll();
  size_t tags = 0;
  for (const zIndex& def : CARGAINDICES(true)) {
    auto ds = ZDBUSE(def.cDBF);
    ASSERT_NE(ds, nullptr) << def.cDBF;
    const uint64_t rows = ds->KeyCount();
    for (const IndexTag& tag : def.tags) {
      ds->OrdSetFocus(tag.name);
      EXPECT_EQ(ds->OrdSetFocus(), tag.name) << def.cDBF;
      EXPECT_LE(ds->KeyCount(), rows) << def.cDBF << "." << tag.name;
      ++tags;
    }
  }
  EXPECT_GT(tags, 50u);  // the walk really met the catalogue
  EXPECT_TRUE(answers.asked().empty()) << answers.asked().front().text;
  noravik::foundation::ZDATASOURCECLOSEALL();
}

}  // namespace

namespace {

// The generic customer a new company is given invoices as the SAT expects of the generic RFC.
TEST(DataSetCompanyTest, TheGenericCustomerOfANewCompanyHasRegime616AndUseS01) {
  noravik::testing::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(installCompany(dir));
  auto source = CDX_DATASOURCE(dir.path());
  auto clientes = ZDBUSE("Clientes");
  ASSERT_NE(clientes, nullptr);
  clientes->GoTop();
  ASSERT_FALSE(clientes->Eof());
  auto campo = [&](const char* f) {
    return std::string(noravik::foundation::trimBlanks(clientes->FieldGet(f).asText()));
  };
  EXPECT_EQ(campo("RFC"), "XAXX010101000");
  EXPECT_EQ(campo("NOMBRE"), "PUBLICO EN GENERAL");
  EXPECT_EQ(campo("REGFISCAL"), "616");
  EXPECT_EQ(campo("USOCFDI"), "S01");
  clientes->Close();
  noravik::foundation::ZDATASOURCECLOSEALL();
}

}  // namespace
