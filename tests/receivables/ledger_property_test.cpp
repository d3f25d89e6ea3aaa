// Seeded random sequences of every writer, checked after each step by the balance rebuild's dry run
// and, at intervals, by the independent checker; postings in several processes and killed ones.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <set>

#include "foundation/text/chars.h"
#include "ledger_fixture.h"
#include "support/child_process.h"

namespace noravik::receivables {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;

// Adds readers over the raw tables, which the random sequence uses to choose what each step works
// on.
class LedgerProperty : public testing::LedgerTest {
 protected:
  // Every open document of the folder, as (serie, folio, recno, cliente, kind).
  struct Open {
    // SERIE, FOLIO and CLIENTE are kept as stored text, so serie and folio are trimmed before they
    // are used as keys.
    std::string serie, folio, cliente, tipo;
    uint32_t recno;
    Decimal saldo;
  };
  // Reads every undeleted CxCDocs row in table order, fresh at each step, so each choice sees the
  // balances left by earlier postings.
  std::vector<Open> documents() {
    std::vector<Open> out;
    auto d = open("CxCDocs");
    for (d->GoTop(); !d->Eof(); d->Skip())
      if (!d->Deleted())
        out.push_back({data::storedText(*d, "SERIE"), data::storedText(*d, "FOLIO"),
                       data::storedText(*d, "CLIENTE"), data::textField(*d, "TIPO"), d->RecNo(),
                       data::numberField(*d, "SALDO")});
    return out;
  }
  // Only rows with a movement folio or concept PP are offered to deleteMovement; the ledger tests
  // show that it refuses an invoice's opening charge.
  std::vector<uint32_t> capturedRows() {
    std::vector<uint32_t> out;
    auto m = open("CuenxCob");
    for (m->GoTop(); !m->Eof(); m->Skip())
      if (!m->Deleted() &&
          (!data::textField(*m, "FOLIOMOVTO").empty() || data::textField(*m, "CONCEPTO") == "PP"))
        out.push_back(m->RecNo());
    return out;
  }
};

TEST_F(LedgerProperty, RandomSequencesOfEveryWriterKeepTheInvariants) {
  const char* env = std::getenv("NORAVIK_LEDGER_SEED");
  // NORAVIK_LEDGER_SEED replays a given sequence; without it each run draws a fresh seed, and the
  // trace prints that seed on any failure.
  const unsigned seed = env ? static_cast<unsigned>(std::strtoul(env, nullptr, 10)) : std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed) + " (NORAVIK_LEDGER_SEED reproduces it)");
  std::mt19937 random(seed);
  // pick(n) gives 0..n-1; amount(max) gives whole cents from 0.01 to max, e.g. amount(5) draws
  // 1..500 cents.
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto amount = [&](int max) { return Decimal::fromParts(1 + pick(max * 100), 2); };
  // Twenty customers, C100 to C119. Every fifth one (C100, C105, C110, C115) has no credit, so
  // both balance rules are exercised.
  for (int c = 0; c < 20; ++c) customer("C" + std::to_string(100 + c), c % 5 != 0);
  int folio = 0;
  int steps = 0;
  const int total = 160;
  for (int step = 0; step < total; ++step) {
    const auto docs = documents();
    const std::string cli = "C" + std::to_string(100 + pick(20));
    std::string what;
    try {
      // With no documents only op 0, an invoice, can run, so every other case may dereference doc
      // without a null check.
      const int op = docs.empty() ? 0 : pick(13);
      const Open* doc =
          docs.empty() ? nullptr : &docs[static_cast<size_t>(pick(static_cast<int>(docs.size())))];
      const std::string s = doc ? std::string(foundation::trimBlanks(doc->serie)) : "";
      const std::string f = doc ? std::string(foundation::trimBlanks(doc->folio)) : "";
      // Dates fall over 60 days from 2026-05-01, on both sides of the ledger's today, so
      // back-dated and later movements mix on one document.
      const Date when = Date(2026, 5, 1).addDays(pick(60));
      switch (op) {
        case 0:
        case 1: {
          // One invoice in three is in dollars, at a fixed rate.
          const bool dollars = pick(3) == 0;
          what = "invoice";
          invoice(std::to_string(++folio), cli, amount(500).toString().c_str(), dollars,
                  dollars ? "18.7321" : "1", when);
          break;
        }
        case 2: {
          what = "direct document";
          OpeningCharge d;
          d.tipo = "d";
          d.serie = "directa";
          d.folio = "D" + std::to_string(++folio);
          d.cliente = cli;
          d.aplica = when;
          d.total = amount(300);
          ledger->postOpeningCharge(d);
          break;
        }
        case 3:
        case 4: {
          what = "capture";
          // Concept 20 one time in four, otherwise 10 or 05 in equal share; half of the captures
          // are tied to the document's first planned payment, when it has one.
          Capture cap{s, f, pick(4) == 0 ? "20" : (pick(2) ? "10" : "05"), amount(200), when, {}, "", "", 0};
          if (pick(2))
            if (const auto pp = ledger->firstPlanned(s, f)) cap.planned = pp->recno;
          ledger->capturePayment(cap);
          break;
        }
        case 5: {
          what = "plan";
          ledger->programPayments(s, f, {{when, amount(80)}, {when.addDays(30), amount(80)}});
          break;
        }
        case 6: {
          what = "global payment";
          std::vector<uint32_t> mine;
          // Collects the open documents of the chosen document's customer; when none has a
          // positive balance there is nothing to spread, and the step posts nothing.
          for (const Open& o : docs)
            if (o.cliente == doc->cliente && o.saldo.sign() > 0) mine.push_back(o.recno);
          if (mine.empty()) break;
          ledger->postGlobalPayment({doc->cliente, mine, "10", amount(600), when, {}, "", ""});
          break;
        }
        case 7: {
          what = "credit note";
          MovementPosting n;
          n.serie = s;
          n.folio = f;
          n.concepto = pick(2) ? "52" : "11";
          n.monto = amount(100);
          n.dollars = pick(3) == 0;
          n.tipoCambio = dec("18.9");
          n.aplica = when;
          n.documento = "NC" + std::to_string(step);
          ledger->postCreditNote(n);
          // One note in three is cancelled right away by its document number, so the property
          // covers cancellations as well.
          if (pick(3) == 0) ledger->cancelCreditNote(s, f, n.documento);
          break;
        }
        case 8: {
          what = "receipt";
          // A receipt must never exceed the balance, so settled documents are skipped and the
          // amount is capped at the saldo with min.
          if (doc->saldo.sign() <= 0) break;
          const std::string r = "P" + std::to_string(step);
          ledger->postReceiptPayment(
              {s, f, r, "10", std::min(doc->saldo, amount(300)), when, "", "", pick(2) == 0});
          if (pick(2)) ledger->cancelReceiptPayments(r);
          break;
        }
        case 9: {
          what = "cancel invoice";
          // Only invoice documents (tipo f) are cancelled, and only direct ones (tipo d) are
          // deleted below.
          if (doc->tipo == "f") ledger->cancelInvoice(s, f);
          break;
        }
        case 10: {
          what = "delete movement";
          const auto rows = capturedRows();
          if (!rows.empty())
            ledger->deleteMovement(rows[static_cast<size_t>(pick(static_cast<int>(rows.size())))]);
          break;
        }
        case 11: {
          what = "delete direct document";
          if (doc->tipo == "d") ledger->deleteDirectDocument(doc->recno);
          break;
        }
        case 12: {
          what = "refused overpayment";
          // The request is one cent above the balance, and the ledger must throw; the invariant
          // check that follows shows that the refusal posted nothing.
          EXPECT_THROW(
              ledger->postReceiptPayment({s, f, "X", "10", doc->saldo + dec("0.01"), when, "", "", true}),
              core::Error);
          break;
        }
      }
    } catch (const core::Error& e) {
      // A throwing writer counts as a failure, but the loop goes on, so the invariant check still
      // runs after that step.
      ADD_FAILURE() << "step " << step << " (" << what << "): " << e.what();
    }
    ++steps;
    const std::string bad = invariants();
    // ASSERT stops at the first drift, so the step reported is the one that caused it.
    ASSERT_EQ(bad, "") << "after step " << step << " (" << what << ")";
    // The Python recompute runs after steps 39, 79, 119 and 159.
    if (step % 40 == 39) expectPythonAgrees("after step " + std::to_string(step));
  }
  EXPECT_EQ(steps, total);
}

