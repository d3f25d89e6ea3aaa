#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/core/error.h"
#include "receipt_fixture.h"
#include "support/child_process.h"
#include "support/kill_steps.h"

namespace noravik::payments::testing {
namespace {

constexpr int kSteps = static_cast<int>(SaveStep::Grabada) + 1;

class ReceiptProcesses : public ReceiptTest {
 protected:
  // A station of its own running `saves` over and over on a store that tells each step, killed when
  // it reaches `target`.
  noravik::testing::KillRun station(const std::function<void(ReceiptStore&)>& saves, int target,
                                    int wholeFirst, bool hold) {
    return noravik::testing::killStation(
        [&](const std::function<void(int)>& tell) {
          foundation::ZDATASOURCECLOSEALL();
          ReceiptStoreOptions o = receiptOptions();
          o.onStep = [&](SaveStep s) { tell(static_cast<int>(s)); };
          ReceiptStore s(std::make_shared<data::TDataSource>(dir.path()), o);
          for (;;) saves(s);
        },
        target, static_cast<int>(SaveStep::Grabada), wholeFirst, hold);
  }
};

// Two stations pay the whole balance of one invoice at the same moment, each from what it read
// before the other saved: one receipt is saved, the other refused.
TEST_F(ReceiptProcesses, TwoStationsPayingTheWholeBalanceSaveOneReceipt) {
  const std::string folio = ppdInvoice("00010", "1000");
  std::unique_ptr<ReceiptStore> s;
  ReceiptDraft d;
  const auto [ea, eb] = noravik::testing::raceTwoStations(
      [&] {
        foundation::ZDATASOURCECLOSEALL();
        s = std::make_unique<ReceiptStore>(std::make_shared<data::TDataSource>(dir.path()), receiptOptions());
        d = draftFor("00010");
        d.model.addInvoice(0, s->invoice("A", folio));
      },
      [&] {
        try {
          s->save(d);
        } catch (const core::Error& e) {
          std::fprintf(stderr, "station: %s / %s\n", e.operation().c_str(), e.description().c_str());
          ::_exit(e.description() == kSaldoNegativo ? 2 : 4);
        }
      });
  EXPECT_EQ(std::min(ea, eb), 0) << ea << " " << eb;
  EXPECT_EQ(std::max(ea, eb), 2) << "the other is refused with what is left";
  EXPECT_EQ(count("FacPagos"), 1u);
  EXPECT_EQ(invariantsAfterReopen(), "");
  EXPECT_EQ(invoiceSaldo(folio), dec("0"));
  expectReceiptsWhole();
}

// A station killed in its save: after the next open every receipt is whole or absent, each invoice
// carries exactly its payments, balances match their movements and FOLCFDPAGO is the last folio.
TEST_F(ReceiptProcesses, ASaveKilledAtAnyPointLeavesWholeReceiptsOnly) {
  const std::string x = ppdInvoice("00010", "100000");
  const std::string y = ppdInvoice("00020", "100000");
  int saved = 0;
  auto round = [&](int target, int wholeFirst, bool hold) {
    return station(
        [&](ReceiptStore& s) {
          // One peso of the credit invoice on two payments, and one of the invoice without
          // receivable.
          ReceiptDraft d = draftFor("00010");
          d.model.addInvoice(0, s.invoice("A", x));
          d.model.setAmount(0, 0, dec("1"));
          const size_t second = d.model.addPayment();
          d.model.addInvoice(second, s.invoice("A", x));
          d.model.setAmount(second, 0, dec("1"));
          s.save(d);
          ReceiptDraft e = draftFor("00020");
          e.model.addInvoice(0, s.invoice("A", y));
          e.model.setAmount(0, 0, dec("1"));
          s.save(e);
        },
        target, wholeFirst, hold);
  };
  auto check = [&](const std::string& context, const noravik::testing::KillRun& run, bool hold) {
    ReceiptStore reopened(std::make_shared<data::TDataSource>(dir.path()), receiptOptions());
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    const int stored = static_cast<int>(count("FacPagos"));
    EXPECT_TRUE(stored == saved + run.committed || (!hold && stored == saved + run.committed + 1))
        << context << ": " << stored << " receipts, " << saved << " + " << run.committed << " expected";
    saved = stored;
    expectReceiptsWhole(context);
  };
  noravik::testing::killAtEveryStep(
      kSteps, [](int s) { return std::string(saveStepName(static_cast<SaveStep>(s))); }, round, check);
}

// A station editing one stored receipt over and over (its amount on X one peso, then two, and
// invoice Y added, then taken off) killed at each step of the rewrite: after the next open
// there is still one receipt under its folio, whole, in its old form or its new one, and the
// invoices carry it once.
TEST_F(ReceiptProcesses, ARewriteKilledAtAnyPointLeavesTheOldReceiptOrTheNew) {
  const std::string x = ppdInvoice("00010", "100000");
  const std::string y = ppdInvoice("00010", "100000");
  ReceiptDraft d = paying(*receipts, x, "1");
  receipts->save(d);
  receipts.reset();
  auto round = [&](int target, int wholeFirst, bool hold) {
    return station(
        [&](ReceiptStore& s) {
          ReceiptDraft e = s.load("P", "000001");
          Payment& p = e.model.payment(0);
          const bool withY = p.rows.size() == 1;
          e.model.setAmount(0, 0, p.rows[0].monto == dec("1") ? dec("2") : dec("1"));
          if (withY)
            e.model.addInvoice(0, s.invoice("A", y));
          else
            e.model.removeRow(0, 1);
          s.save(e);
        },
        target, wholeFirst, hold);
  };
  auto check = [&](const std::string& context, const noravik::testing::KillRun&, bool) {
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    EXPECT_EQ(count("FacPagos"), 1u) << context;
    ReceiptStore reopened(std::make_shared<data::TDataSource>(dir.path()), receiptOptions());
    ReceiptDraft stored = reopened.load("P", "000001");
    ASSERT_EQ(stored.model.payments().size(), 1u) << context;
    const auto& rows = stored.model.payment(0).rows;
    ASSERT_FALSE(rows.empty()) << context;
    EXPECT_TRUE(rows[0].monto == dec("1") || rows[0].monto == dec("2")) << context;
    EXPECT_EQ(rows[0].parcialidad, 1) << context;
    expectReceiptsWhole(context);
  };
  noravik::testing::killAtEveryStep(
      kSteps, [](int s) { return std::string(saveStepName(static_cast<SaveStep>(s))); }, round, check);
}

}  // namespace
}  // namespace noravik::payments::testing
