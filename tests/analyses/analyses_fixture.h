#pragma once

// An installed company folder for the cuts, with rows written one by one as the saves leave them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/dataset_open.h"
#include "platform/core/value.h"
#include "sales/sales_testing.h"
#include "support/test_support.h"

namespace noravik::analyses::testing {

using sales::testing::dec;
using Fields = std::vector<std::pair<const char*, core::Value>>;

class AnalysesFolderTest : public sales::testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // No SAT catalogue unless a test writes one; the catalogue cache stays in the test's folder.
    cache_ = std::make_unique<noravik::testing::ScopedEnv>("XDG_CACHE_HOME", (dir.path() / "cache").c_str());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string() + "/");
  }
  void TearDown() override {
    CompanyTest::TearDown();
    cache_.reset();
  }

  void add(const char* table, const Fields& fields) {
    auto ds = data::ZDBUSE(table, true, source);
    ASSERT_TRUE(ds) << table;
    ASSERT_TRUE(ds->AddNew());
    for (const auto& [name, value] : fields) ds->FieldPut(name, value);
    ASSERT_TRUE(ds->Update(true));
  }

 private:
  std::unique_ptr<noravik::testing::ScopedEnv> cache_;
};

}  // namespace noravik::analyses::testing