// Two processes draw movement folios from one parameters row: every folio once, none skipped.
TEST_F(LedgerProperty, TwoProcessesDrawDistinctFoliosWithoutGaps) {
  const auto out = dir.path() / "folios";
  auto draw = [&](int id) {
    // Each child calls ZDATASOURCECLOSEALL and then opens its own data source and ledger over the
    // same directory before it draws anything.
    return noravik::testing::spawn([&, id] {
      foundation::ZDATASOURCECLOSEALL();
      auto src = std::make_shared<data::TDataSource>(dir.path());
      ReceivablesLedger l(LedgerTables::open(src), Date(2026, 6, 15));
      std::ofstream f(out.string() + std::to_string(id));
      // Each child writes its 500 folios one per line, to folios1 or folios2.
      for (int i = 0; i < 500; ++i) f << l.drawMovementFolio() << "\n";
    });
  };
  const pid_t a = draw(1), b = draw(2);
  EXPECT_EQ(noravik::testing::waitExit(a), 0);
  EXPECT_EQ(noravik::testing::waitExit(b), 0);
  std::set<int> seen;
  for (int id : {1, 2}) {
    std::ifstream f(out.string() + std::to_string(id));
    // A folio seen twice fails the insert here.
    for (std::string line; std::getline(f, line);) EXPECT_TRUE(seen.insert(std::stoi(line)).second) << line;
  }
  // 1000 distinct values that run from 1 to 1000 mean no folio was drawn twice and none was
  // skipped.
  ASSERT_EQ(seen.size(), 1000u);
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), 1000);
}

