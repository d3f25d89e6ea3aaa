#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "invoice_save_fixture.h"
#include "support/child_process.h"
#include "support/kill_steps.h"

namespace noravik::invoices::testing {
namespace {

constexpr int kSteps = static_cast<int>(SaveStep::Grabada) + 1;

// The n-th invoice a station saves: credit invoices with local taxes and INE to the customer with
// credit, cash invoices to the walk-in customer.
InvoiceDraft nthInvoice(int n) {
  if (n % 2 == 0) {
    InvoiceDraft d = makeDraft("00010", 'R', {{"01010101", "1", "100"}, {"43211501", "2", "7.5"}});
    d.doc.aRetenciones = {{"Cedular", dec("1"), dec("1.15")}};
    d.ine = complements::IneDatos{"Ordinario", "Ejecutivo Nacional", "123456", "", "", ""};
    d.doc.CalculaTotal();
    d.pago.monto = d.doc.totals.total;
    return d;
  }
  InvoiceDraft d = makeDraft("00001", 'C', {{"01010101", "3", "9.99"}});
  d.nombreMostrador = "MOSTRADOR " + std::to_string(n);
  return d;
}

class InvoiceSaveProcesses : public InvoiceSaveTest {
 protected:
  void SetUp() override {
    InvoiceSaveTest::SetUp();
    foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
  }
};

TEST_F(InvoiceSaveProcesses, TwoStationsDrawDistinctConsecutiveFolios) {
  auto station = [&] {
    foundation::ZDATASOURCECLOSEALL();
    auto src = std::make_shared<data::TDataSource>(dir.path());
    InvoiceStore s(src, storeOptions());
    for (int i = 0; i < 50; ++i) {
      InvoiceDraft d = nthInvoice(i);
      s.save(d);
    }
  };
  const pid_t a = noravik::testing::spawn(station);
  const pid_t b = noravik::testing::spawn(station);
  EXPECT_EQ(noravik::testing::waitExit(a), 0);
  EXPECT_EQ(noravik::testing::waitExit(b), 0);

  EXPECT_EQ(invariantsAfterReopen(), "");
  EXPECT_EQ(count("Facturas"), 100u);
  EXPECT_EQ(folFactura(), "000141");
  expectWhole(42);
}

// A station killed in its save: after the next open every invoice is whole or absent, no row is left
// without its invoice, balances match their movements and no folio is lost. Held rounds die exactly
// at the step; free rounds die wherever the station got to after it.
TEST_F(InvoiceSaveProcesses, ASaveKilledAtAnyPointLeavesWholeInvoicesOnly) {
  int saved = 0;
  auto round = [&](int target, int wholeFirst, bool hold) {
    return noravik::testing::killStation(
        [&](const std::function<void(int)>& tell) {
          foundation::ZDATASOURCECLOSEALL();
          auto src = std::make_shared<data::TDataSource>(dir.path());
          InvoiceStoreOptions o = storeOptions();
          o.onStep = [&](SaveStep s) { tell(static_cast<int>(s)); };
          InvoiceStore s(src, o);
          for (int i = saved;; ++i) {
            InvoiceDraft d = nthInvoice(i);
            s.save(d);
          }
        },
        target, static_cast<int>(SaveStep::Grabada), wholeFirst, hold);
  };
  auto check = [&](const std::string& context, const noravik::testing::KillRun& run, bool hold) {
    // The next open recovers whatever the station left half done.
    InvoiceStore reopened(std::make_shared<data::TDataSource>(dir.path()), storeOptions());
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    const int stored = static_cast<int>(count("Facturas"));
    // A free station may die after its commit and before it could tell so.
    EXPECT_TRUE(stored == saved + run.committed || (!hold && stored == saved + run.committed + 1))
        << context << ": " << stored << " invoices, " << saved << " + " << run.committed << " expected";
    saved = stored;
    expectWhole(42, context);
  };
  noravik::testing::killAtEveryStep(
      kSteps, [](int s) { return std::string(saveStepName(static_cast<SaveStep>(s))); }, round, check);
}

}  // namespace
}  // namespace noravik::invoices::testing
