/*
 * Kills a station in the middle of saving transfers, once for each save step, and after each kill
 * reopens the company and checks that every stored transfer is whole. A running total of stored
 * transfers is carried from one round to the next, so each round's count is checked against the
 * last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "support/child_process.h"
#include "support/kill_steps.h"
#include "transfer_fixture.h"

namespace noravik::transfers::testing {
namespace {

// One more than the value of Grabada, so steps numbered 0 through Grabada can each be a kill
// target.
constexpr int kSteps = static_cast<int>(SaveStep::Grabada) + 1;

// A station killed in its save: after the next open every transfer is whole or absent, with its CFDI
// row, its address and its lines, and FOLTRASLAD is the last transfer's folio.
TEST_F(TransferTest, ASaveKilledAtAnyPointLeavesWholeTransfersOnly) {
  int saved = 0;
  // The child closes every open data source and saves over a fresh data source on the same folder,
  // reporting each step through tell, in an endless loop that ends only when it is killed.
  auto round = [&](int target, int wholeFirst, bool hold) {
    return noravik::testing::killStation(
        [&](const std::function<void(int)>& tell) {
          foundation::ZDATASOURCECLOSEALL();
          TransferStoreOptions o = transferOptions();
          o.onStep = [&](SaveStep s) { tell(static_cast<int>(s)); };
          TransferStore s(std::make_shared<data::TDataSource>(dir.path()), o);
          for (;;) {
            TransferDraft d = directDraft({directLine("MONT-1", "2"), directLine("CAJA-9", "1")});
            d.direccion = [](data::TDBFDataSet& row) { row.FieldPut("CALLE", "Calle 1"); };
            s.save(d);
          }
        },
        target, static_cast<int>(SaveStep::Grabada), wholeFirst, hold);
  };
  auto check = [&](const std::string& context, const noravik::testing::KillRun& run, bool hold) {
    TransferStore reopened(std::make_shared<data::TDataSource>(dir.path()), transferOptions());
    const int stored = static_cast<int>(count("Traslado"));
    // Without hold, one more transfer than the committed count may have finished before the kill
    // landed, so either total is accepted.
    EXPECT_TRUE(stored == saved + run.committed || (!hold && stored == saved + run.committed + 1))
        << context << ": " << stored << " transfers, " << saved << " + " << run.committed << " expected";
    saved = stored;
    expectTransfersWhole(1, context);
  };
  noravik::testing::killAtEveryStep(
      kSteps, [](int s) { return std::string(saveStepName(static_cast<SaveStep>(s))); }, round, check);
}

}  // namespace
}  // namespace noravik::transfers::testing
