#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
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

// Runs a station that saves invoices from the `start`-th on, telling each step on a pipe, and kills
// it when it reaches `target` after `wholeFirst` whole saves. With `hold` the station waits at each
// step for the test's answer, so it dies exactly there; without it the station runs on, and dies
// somewhere after the step (inside a write, inside the commit). Answers the saves the station
// reported committed, and whether it was killed.
struct KillRun {
  int committed = 0;
  bool killed = false;
};
KillRun killStation(const std::filesystem::path& folder, int start, int target, int wholeFirst, bool hold) {
  int steps[2], acks[2];
  if (::pipe(steps) != 0 || ::pipe(acks) != 0) return {};
  const pid_t child = noravik::testing::spawn([&] {
    ::close(steps[0]);
    ::close(acks[1]);
    foundation::ZDATASOURCECLOSEALL();
    auto src = std::make_shared<data::TDataSource>(folder);
    InvoiceStoreOptions o = storeOptions();
    o.onStep = [&](SaveStep s) {
      const char c = static_cast<char>(s);
      char ack = 0;
      if (::write(steps[1], &c, 1) != 1 || (hold && ::read(acks[0], &ack, 1) != 1)) ::_exit(3);
    };
    InvoiceStore s(src, o);
    for (int i = start;; ++i) {
      InvoiceDraft d = nthInvoice(i);
      s.save(d);
    }
  });
  ::close(steps[1]);
  ::close(acks[0]);
  KillRun run;
  int whole = 0;
  char c = 0;
  while (::read(steps[0], &c, 1) == 1) {
    if (c == target && whole >= wholeFirst) {
      ::kill(child, SIGKILL);
      run.killed = true;
      break;
    }
    if (c == static_cast<char>(SaveStep::Grabada)) ++whole;
    const char ack = 1;
    if (hold && ::write(acks[1], &ack, 1) != 1) break;
  }
  noravik::testing::waitExit(child);
  // What a free-running station logged before it died.
  while (::read(steps[0], &c, 1) == 1)
    if (c == static_cast<char>(SaveStep::Grabada)) ++whole;
  ::close(steps[0]);
  ::close(acks[1]);
  run.committed = whole + (run.killed && hold && target == static_cast<int>(SaveStep::Grabada) ? 1 : 0);
  return run;
}

// A station killed in its save: after the next open every invoice is whole or absent, no row is left
// without its invoice, balances match their movements and no folio is lost. Each round kills at a
// step not hit yet, after a random number of whole saves; the rounds are bounded. Held rounds die
// exactly at the step; free rounds die wherever the station got to after it.
TEST_F(InvoiceSaveProcesses, ASaveKilledAtAnyPointLeavesWholeInvoicesOnly) {
  std::random_device device;
  const unsigned seed = device();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 rng(seed);
  std::array<std::array<bool, kSteps>, 2> hit{};
  auto allHit = [&](int mode) {
    return std::all_of(hit[mode].begin(), hit[mode].end(), [](bool h) { return h; });
  };
  int saved = 0;
  for (int round = 0; round < 80 && !(allHit(0) && allHit(1)); ++round) {
    const int mode = allHit(0) ? 1 : allHit(1) ? 0 : static_cast<int>(rng() % 2);
    const bool hold = mode == 0;
    int target = static_cast<int>(rng() % kSteps);
    while (hit[mode][static_cast<size_t>(target)]) target = (target + 1) % kSteps;
    const KillRun run = killStation(dir.path(), saved, target, static_cast<int>(rng() % 2), hold);
    const std::string context = "round " + std::to_string(round) + (hold ? ", held" : ", free") +
                                ", killed at " + saveStepName(static_cast<SaveStep>(target));
    ASSERT_TRUE(run.killed) << context << ": the station ended by itself";
    hit[mode][static_cast<size_t>(target)] = true;

    // The next open recovers whatever the station left half done.
    InvoiceStore reopened(std::make_shared<data::TDataSource>(dir.path()), storeOptions());
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    const int stored = static_cast<int>(count("Facturas"));
    // A free station may die after its commit and before it could tell so.
    EXPECT_TRUE(stored == saved + run.committed || (!hold && stored == saved + run.committed + 1))
        << context << ": " << stored << " invoices, " << saved << " + " << run.committed << " expected";
    saved = stored;
    expectWhole(42, context);
  }
  for (int mode = 0; mode < 2; ++mode)
    for (int s = 0; s < kSteps; ++s)
      EXPECT_TRUE(hit[mode][static_cast<size_t>(s)])
          << (mode == 0 ? "held at " : "free after ") << saveStepName(static_cast<SaveStep>(s));
}

}  // namespace
}  // namespace noravik::invoices::testing
