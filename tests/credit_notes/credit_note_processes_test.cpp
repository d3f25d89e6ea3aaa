#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

#include "credit_note_fixture.h"
#include "platform/core/error.h"
#include "support/child_process.h"
#include "support/kill_steps.h"

namespace noravik::credit_notes::testing {
namespace {

using invoices::testing::makeDraft;

constexpr int kSteps = static_cast<int>(SaveStep::Grabada) + 1;

class CreditNoteProcesses : public CreditNoteTest {
 protected:
  void SetUp() override {
    CreditNoteTest::SetUp();
    // A credit invoice and a cash one, large enough for every note the rounds save.
    returned = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "1000", "1"}}));
    discounted = stampedInvoice(makeDraft("00020", 'C', {{"01010101", "1000", "1"}}));
  }
  // The n-th note a station saves: one unit returned of the credit invoice, or one peso off the cash
  // one.
  CreditNoteDraft nthNote(CreditNoteStore& s, int n) const {
    CreditNoteDraft d;
    if (n % 2 == 0) {
      d.model = CreditNoteModel(s.invoice("A", returned), NoteKind::Devolucion);
      d.model.setCantidad(0, dec("1"));
    } else {
      d.model = CreditNoteModel(s.invoice("A", discounted), NoteKind::Monto);
      d.model.setMonto(dec("1"));
    }
    d.cliente = d.model.invoice().cliente;
    return d;
  }

  std::string returned, discounted;
};

// Two stations return the last 3 units of one invoice at the same moment, each from what it read
// before the other saved: one note is saved, the other refused (the invoice is settled by then).
TEST_F(CreditNoteProcesses, TwoStationsCreditingTheLastUnitsSaveOneNote) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "3", "100"}}));
  int ready[2], go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  auto station = [&] {
    foundation::ZDATASOURCECLOSEALL();
    CreditNoteStore s(std::make_shared<data::TDataSource>(dir.path()), noteOptions());
    CreditNoteDraft d;
    d.model = CreditNoteModel(s.invoice("A", folio), NoteKind::Devolucion);
    d.cliente = d.model.invoice().cliente;
    char c = 1;
    if (::write(ready[1], &c, 1) != 1 || ::read(go[0], &c, 1) != 1) ::_exit(3);
    try {
      s.save(d);
    } catch (const core::Error& e) {
      std::fprintf(stderr, "station: %s / %s\n", e.operation().c_str(), e.description().c_str());
      ::_exit(e.description() == kSaldado ? 2 : 4);
    }
  };
  const pid_t a = noravik::testing::spawn(station);
  const pid_t b = noravik::testing::spawn(station);
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  const char both[2] = {1, 1};
  ASSERT_EQ(::write(go[1], both, 2), 2);
  const int ea = noravik::testing::waitExit(a);
  const int eb = noravik::testing::waitExit(b);
  EXPECT_EQ(std::min(ea, eb), 0) << ea << " " << eb;
  EXPECT_EQ(std::max(ea, eb), 2) << "the other is refused with what is left";
  EXPECT_EQ(count("NotaCred"), 1u);
  EXPECT_EQ(invariantsAfterReopen(), "");
  expectNotesWhole(1);
}

// A station killed in its save: after the next open every note is whole or absent, the invoices
// carry exactly their notes, balances match their movements and FOLNOTACRD is the last note's folio.
TEST_F(CreditNoteProcesses, ASaveKilledAtAnyPointLeavesWholeNotesOnly) {
  int saved = 0;
  auto round = [&](int target, int wholeFirst, bool hold) {
    return noravik::testing::killStation(
        [&](const std::function<void(int)>& tell) {
          foundation::ZDATASOURCECLOSEALL();
          CreditNoteStoreOptions o = noteOptions();
          o.onStep = [&](SaveStep s) { tell(static_cast<int>(s)); };
          CreditNoteStore s(std::make_shared<data::TDataSource>(dir.path()), o);
          for (int i = saved;; ++i) {
            CreditNoteDraft d = nthNote(s, i);
            s.save(d);
          }
        },
        target, static_cast<int>(SaveStep::Grabada), wholeFirst, hold);
  };
  auto check = [&](const std::string& context, const noravik::testing::KillRun& run, bool hold) {
    CreditNoteStore reopened(std::make_shared<data::TDataSource>(dir.path()), noteOptions());
    EXPECT_EQ(invariantsAfterReopen(), "") << context;
    const int stored = static_cast<int>(count("NotaCred"));
    EXPECT_TRUE(stored == saved + run.committed || (!hold && stored == saved + run.committed + 1))
        << context << ": " << stored << " notes, " << saved << " + " << run.committed << " expected";
    saved = stored;
    expectNotesWhole(1, context);
  };
  noravik::testing::killAtEveryStep(
      kSteps, [](int s) { return std::string(saveStepName(static_cast<SaveStep>(s))); }, round, check);
}

}  // namespace
}  // namespace noravik::credit_notes::testing
