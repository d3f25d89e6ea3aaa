#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>

#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "platform/core/decimal.h"
#include "test_support.h"

namespace noravik::core {
// Amounts print as their text in failure messages.
inline void PrintTo(const Decimal& d, std::ostream* os) {
  *os << d.toString();
}
}  // namespace noravik::core

namespace noravik::sales::testing {

inline core::Decimal dec(const std::string& text) {
  return core::Decimal::fromText(text);
}

// Fresh settings for each test, with CFDI 4.0 documents.
class SalesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::resetAppData();
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  }
  void TearDown() override { foundation::resetAppData(); }
};

// A company folder as the installer makes it, served by the company's data source.
class CompanyTest : public SalesTest {
 protected:
  void SetUp() override {
    SalesTest::SetUp();
    const data::StructureFile s =
        data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
    ASSERT_TRUE(data::installData(dir.path(), s, {}).installed);
    source = data::CDX_DATASOURCE(dir.path());
  }
  void TearDown() override {
    foundation::ZDATASOURCECLOSEALL();
    SalesTest::TearDown();
  }
  std::shared_ptr<data::TDBFDataSet> open(const char* table) {
    auto ds = data::ZDBUSE(table, true, source);
    if (!ds) throw std::runtime_error(std::string("cannot open ") + table);
    return ds;
  }

  noravik::testing::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
};

}  // namespace noravik::sales::testing
