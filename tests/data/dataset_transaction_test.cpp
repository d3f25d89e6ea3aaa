/*
 * Checks that BeginTrans, CommitTrans and RollBackTrans on a TDataSource cover saves in two
 * tables. The shared save appends a movement and zeroes a customer's balance. The results are read
 * through seenElsewhere, which opens its own source on the same folder. Nested Begin/Commit pairs
 * wait for the outermost pair. Closing or destroying a data set, or closing everything, still
 * undoes the unfinished save.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::data::testing::DataSetTest;
using ::testing::ElementsAre;

class DataSetTransactionTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // MOVS starts with one row, so a kept movement shows as a count of 2.
    makeTable("MOVS",
              {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
              {{"000001", "CARGO", "10.50", true}});
  }

  // A save over two tables: a new movement and the customer's balance.
  static void save(TDBFDataSet& clientes, TDBFDataSet& movs) {
    // Buffered append of the movement, then a fast edit of customer 2, whose balance is 20.00 in
    // the fixture.
    ASSERT_TRUE(movs.AddNew());
    movs.FieldPut("CLAVE", "000002");
    movs.FieldPut("NOMBRE", "ABONO");
    ASSERT_TRUE(movs.Update());
    clientes.Goto(2);
    ASSERT_TRUE(clientes.FastEdit());
    clientes.FieldPut("SALDO", Decimal(0));
    ASSERT_TRUE(clientes.FastUpdate());
  }

  // What another workstation sees of the two tables.
  std::pair<uint32_t, Decimal> seenElsewhere() {
    // A separate source on the same folder shares no transaction state with the fixture's source.
    auto src = std::make_shared<TDataSource>(dir.path());
    auto c = TDBFDataSet::make(src, "CUENTAS");
    auto m = TDBFDataSet::make(src, "MOVS");
    c->Create(true);
    m->Create(true);
    c->Goto(2);
    return {m->RecCount(), c->FieldGet("SALDO").asNumber()};
  }
};

TEST_F(DataSetTransactionTest, ASaveAcrossTwoTablesRolledBackLeavesNothing) {
  auto clientes = open();
  auto movs = open("MOVS");
  source->BeginTrans();
  save(*clientes, *movs);
  // Rollback undoes both tables: one movement and BETO's 20.00 again.
  source->RollBackTrans();
  EXPECT_FALSE(source->inTransaction());
  EXPECT_EQ(movs->RecCount(), 1u);
  clientes->Goto(2);
  EXPECT_EQ(clientes->FieldGet("SALDO").asNumber(), Decimal::fromText("20.00"));
  EXPECT_EQ(seenElsewhere(), std::make_pair(1u, Decimal::fromText("20.00")));
}

TEST_F(DataSetTransactionTest, CommittedSavesStayAndNestedCallsWaitForTheOutermost) {
  auto clientes = open();
  source->BeginTrans();
  // This handle is opened after BeginTrans, and the save through it is still undone by the outer
  // rollback.
  auto movs = open("MOVS");  // opened inside the transaction: it joins it
  source->BeginTrans();
  save(*clientes, *movs);
  source->CommitTrans();
  // The inner CommitTrans leaves the transaction open because the outer BeginTrans is still
  // pending.
  EXPECT_TRUE(source->inTransaction());
  source->RollBackTrans();
  EXPECT_EQ(seenElsewhere(), std::make_pair(1u, Decimal::fromText("20.00")));

  source->BeginTrans();
  save(*clientes, *movs);
  source->CommitTrans();
  EXPECT_FALSE(source->inTransaction());
  EXPECT_EQ(seenElsewhere(), std::make_pair(2u, Decimal(0)));
  // After the outermost commit no files match "*.jnl" in the folder.
  EXPECT_TRUE(source->GetTables("*.jnl").empty());
}

TEST_F(DataSetTransactionTest, ADataSetClosedOrDestroyedMidwayStillRollsBack) {
  auto clientes = open();
  auto movs = open("MOVS");
  source->BeginTrans();
  save(*clientes, *movs);
  // One data set closed and the other destroyed before the rollback; both tables still return to
  // their earlier state.
  movs->Close();
  clientes.reset();
  source->RollBackTrans();
  EXPECT_EQ(seenElsewhere(), std::make_pair(1u, Decimal::fromText("20.00")));
  // Reopening after rollback reads the single original movement.
  movs->Open();
  EXPECT_EQ(movs->RecCount(), 1u);
}

TEST_F(DataSetTransactionTest, ClosingEverythingRollsBackAnUnfinishedSave) {
  auto clientes = open();
  auto movs = open("MOVS");
  source->BeginTrans();
  save(*clientes, *movs);
  // CloseAllProcess closes every data set of the source and leaves nothing of the save on disk.
  source->CloseAllProcess();
  EXPECT_FALSE(clientes->lOpen());
  EXPECT_FALSE(movs->lOpen());
  EXPECT_EQ(seenElsewhere(), std::make_pair(1u, Decimal::fromText("20.00")));
}

}  // namespace
