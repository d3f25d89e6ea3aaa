#pragma once

// A company folder made by the installer, with a small SAT catalog folder, for the customer tests.

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"
#include "test_support.h"

namespace noravik::testing {

class CustomerCompanyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    // Customer keys of six digits, so that zero-filling is seen at work.
    foundation::ZSETAPPDATA("nClienteDigs", 6);
    satWriteCatalogs(dir / "catSAT", satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
    const data::StructureFile s = data::readStructureFile(sourceDir() / "resources" / "Instalar.Tolv",
                                                          data::keyWidthsOf(foundation::APPDATA()));
    std::filesystem::create_directories(dir / "datos");
    ASSERT_TRUE(data::installData(dir / "datos", s, {}).installed);
    source = data::CDX_DATASOURCE(dir / "datos");
  }
  void TearDown() override {
    foundation::ZDATASOURCECLOSEALL();
    foundation::resetAppData();
  }
  std::shared_ptr<data::TDBFDataSet> open(const char* table) {
    auto ds = data::ZDBUSE(table, true, source);
    if (!ds) throw std::runtime_error(std::string("cannot open ") + table);
    return ds;
  }
  // Appends customers with these keys (and names "C<key>") outside any editor.
  void addCustomers(data::TDBFDataSet& ds, const std::vector<std::string>& keys) {
    for (const auto& k : keys) {
      ASSERT_TRUE(ds.AddNew());
      ds.FieldPut("CLAVE", core::Value(k));
      ds.FieldPut("NOMBRE", core::Value("C" + k));
      ds.FieldPut("STATUS", core::Value("A"));
      ASSERT_TRUE(ds.Update());
    }
  }
  // python3-dbfread over a table of the company; the script gets the table's path as argv[1].
  std::string dbfread(const char* table, const std::string& body) {
    const std::string script =
        "import sys\nfrom dbfread import DBF\nt = DBF(sys.argv[1], encoding='cp1252')\n" + body;
    const auto r =
        runCommand({systemPython(), "-c", script, (dir / "datos" / (std::string(table) + ".dbf")).string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }

  TempDir dir;
  std::shared_ptr<data::TDataSource> source;
};

}  // namespace noravik::testing
