#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <random>
#include <string>

#include "invoice_save_fixture.h"
#include "support/child_process.h"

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

// A station killed at a step of its save: after the next open every invoice is whole or absent, no
// row is left without its invoice, balances match their movements and no folio is lost. Each round
// kills at a step not hit yet, after a random number of whole saves; the rounds are bounded.
TEST_F(InvoiceSaveProcesses, ASaveKilledAtAnyStepLeavesWholeInvoicesOnly) {
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::array<bool, kSteps> hit{};
  int saved = 0;
  for (int round = 0; round < 40; ++round) {
    int target = static_cast<int>(rng() % kSteps);
    while (hit[static_cast<size_t>(target)]) target = (target + 1) % kSteps;
    const int wholeFirst = static_cast<int>(rng() % 2);

    int steps[2], acks[2];
    ASSERT_EQ(::pipe(steps), 0);
    ASSERT_EQ(::pipe(acks), 0);
    const int start = saved;
    const pid_t child = noravik::testing::spawn([&] {
      ::close(steps[0]);
      ::close(acks[1]);
      foundation::ZDATASOURCECLOSEALL();
      auto src = std::make_shared<data::TDataSource>(dir.path());
      InvoiceStoreOptions o = storeOptions();
      // The step log: each step is told to the parent, which answers before the save goes on.
      o.onStep = [&](SaveStep s) {
        const char c = static_cast<char>(s);
        char ack = 0;
        if (::write(steps[1], &c, 1) != 1 || ::read(acks[0], &ack, 1) != 1) ::_exit(3);
      };
      InvoiceStore s(src, o);
      for (int i = start;; ++i) {
        InvoiceDraft d = nthInvoice(i);
        s.save(d);
      }
    });
    ::close(steps[1]);
    ::close(acks[0]);
    int whole = 0;
    bool killed = false;
    char c = 0;
    while (::read(steps[0], &c, 1) == 1) {
      if (c == target && whole >= wholeFirst) {
        ::kill(child, SIGKILL);
        killed = true;
        break;
      }
      if (c == static_cast<char>(SaveStep::Grabada)) ++whole;
      const char ack = 1;
      if (::write(acks[1], &ack, 1) != 1) break;
    }
    noravik::testing::waitExit(child);
    ::close(steps[0]);
    ::close(acks[1]);
    ASSERT_TRUE(killed) << "the station ended by itself in round " << round;
    hit[static_cast<size_t>(target)] = true;
    saved += whole + (target == static_cast<int>(SaveStep::Grabada) ? 1 : 0);

    const std::string context =
        "round " + std::to_string(round) + ", killed at " + saveStepName(static_cast<SaveStep>(target));
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    EXPECT_EQ(count("Facturas"), static_cast<uint32_t>(saved)) << context;
    expectWhole(42, context);
    if (std::all_of(hit.begin(), hit.end(), [](bool h) { return h; })) break;
  }
  for (int s = 0; s < kSteps; ++s)
    EXPECT_TRUE(hit[static_cast<size_t>(s)]) << saveStepName(static_cast<SaveStep>(s));
}

}  // namespace
}  // namespace noravik::invoices::testing
