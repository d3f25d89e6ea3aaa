/*
 * Checks record and table locking between two handles on the same table, and what happens when a
 * lock wait ends. nTimeOut bounds each wait, and a lock-wait observer on the source sees each step
 * and can stop it. A wait that times out reports a message and skips the write. A wait the
 * observer cancels reports nothing.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/dbf/errors.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::data::testing::acceptAll;
using noravik::data::testing::DataSetTest;
using ::testing::HasSubstr;

class DataSetLockTest : public DataSetTest {};

TEST_F(DataSetLockTest, TwoClonesExcludeEachOtherOnARecordAndOnTheTable) {
  auto answers = acceptAll();
  // A one-unit timeout makes each refused lock give up quickly.
  source->nTimeOut = 1;
  auto a = open();
  auto b = a->Clone();
  ASSERT_TRUE(a->RecLock(2));
  EXPECT_TRUE(b->RecLock(3));   // another record is free
  EXPECT_FALSE(b->RecLock(2));  // gives up after its wait
  EXPECT_FALSE(b->FilLock());
  b->Goto(2);
  // FastEdit needs the record lock, which the other handle holds.
  EXPECT_FALSE(b->FastEdit());
  a->RecUnLock(2);
  EXPECT_TRUE(b->RecLock(2));
  b->RecUnLock(2);
  b->RecUnLock(3);
  ASSERT_TRUE(b->FilLock());
  // A table lock held by one handle blocks record locks from the other until FilUnlock.
  EXPECT_FALSE(a->RecLock(1));
  b->FilUnlock();
  EXPECT_TRUE(a->RecLock(1));
}

TEST_F(DataSetLockTest, AWaitThatGivesUpIsReportedAndTheWriteIsSkipped) {
  auto answers = acceptAll();
  source->nTimeOut = 1;
  std::vector<LockWaitEvent> events;
  // Returning true lets the wait go on; every event is kept for the checks below.
  source->setLockWaitObserver([&](const LockWaitEvent& e) {
    events.push_back(e);
    return true;
  });
  auto a = open();
  auto b = a->Clone();
  ASSERT_TRUE(a->RecLock(1));
  b->Goto(1);
  ASSERT_TRUE(b->Edit());
  b->FieldPut("NOMBRE", "PERDIDO");
  EXPECT_FALSE(b->Update());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text,
            "No se pudo bloquear el registro 1 de CUENTAS: otra estación lo tiene bloqueado. Intente más "
            "tarde.\r\n");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().what, "el registro 1 de CUENTAS");
  // The last event marks the wait as done without the lock.
  EXPECT_TRUE(events.back().done);
  EXPECT_FALSE(events.back().acquired);
  a->RecUnLock(1);
  // The buffered "PERDIDO" was never written, so the stored name is unchanged.
  EXPECT_EQ(text(*a, "NOMBRE"), "ANA");
}

TEST_F(DataSetLockTest, TheWindowCanCancelAWaitWithoutLimit) {
  auto answers = acceptAll();
  source->nTimeOut = 0;  // no limit asked: only the observer ends it early
  int calls = 0;
  // Events marked done return true without counting; the third ongoing event returns false and
  // ends the wait.
  source->setLockWaitObserver([&](const LockWaitEvent& e) { return e.done || ++calls < 3; });
  auto a = open();
  auto b = a->Clone();
  ASSERT_TRUE(a->FilLock());
  EXPECT_FALSE(b->RecLock(2));
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(answers.asked().empty());  // the user cancelled: nothing more to tell
}

}  // namespace
