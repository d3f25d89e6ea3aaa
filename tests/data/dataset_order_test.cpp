#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::testing::acceptAll;
using noravik::data::testing::DataSetTest;
using ::testing::ElementsAre;

// "Almacens" has the catalogue tag "Clave" (key Clave, live rows), opened with the table.
class DataSetOrderTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    makeTable("ALMACENS",
              {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
              {{"30", "TRES", "3", true},
               {"10", "UNO", "1", true},
               {"20", "DOS", "2", false},
               {"40", "CUATRO", "4", true}});
  }
};

TEST_F(DataSetOrderTest, CatalogueTagsOrderSeekAndScope) {
  auto ds = open("Almacens");
  EXPECT_EQ(ds->OrdSetFocus("Clave"), "");
  EXPECT_EQ(ds->OrdSetFocus(), "Clave");
  EXPECT_EQ(ds->IndexKey(), "Clave");
  EXPECT_THAT(names(*ds), ElementsAre("UNO", "DOS", "TRES", "CUATRO"));

  ds->Goto(4);
  EXPECT_FALSE(ds->Seek(Value("25")));
  EXPECT_EQ(ds->RecNo(), 4u);  // a failed seek stays
  EXPECT_FALSE(ds->Seek(Value("25"), true));
  EXPECT_EQ(text(*ds, "NOMBRE"), "TRES");  // a soft seek moves to the next key
  EXPECT_TRUE(ds->Seek(Value("20")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "DOS");
  EXPECT_EQ(ds->KeyNo(), 2u);
  EXPECT_EQ(ds->KeyVal(), "20    ");
  EXPECT_EQ(ds->KeyVal(true), "20");

  ds->SetScope(Value("20"), Value("30"));
  EXPECT_TRUE(ds->IsScope());
  EXPECT_THAT(names(*ds), ElementsAre("DOS", "TRES"));
  EXPECT_EQ(ds->KeyCount(), 2u);
  ds->ClearScope();
  EXPECT_FALSE(ds->IsScope());
  EXPECT_EQ(ds->KeyCount(), 4u);

  EXPECT_EQ(ds->OrdSetFocus("0"), "Clave");
  EXPECT_THAT(names(*ds), ElementsAre("TRES", "UNO", "DOS", "CUATRO"));
}

TEST_F(DataSetOrderTest, StateStackAndClonesKeepOrderAndScope) {
  auto ds = open("Almacens");
  ds->OrdSetFocus("Clave");
  ds->SetScope(Value("10"), Value("30"));
  ds->Seek(Value("20"));
  ds->SaveState(true);
  ds->OrdSetFocus("0");
  ds->GoTop();
  ASSERT_TRUE(ds->RestoreState(true));
  EXPECT_EQ(ds->OrdSetFocus(), "Clave");
  EXPECT_TRUE(ds->IsScope());
  EXPECT_EQ(text(*ds, "NOMBRE"), "DOS");

  auto clone = ds->Clone();
  EXPECT_EQ(clone->OrdSetFocus(), "Clave");
  EXPECT_EQ(clone->RecNo(), ds->RecNo());
  EXPECT_THAT(names(*clone), ElementsAre("UNO", "DOS", "TRES"));
}

TEST_F(DataSetOrderTest, WritesOfOneHandleShowInTheOrderOfAnother) {
  auto a = open("Almacens");
  auto b = a->Clone();
  b->OrdSetFocus("Clave");
  ASSERT_TRUE(a->AddNew());
  a->FieldPut("CLAVE", "15");
  a->FieldPut("NOMBRE", "QUINCE");
  ASSERT_TRUE(a->Update());
  a->Goto(4);
  ASSERT_TRUE(a->Delete());
  a->Goto(1);
  ASSERT_TRUE(a->FastEdit());
  a->FieldPut("CLAVE", "05");
  ASSERT_TRUE(a->FastUpdate());
  EXPECT_THAT(names(*b), ElementsAre("TRES", "UNO", "QUINCE", "DOS"));
}

TEST_F(DataSetOrderTest, RelationsSeekTheChildByItsOrder) {
  makeTable("MOVALM",
            {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
            {{"M1", "MOV1", "0", true}, {"M2", "MOV2", "0", true}});
  auto movs = open("MOVALM");
  auto alm = open("Almacens");
  alm->OrdSetFocus("Clave");
  movs->SetRelation(alm, "IIF(Trim(CLAVE) == 'M1', '20', '99')");
  EXPECT_EQ(text(*alm, "NOMBRE"), "DOS");
  movs->Skip();
  EXPECT_TRUE(alm->Eof());  // no such key: the blank record
}

TEST_F(DataSetOrderTest, TemporaryTagsOrderThisHandleOnly) {
  auto answers = acceptAll();
  auto ds = open();
  auto other = ds->Clone();
  ds->Goto(3);
  ds->AddTag("NOMBREtmp", "Upper(NOMBRE)", "SALDO > 0", true);
  EXPECT_EQ(ds->RecNo(), 3u);  // the position stays
  ds->OrdSetFocus("NOMBREtmp");
  EXPECT_THAT(names(*ds), ElementsAre("CARLA", "BETO", "ANA"));
  other->OrdSetFocus("NOMBREtmp");
  EXPECT_EQ(answers.asked().size(), 1u);  // the clone has no such tag
}

// A walk in blocks shows what a row-by-row walk shows (deleted rows hidden, filter applied, across
// block boundaries), and a walk started again sees what another handle wrote in between.
TEST_F(DataSetOrderTest, ReadAheadWalkSeesWhatARowByRowWalkSees) {
  constexpr int kRows = 20000;  // several read-ahead blocks
  {
    auto t =
        noravik::dbf::Table::create(dir.path() / "GRANDE.dbf", {{"NUM", 'N', 6, 0}, {"PAD", 'C', 40, 0}});
    for (int i = 1; i <= kRows; ++i) {
      t->append();
      t->setValue(0, Decimal(i));
      if (i % 7 == 0) t->deleteRecord();
      t->flushRecord();
    }
    t->close();
  }
  auto walk = [](TDBFDataSet& ds) {
    std::vector<int64_t> seen;
    for (ds.GoTop(); !ds.Eof(); ds.Skip()) seen.push_back(ds.FieldGet("NUM").asNumber().toInt64());
    return seen;
  };
  auto plain = open("GRANDE");
  auto ahead = open("GRANDE");
  ahead->SetReadAhead(true);
  const std::vector<int64_t> expected = walk(*plain);
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRows - kRows / 7));
  EXPECT_EQ(walk(*ahead), expected);
  ahead->SetFilter("NUM > 19990");
  EXPECT_EQ(walk(*ahead), (std::vector<int64_t>{19991, 19993, 19994, 19995, 19996, 19997, 19998, 20000}));
  ahead->ClearFilter();

  // Another handle recalls row 7, deletes row 1 and appends a row.
  plain->Goto(7);
  ASSERT_TRUE(plain->Recall());
  plain->Goto(1);
  ASSERT_TRUE(plain->Delete());
  ASSERT_TRUE(plain->AddNew());
  plain->FieldPut("NUM", Decimal(kRows + 1));
  ASSERT_TRUE(plain->Update(true));
  const std::vector<int64_t> now = walk(*ahead);
  EXPECT_EQ(now, walk(*plain));
  EXPECT_EQ(now.front(), 2);
  EXPECT_EQ(now[5], 7);
  EXPECT_EQ(now.back(), kRows + 1);
}

