#include "data/memdataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "test_support.h"

namespace {

using namespace noravik::data;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;

TEST(MemDataSetTest, FieldsTakeTypeLengthAndDecimalsFromTheirSamples) {
  noravik::testing::TempDir dir;
  std::filesystem::path file;
  {
    TMemDataSet mem(dir.path());
    mem.Field("NOMBRE", Value("cinco"));
    mem.Field("IMPORTE", Value(Decimal::fromText("1234.56")));
    mem.Field("FECHA", Value(Date::today()));
    mem.Field("OK", Value(true));
    mem.Field("NOTA", Value("x"), 'C', 30);
    mem.Field("PESO", Value(Decimal(1)), 0, 12, 3);
    struct Expect {
      char type;
      int len, dec;
    };
    const std::vector<Expect> expected{{'C', 5, 0}, {'N', 7, 2},  {'D', 8, 0},
                                       {'L', 1, 0}, {'C', 30, 0}, {'N', 12, 3}};
    ASSERT_EQ(mem.fields().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(mem.fields()[i].type, expected[i].type) << i;
      EXPECT_EQ(mem.fields()[i].length, expected[i].len) << i;
      EXPECT_EQ(mem.fields()[i].decimals, expected[i].dec) << i;
    }
    TDBFDataSet& ds = mem.Create();
    file = ds.table().path();
    ASSERT_TRUE(ds.AddNew());
    ds.FieldPut("IMPORTE", Decimal::fromText("99.5"));
    ASSERT_TRUE(ds.Update());
    EXPECT_EQ(ds.RecCount(), 1u);
    EXPECT_EQ(mem->FieldGet("IMPORTE").asNumber(), Decimal::fromText("99.50"));
    EXPECT_EQ(ds.Clone(), nullptr);  // private to this object
  }
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
