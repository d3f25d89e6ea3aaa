/*
 * Tests TMemDataSet, which declares work-table fields with Field, creates the table in a given
 * folder with Create, and reaches the created data set through operator->. The first test checks
 * how field shapes come from sample values, and that the table file is gone once the object is
 * destroyed. The second test runs the same create, write and read cycle from two processes at once
 * in one folder.
 */
#include "data/memdataset.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // A sample of 1234.56 gives N 7 2: four integer digits, the point and two decimals.
    mem.Field("IMPORTE", Value(Decimal::fromText("1234.56")));
    mem.Field("FECHA", Value(Date::today()));
    mem.Field("OK", Value(true));
    mem.Field("NOTA", Value("x"), 'C', 30);
    // Type 0 takes the type from the sample while length and decimals are given; NOTA above shows
    // an explicit type and length overriding the sample's shape.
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
    // Reading through mem-> sees the value written through ds, 99.5 held at the field's two
    // decimals.
    EXPECT_EQ(mem->FieldGet("IMPORTE").asNumber(), Decimal::fromText("99.50"));
    EXPECT_EQ(ds.Clone(), nullptr);  // private to this object
  }
  // Destroying mem removed the table file.
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Work tables come and go in one folder from two processes at once (the private folder of temporary
// files is the user's, shared by every process of the program): one going never takes the memo of
// the next one that gets its name.
TEST(MemDataSetTest, WorkTablesComingAndGoingInOneFolderKeepTheirOwnMemos) {
  noravik::testing::TempDir dir;
  // Sixty rounds per process, each with a text unique to process and round, so reading another
  // process's memo shows as a mismatch; the first failure ends the loop.
  auto work = [&](int who, std::string& failure) {
    for (int round = 0; round < 60 && failure.empty(); ++round) {
      try {
        TMemDataSet mem(dir.path());
        mem.Field("NOTA", Value("x"), 'M');
        TDBFDataSet& ds = mem.Create();
        const std::string text = "nota " + std::to_string(who) + "-" + std::to_string(round);
        if (!ds.AddNew()) throw std::runtime_error("AddNew");
        ds.FieldPut("NOTA", Value(text));
        if (!ds.Update()) throw std::runtime_error("Update");
        if (mem->FieldGet("NOTA").asText() != text) throw std::runtime_error("otra nota");
      } catch (const std::exception& e) {
        failure = e.what();
      }
    }
  };
  // Parent and child both run work in the same folder. The child reports only through its exit
  // status, 0 or 1, and leaves with _exit, which skips the test framework's exit handlers.
  const pid_t other = ::fork();
  ASSERT_GE(other, 0);
  std::string failure;
  work(other == 0 ? 1 : 0, failure);
  if (other == 0) ::_exit(failure.empty() ? 0 : 1);
  int status = 0;
  ASSERT_EQ(::waitpid(other, &status, 0), other);
  EXPECT_EQ(failure, "");
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "el otro proceso falló";
}

}  // namespace