// A walk in a tag's order that reads ahead, started again, shows the rows another handle added and
// changed in between; and a row added elsewhere, past the rows a handle has seen, can be locked.
TEST_F(DataSetOrderTest, ReadAheadWalkInATagsOrderSeesLaterWrites) {
  auto ahead = open("Almacens");
  auto other = ahead->Clone();
  ahead->OrdSetFocus("Clave");
  ahead->SetReadAhead(true);
  ahead->SetScope(Value("20"), Value("30"));
  EXPECT_THAT(names(*ahead), ElementsAre("DOS", "TRES"));

  ASSERT_TRUE(other->AddNew());
  other->FieldPut("CLAVE", "25");
  other->FieldPut("NOMBRE", "VEINTICINCO");
  ASSERT_TRUE(other->Update(true));
  other->Goto(1);
  ASSERT_TRUE(other->FastEdit());
  other->FieldPut("NOMBRE", "TREINTA");
  ASSERT_TRUE(other->FastUpdate());
  EXPECT_THAT(names(*ahead), ElementsAre("DOS", "VEINTICINCO", "TREINTA"));

  auto third = open("Almacens");
  ASSERT_TRUE(other->AddNew());
  other->FieldPut("CLAVE", "50");
  ASSERT_TRUE(other->Update(true));
  EXPECT_TRUE(third->RecLock(6));
  EXPECT_TRUE(third->IsLocked(6));
  EXPECT_FALSE(third->RecLock(7));
}

}  // namespace