// Two processes capture payments on one document at once: both land, and the balances agree.
TEST_F(LedgerProperty, ConcurrentCapturesOnOneDocumentBothLand) {
  customer("00010", true);
  invoice("000001", "00010", "1000");
  auto pay = [&] {
    return noravik::testing::spawn([&] {
      foundation::ZDATASOURCECLOSEALL();
      auto src = std::make_shared<data::TDataSource>(dir.path());
      ReceivablesLedger l(LedgerTables::open(src), Date(2026, 6, 15));
      // Each child captures 40 payments of 1.25, which is 50, so together they take 100 off the
      // 1000 invoice.
      for (int i = 0; i < 40; ++i) l.capturePayment({"A", "000001", "10", dec("1.25"), {}, {}, "", "", 0});
    });
  };
  const pid_t a = pay(), b = pay();
  EXPECT_EQ(noravik::testing::waitExit(a), 0);
  EXPECT_EQ(noravik::testing::waitExit(b), 0);
  // 1000 - 2 * 40 * 1.25 = 900, on the document and on the credit customer.
  EXPECT_EQ(docSaldo("000001"), dec("900"));
  EXPECT_EQ(customerSaldo("00010"), dec("900"));
  // 81 movements: the opening charge plus 80 captures.
  EXPECT_EQ(ledger->movements("A", "000001").size(), 81u);
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

// A process killed in the middle of its postings leaves whole postings only.
TEST_F(LedgerProperty, AKilledPostingLeavesNoDrift) {
  customer("00010", true);
  invoice("000001", "00010", "100000");
  invoice("000002", "00010", "50000");
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  // The child posts without end and writes one byte after each complete pair of capture and global
  // payment; a failed write ends the loop.
  const pid_t child = noravik::testing::spawn([&] {
    ::close(pipeFds[0]);
    foundation::ZDATASOURCECLOSEALL();
    auto src = std::make_shared<data::TDataSource>(dir.path());
    ReceivablesLedger l(LedgerTables::open(src), Date(2026, 6, 15));
    for (int i = 0;; ++i) {
      // Document 000002's recno is read again on each pass; the global payment is applied to that
      // document only.
      const uint32_t doc = l.document("A", "000002")->recno;
      l.capturePayment({"A", i % 2 ? "000001" : "000002", "10", dec("3.17"), {}, {}, "", "", 0});
      l.postGlobalPayment({"00010", {doc}, "10", dec("1.01"), {}, {}, "", ""});
      const char tick = 'x';
      if (::write(pipeFds[1], &tick, 1) != 1) return;
    }
  });
  ::close(pipeFds[1]);
  // The parent waits for 25 ticks, that is 25 finished pairs, and then kills the child wherever it
  // is in the next postings.
  char buffer[25];
  size_t got = 0;
  while (got < sizeof buffer) {
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::kill(child, SIGKILL);
  noravik::testing::waitExit(child);
  ::close(pipeFds[0]);
  EXPECT_EQ(got, sizeof buffer);
  // Reopening rolls the dead commit back, if any; then nothing has drifted.
  ledger.reset();
  foundation::ZDATASOURCECLOSEALL();
  source = data::CDX_DATASOURCE(dir.path());
  ledger = std::make_unique<ReceivablesLedger>(LedgerTables::open(source), Date(2026, 6, 15));
  // Passes i = 0..24 finished, and odd passes capture on 000001: 12 captures plus its opening
  // charge is 13 at least.
  EXPECT_GE(ledger->movements("A", "000001").size(), 13u);
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

}  // namespace
}  // namespace noravik::receivables
